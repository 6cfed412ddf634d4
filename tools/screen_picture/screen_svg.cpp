#include "tools/screen_picture/screen_svg.h"

#include <array>
#include <cstddef>
#include <string_view>

#include "console/cp437.h"

namespace kestrane {

namespace {

// The cell grid, in SVG pixels. Every glyph gets its own x, so a font whose advance differs a
// little from the cell width, or a glyph taken from a fallback font, still keeps its column.
constexpr int kCellWidth = 9;
constexpr int kRowHeight = 20;
constexpr int kFontSize = 15;
constexpr int kBaseline = 15;  // from the top of a row
constexpr int kMargin = 10;

// The sixteen colours of the PC's colour text modes.
constexpr std::array<std::string_view, 16> kDosColours = {
    "#000000", "#0000AA", "#00AA00", "#00AAAA", "#AA0000", "#AA00AA", "#AA5500", "#AAAAAA",
    "#555555", "#5555FF", "#55FF55", "#55FFFF", "#FF5555", "#FF55FF", "#FFFF55", "#FFFFFF",
};

// True for cells that show nothing: a blank, and the glyphs of 0x00 and 0xFF, which are blanks
// too. Text is split there, so that no run of blanks depends on SVG's white-space handling.
bool ShowsNothing(const Cell& cell) {
  const char32_t code_point = Cp437CodePoint(cell.glyph);
  return code_point == U' ' || code_point == U'\u00A0';
}

void AppendEscaped(std::string& out, unsigned char glyph) {
  switch (glyph) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    default:
      AppendCp437Utf8(out, glyph);
  }
}

// Appends one <text> element for the cells [first, last) of `row`, which share a colour.
void AppendRun(std::string& out, const Row& row, std::size_t first, std::size_t last, int y) {
  out += "<text class=\"c" + std::to_string(row[first].colour & 0x0F) + "\" x=\"";
  for (std::size_t column = first; column < last; ++column) {
    if (column != first) out += ' ';
    out += std::to_string(kMargin + static_cast<int>(column) * kCellWidth);
  }
  out += "\" y=\"" + std::to_string(y) + "\">";
  for (std::size_t column = first; column < last; ++column) AppendEscaped(out, row[column].glyph);
  out += "</text>\n";
}

void AppendRow(std::string& out, const Row& row, int y) {
  std::size_t column = 0;
  while (column < row.size()) {
    if (ShowsNothing(row[column])) {
      ++column;
      continue;
    }
    std::size_t end = column + 1;
    while (end < row.size() && !ShowsNothing(row[end]) &&
           (row[end].colour & 0x0F) == (row[column].colour & 0x0F)) {
      ++end;
    }
    AppendRun(out, row, column, end, y);
    column = end;
  }
}

}  // namespace

std::string DosColourHex(int colour) { return std::string(kDosColours[colour & 0x0F]); }

std::string ScreenSvg(std::span<const Row> rows) {
  const std::string width = std::to_string(2 * kMargin + kScreenColumns * kCellWidth);
  const std::string height =
      std::to_string(2 * kMargin + static_cast<int>(rows.size()) * kRowHeight);
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\"";
  svg += " width=\"" + width + "\" height=\"" + height + "\"";
  svg += " viewBox=\"0 0 " + width + " " + height + "\"";
  svg += " font-family=\"'DejaVu Sans Mono', Menlo, Consolas, monospace\"";
  svg += " font-size=\"" + std::to_string(kFontSize) + "\">\n";
  svg += "<title>Kestrane sorting the sample board on an 80-column colour terminal</title>\n";
  svg += "<style>";
  for (int colour = 0; colour < static_cast<int>(kDosColours.size()); ++colour) {
    svg += ".c" + std::to_string(colour) + "{fill:" + DosColourHex(colour) + "}";
  }
  svg += "</style>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"" + DosColourHex(0) + "\"/>\n";
  for (std::size_t row = 0; row < rows.size(); ++row) {
    AppendRow(svg, rows[row], kMargin + static_cast<int>(row) * kRowHeight + kBaseline);
  }
  svg += "</svg>\n";
  return svg;
}

}  // namespace kestrane
