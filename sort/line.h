#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestrane {

/// One line of a list or control file, without its line end: a view into the loaded file.
using Line = std::string_view;

/// The order of lines: bytes compared as signed 8-bit values (0x80..0xFF before 0x00..0x7F), no
/// case folding, and on a common prefix the shorter line first.
/// Returns a negative number when `a` orders before `b`, zero when they are equal, else positive.
int CompareLines(Line a, Line b);

/// The case-blind order of lines: as CompareLines, but the letters a to z compare as A to Z
/// (ASCII only, as `sort -f` in the C locale); two lines equal but for case are in the order of
/// CompareLines between themselves, so that only identical lines compare equal.
int CompareLinesIgnoringCase(Line a, Line b);

/// Which order lines are sorted in.
enum class LineOrder : std::int8_t {
  kBytes,       // CompareLines
  kIgnoreCase,  // CompareLinesIgnoringCase
};

}  // namespace kestrane
