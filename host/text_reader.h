#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace kestrane {

/// How the lines of a text file end, and so how a list is written back.
enum class LineEnd {
  kCrLf,  // the DOS way: CR ends a line (and swallows a following LF)
  kLf,    // a Unix text file: no CR anywhere, each LF ends a line
};

/// Reads lines from a whole text file held in memory, by the board's line rules: CR ends a line
/// and swallows a following LF, an LF not after a CR stays in the line (as does a CR right after
/// such LFs), NUL bytes are dropped, Ctrl-Z ends the file, the last line needs no line end. A
/// file without any CR but with LFs is a Unix text file, whose LFs end lines.
class TextReader {
 public:
  /// Prepares `bytes` for reading: cuts it at the first Ctrl-Z and removes NUL bytes in place, so
  /// the lines handed out are views into `bytes`, which must outlive them.
  explicit TextReader(std::span<char> bytes);

  /// True when nothing but a Ctrl-Z is left to read. Consumes nothing.
  bool AtEnd() const;

  /// Reads the next line. Throws Failure 62 when nothing is left, and Failure 5 (after
  /// consuming the line up to its line end) when the line holds 32,767 bytes or more.
  std::string_view ReadLine();

  /// An upper bound on the lines left to read (their line-ending bytes plus one), counted
  /// without consuming anything; 0 at the end. Lets a caller reserve room for all lines at once.
  std::size_t MaxLinesLeft() const;

  /// The line ends this file uses.
  LineEnd line_end() const { return line_end_; }

  /// What the file holds from its first Ctrl-Z on, kept to be written back after the lines: that
  /// Ctrl-Z and every byte after it when any byte other than a Ctrl-Z follows it, else nothing.
  std::string_view tail() const { return tail_; }

 private:
  const char* next_;
  const char* end_;
  LineEnd line_end_;
  std::string_view tail_;
};

/// The longest line the line rules accept, in bytes.
inline constexpr std::size_t kMaxLineLength = 32766;

/// Reads every line of a file: the first read untested, then until the end test is true.
/// Throws like TextReader::ReadLine, so an empty file is Failure 62.
std::vector<std::string_view> ReadAllLines(TextReader& reader);

}  // namespace kestrane
