/*
 * Checks the SVG text that ScreenSvg produces, and the palette behind it, by comparing exact
 * strings. MakeRow turns short glyph and colour strings into a Row, ScreenSvg renders it, and
 * TextElements cuts the text elements out so that most checks ignore the rest of the document. The
 * expected coordinates fix the cell grid: x is 10 plus 9 per column, and y is 25 plus 20 per row,
 * both counted from 0.
 */
#include "tools/screen_picture/screen_svg.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kestrane {
namespace {

// A row holding `glyphs` from column 1, each in the colour of the matching hexadecimal digit of
// `colours`.
Row MakeRow(std::string_view glyphs, std::string_view colours) {
  // Value-initialised, so the cells past the end of `glyphs` hold glyph 0, which is drawn as a
  // blank.
  Row row{};
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    row[i].glyph = static_cast<std::uint8_t>(glyphs[i]);
    // Needs one hexadecimal digit per glyph, so 'c' gives colour 12; std::stoi throws on a
    // character that is not one.
    row[i].colour = static_cast<std::uint8_t>(std::stoi(std::string(1, colours[i]), nullptr, 16));
  }
  return row;
}

// Every <text> element of `svg`, in order.
std::vector<std::string> TextElements(const std::string& svg) {
  std::vector<std::string> elements;
  // The closing tag has a slash after its "<", so this search finds opening tags only.
  for (std::size_t start = svg.find("<text"); start != std::string::npos;
       start = svg.find("<text", start + 1)) {
    // The 7 added below is the length of "</text>", which keeps the closing tag in the element.
    const std::size_t end = svg.find("</text>", start);
    elements.push_back(svg.substr(start, end + 7 - start));
  }
  return elements;
}

struct RowCase {
  std::string name;
  std::string glyphs;
  std::string colours;
  std::vector<std::string> elements;
};

TEST(ScreenSvg, DrawsEachCellInItsColourAtItsColumn) {
  // The NUL case passes its length, 5, because the string would otherwise end at the NUL. Its
  // literal is split after \xFF because the C that follows would be read as another hexadecimal
  // digit.
  const std::vector<RowCase> cases = {
      {"one run", "AB", "cc", {R"(<text class="c12" x="10 19" y="25">AB</text>)"}},
      {"a blank splits a run, the next keeps its column",
       "A  B",
       "aaaa",
       {R"(<text class="c10" x="10" y="25">A</text>)",
        R"(<text class="c10" x="37" y="25">B</text>)"}},
      {"a colour change splits a run",
       "AB",
       "ef",
       {R"(<text class="c14" x="10" y="25">A</text>)",
        R"(<text class="c15" x="19" y="25">B</text>)"}},
      {"XML specials are escaped",
       "&<>",
       "777",
       {R"(<text class="c7" x="10 19 28" y="25">&amp;&lt;&gt;</text>)"}},
      {"code page 437 glyphs in UTF-8",
       "\xFE\x01v1.00\xE1",
       "bccccccc",
       {R"(<text class="c11" x="10" y="25">■</text>)",
        R"(<text class="c12" x="19 28 37 46 55 64 73" y="25">☺v1.00ß</text>)"}},
      {"NUL and 0xFF show as blanks",
       std::string("A\0B\xFF"
                   "C",
                   5),
       "99999",
       {R"(<text class="c9" x="10" y="25">A</text>)", R"(<text class="c9" x="28" y="25">B</text>)",
        R"(<text class="c9" x="46" y="25">C</text>)"}},
      {"a blank row draws nothing", "", "", {}},
  };
  for (const RowCase& test : cases) {
    const std::vector<Row> rows = {MakeRow(test.glyphs, test.colours)};
    EXPECT_EQ(TextElements(ScreenSvg(rows)), test.elements) << test.name;
  }
}

TEST(ScreenSvg, ColourNumbersUseTheirLowFourBits) {
  Row row = MakeRow("X", "c");
  // 0x1C & 0x0F is 12, hence class c12 below.
  row[0].colour = 0x1C;  // background bits set: still light red text
  const std::vector<Row> rows = {row};
  EXPECT_EQ(TextElements(ScreenSvg(rows)),
            std::vector<std::string>{R"(<text class="c12" x="10" y="25">X</text>)"});
}

TEST(ScreenSvg, RowsStackDownwardsAndSizeThePicture) {
  const std::vector<Row> rows = {MakeRow("A", "f"), Row{}, MakeRow("B", "f")};
  const std::string svg = ScreenSvg(rows);
  // 80 columns of 9 plus 20 make 740, and 3 rows of 20 plus 20 make 80. The blank middle row
  // counts too, which puts B at 25 + 2 * 20 = 65.
  EXPECT_NE(svg.find(R"(width="740" height="80" viewBox="0 0 740 80")"), std::string::npos) << svg;
  EXPECT_EQ(TextElements(svg), (std::vector<std::string>{
                                   R"(<text class="c15" x="10" y="25">A</text>)",
                                   R"(<text class="c15" x="10" y="65">B</text>)",
                               }));
  EXPECT_NE(svg.find("<rect width=\"100%\" height=\"100%\" fill=\"#000000\"/>"), std::string::npos);
}

TEST(DosColourHex, IsThePcTextPalette) {
  const std::vector<std::pair<int, std::string>> cases = {
      {0, "#000000"},  {1, "#0000AA"},  {6, "#AA5500"},  {7, "#AAAAAA"},  {8, "#555555"},
      {10, "#55FF55"}, {11, "#55FFFF"}, {12, "#FF5555"}, {14, "#FFFF55"}, {15, "#FFFFFF"},
  };
  for (const auto& [colour, hex] : cases) EXPECT_EQ(DosColourHex(colour), hex) << colour;
}

TEST(ScreenSvg, EveryColourClassIsDefined) {
  // Even with no rows the style rules must all be present.
  const std::string svg = ScreenSvg({});
  for (int colour = 0; colour < 16; ++colour) {
    // The brace after the number keeps ".c1{" from matching inside ".c12{".
    const std::string rule = ".c" + std::to_string(colour) + "{fill:" + DosColourHex(colour) + "}";
    EXPECT_NE(svg.find(rule), std::string::npos) << rule;
  }
}

}  // namespace
}  // namespace kestrane
