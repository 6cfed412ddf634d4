#pragma once

#include <string_view>

namespace kestrane {

/// Hides the text cursor (DECTCEM off).
inline constexpr std::string_view kHideCursor = "\x1b[?25l";

/// What gives a terminal back at the end: attributes reset and the cursor shown.
inline constexpr std::string_view kGiveTerminalBack = "\x1b[0m\x1b[?25h";

/// Erases from the cursor to the end of its row, so that a row entered by a line end is blank.
inline constexpr std::string_view kEraseToRowEnd = "\x1b[K";

/// Moves the cursor up one row, keeping its column.
inline constexpr std::string_view kCursorUp = "\x1b[A";

}  // namespace kestrane
