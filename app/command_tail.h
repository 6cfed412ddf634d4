#pragma once

#include <string_view>

#include "sort/line_sort.h"

namespace kestrane {

/// Reads the number at the start of `text` as the board's BASIC does: blanks, tabs and line
/// feeds skipped before it; "&H" hexadecimal, "&O" or "&" octal (0 to FFFF taken as signed
/// 16-bit); else decimal with sign, one point and an E or D exponent, blanks, tabs, LF and CR
/// inside ignored. Stops at the first character that cannot continue it; no digits give 0.
double ReadNumber(std::string_view text);

/// The sort direction the command tail asks for: leading blanks skipped, a to z upper-cased, the
/// number read, rounded half to even and clamped to 0 or 1.
Direction DirectionFromTail(std::string_view tail);

}  // namespace kestrane
