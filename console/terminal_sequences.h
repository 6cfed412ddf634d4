#pragma once

#include <string_view>

namespace kestrane {

/// Hides the text cursor (DECTCEM off).
inline constexpr std::string_view kHideCursor = "\x1b[?25l";

/// What gives a terminal back at the end: attributes reset and the cursor shown.
inline constexpr std::string_view kGiveTerminalBack = "\x1b[0m\x1b[?25h";

/// Ends a row: CR first, which also ends the deferred wrap after the last column (so that 80
/// columns and the line end make one row), then LF into a row erased for the next text.
inline constexpr std::string_view kRowEnd = "\r\n\x1b[K";

/// Moves the cursor up one row, keeping its column.
inline constexpr std::string_view kCursorUp = "\x1b[A";

}  // namespace kestrane
