/*
 * Checks the code page 437 glyph table from two sides: a few bytes against known glyphs, then all
 * 256 for properties the whole table must have. A small strict decoder, independent of the tested
 * code, turns each UTF-8 entry back into a code point, so the two lookups are compared with each
 * other. The last tests cover whole strings and appending.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrane {
namespace {

// Decodes one well-formed UTF-8 sequence that fills all of `bytes` (shortest form, no
// surrogates); nothing for anything else.
std::optional<char32_t> DecodeSingleUtf8(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 4) return std::nullopt;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  std::size_t size = 0;
  char32_t value = 0;
  if (lead < 0x80) {
    size = 1;
    value = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    size = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    size = 4;
    value = lead & 0x07;
  } else {
    // A lead of the form 10xxxxxx is a continuation byte and matches none of the patterns above,
    // so it ends up here.
    return std::nullopt;
  }
  if (bytes.size() != size) return std::nullopt;
  for (std::size_t i = 1; i < size; ++i) {
    const auto continuation = static_cast<unsigned char>(bytes[i]);
    if ((continuation & 0xC0) != 0x80) return std::nullopt;
    // Each further byte adds six bits: E2 96 A0 gives 2, then 0x96, then 0x25A0.
    value = (value << 6) | (continuation & 0x3F);
  }
  // Indexed by sequence size. A smaller value was encoded in more bytes than it needs: C0 80
  // decodes to 0, below 0x80, and is refused.
  constexpr char32_t kSmallestOfSize[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallestOfSize[size]) return std::nullopt;
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
  return value;
}

TEST(Cp437, GlyphsOfKnownBytes) {
  struct Case {
    unsigned char byte;
    char32_t code_point;
    std::string_view utf8;
  };
  const Case cases[] = {
      {0x00, U'\u0020', " "}, {0x01, U'\u263A', "☺"}, {0x02, U'\u263B', "☻"},
      {0x03, U'\u2665', "♥"}, {0x07, U'\u2022', "•"}, {0x09, U'\u25CB', "○"},
      {0x0A, U'\u25D9', "◙"}, {0x0D, U'\u266A', "♪"}, {0x1A, U'\u2192', "→"},
      {0x1B, U'\u2190', "←"}, {0x1D, U'\u2194', "↔"}, {0x20, U'\u0020', " "},
      {0x41, U'A', "A"},      {0x5C, U'\\', "\\"},    {0x7E, U'~', "~"},
      {0x7F, U'\u2302', "⌂"}, {0x80, U'\u00C7', "Ç"}, {0x9B, U'\u00A2', "¢"},
      {0xB0, U'\u2591', "░"}, {0xC4, U'\u2500', "─"}, {0xDB, U'\u2588', "█"},
      {0xE1, U'\u00DF', "ß"}, {0xE3, U'\u03C0', "π"}, {0xEA, U'\u03A9', "Ω"},
      {0xFB, U'\u221A', "√"}, {0xFE, U'\u25A0', "■"}, {0xFF, U'\u00A0', "\u00A0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "byte 0x" << std::hex << int{c.byte});
    EXPECT_EQ(Cp437CodePoint(c.byte), c.code_point);
    EXPECT_EQ(Cp437Utf8(c.byte), c.utf8);
  }
}

TEST(Cp437, EveryByteIsValidUtf8OfItsCodePoint) {
  // The counter is an int because an unsigned char wraps from 255 to 0 and would never end the
  // loop.
  for (int byte = 0; byte < 256; ++byte) {
    SCOPED_TRACE(testing::Message() << "byte " << byte);
    const auto b = static_cast<unsigned char>(byte);
    const std::optional<char32_t> decoded = DecodeSingleUtf8(Cp437Utf8(b));
    // Stops the test here, since the next line would otherwise dereference an empty optional.
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(*decoded, Cp437CodePoint(b));
  }
}

TEST(Cp437, OnlyNulAndBlankShareAGlyph) {
  std::map<char32_t, int> first_byte_of;
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t code_point = Cp437CodePoint(static_cast<unsigned char>(byte));
    const auto [it, inserted] = first_byte_of.emplace(code_point, byte);
    if (!inserted) {
      EXPECT_TRUE(it->second == 0x00 && byte == 0x20)
          << "bytes " << it->second << " and " << byte << " share a glyph";
    }
  }
  // 256 bytes with one shared glyph leave 255 entries; the loop alone would also pass if NUL and
  // blank had different glyphs.
  EXPECT_EQ(first_byte_of.size(), 255u);
}

TEST(Cp437, PrintableAsciiIsItself) {
  for (int byte = 0x20; byte < 0x7F; ++byte) {
    EXPECT_EQ(Cp437CodePoint(static_cast<unsigned char>(byte)), static_cast<char32_t>(byte));
  }
}

TEST(Cp437, NoByteShowsAsAControlCharacter) {
  for (int byte = 0; byte < 256; ++byte) {
    const char32_t code_point = Cp437CodePoint(static_cast<unsigned char>(byte));
    // The upper range stops below 0xA0 because byte 0xFF maps to U+00A0, which is allowed.
    EXPECT_FALSE(code_point < 0x20 || (code_point >= 0x7F && code_point < 0xA0))
        << "byte " << byte << " maps to control U+" << std::hex << int(code_point);
  }
}

TEST(Cp437, TextConvertsByteByByte) {
  EXPECT_EQ(Cp437ToUtf8("\xFE Opening c:\\bbs\\files.bbs"), "■ Opening c:\\bbs\\files.bbs");
  EXPECT_EQ(Cp437ToUtf8("Kestrane v1.00\xE1"), "Kestrane v1.00ß");
  // The length is given because a view made from the bare literal would end at the NUL after the
  // a.
  EXPECT_EQ(Cp437ToUtf8(std::string_view("a\0\x09\x0D\x0A\x1B[", 7)), "a ○♪◙←[");
  EXPECT_EQ(Cp437ToUtf8(""), "");
}

TEST(Cp437, AppendKeepsWhatIsThere) {
  std::string out = "x";
  AppendCp437Utf8(out, 0xB2);
  AppendCp437Utf8(out, 'y');
  EXPECT_EQ(out, "x▓y");
}

}  // namespace
}  // namespace kestrane
