#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace kestrane {

/// The line end a list is written back with.
enum class LineEnd {
  kCrLf,  // the DOS way, and the way of every list whose line ends were not mostly lone LFs
  kLf,    // a list whose line ends were mostly lone LFs, as Unix tools write them
};

/// Reads lines from a whole text file held in memory, by the board's line rules: a Ctrl-Z ends
/// the text, NUL bytes are dropped, then CR LF, a lone CR and a lone LF each end a line (so
/// `LF CR` is two line ends) and no line holds a CR or an LF; the last line needs no line end.
class TextReader {
 public:
  /// Prepares `bytes` for reading, leaving them as they are: the lines handed out are views into
  /// `bytes`, or, where NULs had to be removed, into a copy the reader owns; `bytes` and the
  /// reader must both outlive them.
  explicit TextReader(std::span<const char> bytes);

  /// True when nothing but a Ctrl-Z is left to read. Consumes nothing.
  bool AtEnd() const;

  /// Reads the next line. Throws Failure 62 when nothing is left, and Failure 5 (after
  /// consuming the line up to its line end) when the line holds 32,767 bytes or more.
  std::string_view ReadLine();

  /// An upper bound on the lines left to read (their line ends plus one), counted
  /// without consuming anything; 0 at the end. Lets a caller reserve room for all lines at once.
  std::size_t MaxLinesLeft() const;

  /// How many bytes of text are left to read, their line ends included.
  std::size_t BytesLeft() const;

  /// The line end to write the lines read so far back with: LF when more than half of the line
  /// ends read were lone LFs, otherwise CR LF. A last line without a line end does not count.
  LineEnd line_end() const;

  /// What the file holds from its first Ctrl-Z on, kept to be written back after the lines: that
  /// Ctrl-Z and every byte after it when any byte other than a Ctrl-Z follows it, else nothing.
  /// A view into the bytes given to the constructor.
  std::string_view tail() const { return tail_; }

 private:
  std::unique_ptr<char[]> without_nuls_;  // the text with its NULs removed, when it had any
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  std::size_t lone_lf_ends_ = 0;
  std::size_t other_ends_ = 0;
  std::string_view tail_;
};

/// The longest line the line rules accept, in bytes.
inline constexpr std::size_t kMaxLineLength = 32766;

/// Reads every line of a file: the first read untested, then until the end test is true.
/// Throws like TextReader::ReadLine, so an empty file is Failure 62.
std::vector<std::string_view> ReadAllLines(TextReader& reader);

}  // namespace kestrane
