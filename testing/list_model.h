#pragma once

// What the program must make of a list, worked out the plain way, for checking its output on
// inputs too large or too random to write out by hand.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrane::testing {

/// The lines of a list by the board's line rules: the file cut at its first Ctrl-Z and its NUL
/// bytes dropped; then CR LF, a lone CR and a lone LF each end a line. The last line needs no
/// line end.
struct ModelList {
  std::vector<std::string> lines;
  /// True when more than half of the file's line ends were lone LFs: it is written back with LF.
  bool lf_line_ends = false;
};

/// The list `bytes` read by the line rules.
ModelList ReadByLineRules(std::string_view bytes);

/// True when line `a` orders before line `b`: the first differing byte decides, each byte taken
/// as a signed 8-bit value (so 0x80 to 0xFF come before 0x00 to 0x7F); a line orders before
/// every longer line that starts with it.
bool OrdersBefore(std::string_view a, std::string_view b);

/// How a list is sorted: the direction, and whether each file line keeps the description lines
/// (those that begin with a blank or a tab) below it.
struct ModelSort {
  bool descending = false;
  bool keep_descriptions = false;
};

/// Each run of entry lines (between lines that begin with "-") sorted in place. Keeping
/// descriptions, the blocks of a file line and its descriptions are ordered by their file lines,
/// equal ones in their file order, and descriptions before a run's first file line stay first.
void SortRuns(std::vector<std::string>& lines, ModelSort how = {});

/// What the list `bytes` holds from its first Ctrl-Z on when any byte but a Ctrl-Z follows that
/// one, which is kept after the sorted lines; otherwise nothing.
std::string KeptTail(std::string_view bytes);

/// The bytes the program writes for the list `bytes` sorted as `how` says, its kept tail last;
/// nothing when the list holds no line or a line of 32,767 bytes or more, which the program
/// leaves alone.
std::optional<std::string> ExpectedList(std::string_view bytes, ModelSort how = {});

/// Lines of a list in no order, about `total_bytes` of them with CR LF line ends: an
/// eight-digit name and a description of varying length, the same for the same `seed`.
std::vector<std::string> ShuffledLines(std::uint64_t seed, std::size_t total_bytes);

/// The lines in ascending order (OrdersBefore), as the program sorts a list without separators.
std::vector<std::string> Sorted(std::vector<std::string> lines);

}  // namespace kestrane::testing
