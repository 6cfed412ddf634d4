#pragma once

#include <span>
#include <string>

#include "console/screen_backend.h"

namespace kestrane {

/// The RGB colour, as "#RRGGBB", that a PC colour text screen shows for DOS palette number
/// `colour` (0 to 15; higher numbers use their low four bits).
std::string DosColourHex(int colour);

/// An SVG picture of `rows` as an 80-column colour text screen shows them: black background,
/// a monospace font, every cell's code page 437 glyph in its DOS colour at its own column.
/// Returns the whole document, the same bytes for the same rows.
std::string ScreenSvg(std::span<const Row> rows);

}  // namespace kestrane
