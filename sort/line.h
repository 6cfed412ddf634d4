#pragma once

#include <cstddef>
#include <string_view>

namespace kestrane {

/// One line of a list or control file, without its line end: a view into the loaded file.
using Line = std::string_view;

/// The order of lines: bytes compared as signed 8-bit values (0x80..0xFF before 0x00..0x7F), no
/// case folding, and on a common prefix the shorter line first.
/// Returns a negative number when `a` orders before `b`, zero when they are equal, else positive.
int CompareLines(Line a, Line b);

}  // namespace kestrane
