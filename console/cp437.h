#pragma once

#include <string>
#include <string_view>

namespace kestrane {

/// The Unicode code point of the screen glyph that code page 437 shows for `byte`. Control
/// bytes have their glyphs too (0x01 is U+263A, 0x09 U+25CB, 0x7F U+2302); 0x00 is a blank and
/// 0xFF a no-break space.
char32_t Cp437CodePoint(unsigned char byte);

/// The UTF-8 encoding of the glyph of `byte` (one to three bytes, from a precomputed table).
std::string_view Cp437Utf8(unsigned char byte);

/// Appends the UTF-8 encoding of the glyph of `byte` to `out`.
void AppendCp437Utf8(std::string& out, unsigned char byte);

/// Returns `text`, code page 437 bytes, as UTF-8, every byte shown as its glyph.
std::string Cp437ToUtf8(std::string_view text);

}  // namespace kestrane
