#include "console/windows_key_events.h"

#include <array>
#include <cstdint>

#include "console/cp437.h"

namespace kestrane {
namespace {

constexpr Key Extended(std::uint8_t scan_code) { return Key{0, scan_code}; }

// The PC scan codes of one key, alone and with Shift, Ctrl or Alt held.
struct ScanCodes {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

struct VirtualKey {
  WORD code;
  ScanCodes scan_codes;
};

// clang-format off
constexpr std::array<VirtualKey, 23> kExtendedKeys{{
    {VK_UP, {72, 72, 141, 152}},
    {VK_DOWN, {80, 80, 145, 160}},
    {VK_RIGHT, {77, 77, 116, 157}},
    {VK_LEFT, {75, 75, 115, 155}},
    {VK_HOME, {71, 71, 119, 151}},
    {VK_END, {79, 79, 117, 159}},
    {VK_PRIOR, {73, 73, 132, 153}},
    {VK_NEXT, {81, 81, 118, 161}},
    {VK_INSERT, {82, 82, 146, 162}},
    {VK_DELETE, {83, 83, 147, 163}},
    {VK_CLEAR, {76, 76, 143, 0}},  // keypad 5 without Num Lock
    {VK_F1, {59, 84, 94, 104}},
    {VK_F2, {60, 85, 95, 105}},
    {VK_F3, {61, 86, 96, 106}},
    {VK_F4, {62, 87, 97, 107}},
    {VK_F5, {63, 88, 98, 108}},
    {VK_F6, {64, 89, 99, 109}},
    {VK_F7, {65, 90, 100, 110}},
    {VK_F8, {66, 91, 101, 111}},
    {VK_F9, {67, 92, 102, 112}},
    {VK_F10, {68, 93, 103, 113}},
    {VK_F11, {133, 135, 137, 139}},
    {VK_F12, {134, 136, 138, 140}},
}};
// clang-format on

// Shift-Tab, which the PC reports as an extended key, as it does Ctrl-Tab.
constexpr ScanCodes kTab{15, 15, 148, 165};

constexpr DWORD kAlt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;

// Ctrl wins over Alt, and Alt over Shift, as on the PC keyboard.
Key WithModifiers(const ScanCodes& codes, DWORD state) {
  if ((state & kCtrl) != 0) return Extended(codes.ctrl);
  if ((state & kAlt) != 0) return Extended(codes.alt);
  if ((state & SHIFT_PRESSED) != 0) return Extended(codes.shift);
  return Extended(codes.plain);
}

bool IsModifierOnly(WORD code) {
  switch (code) {
    case VK_SHIFT:
    case VK_CONTROL:
    case VK_MENU:
    case VK_CAPITAL:
    case VK_NUMLOCK:
    case VK_SCROLL:
    case VK_LWIN:
    case VK_RWIN:
    case VK_APPS:
      return true;
    default:
      return false;
  }
}

// The code page 437 byte of a typed character; nothing when code page 437 lacks it.
std::optional<std::uint8_t> Cp437ByteOf(wchar_t character) {
  // The control characters are their own bytes as keys (Ctrl-C is 3), not the screen's glyphs.
  if (character < 0x80) return static_cast<std::uint8_t>(character);
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    if (Cp437CodePoint(static_cast<unsigned char>(byte)) == static_cast<char32_t>(character)) {
      return static_cast<std::uint8_t>(byte);
    }
  }
  return std::nullopt;
}

// Alt with a letter, a digit and some more: the PC reports the key's own scan code, the digit
// row's keys (1 to 0, "-" and "=") moved up to 120 to 131.
Key AltKey(WORD scan_code) {
  constexpr WORD kDigitRowFirst = 2;
  constexpr WORD kDigitRowLast = 13;
  constexpr WORD kAltDigitOffset = 118;
  if (scan_code >= kDigitRowFirst && scan_code <= kDigitRowLast) {
    return Extended(static_cast<std::uint8_t>(scan_code + kAltDigitOffset));
  }
  return Extended(static_cast<std::uint8_t>(scan_code));
}

// A key of the numeric keypad: with Alt held it composes a character by its number, which comes
// when Alt is let go, and is no key of its own.
bool IsKeypadKey(const KEY_EVENT_RECORD& event) {
  const WORD code = event.wVirtualKeyCode;
  if (code >= VK_NUMPAD0 && code <= VK_NUMPAD9) return true;
  // Without Num Lock the keypad sends the cursor keys, told from the grey ones by this flag.
  const bool cursor_key = (code >= VK_PRIOR && code <= VK_DOWN) || code == VK_INSERT ||
                          code == VK_DELETE || code == VK_CLEAR;
  return cursor_key && (event.dwControlKeyState & ENHANCED_KEY) == 0;
}

bool IsAsciiLetterOrDigit(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9');
}

}  // namespace

std::optional<Key> KeyOfEvent(const KEY_EVENT_RECORD& event) {
  const wchar_t character = event.uChar.UnicodeChar;
  const DWORD state = event.dwControlKeyState;
  if (!event.bKeyDown) {
    // The one release that carries a key: Alt let go after a number typed on the keypad.
    if (event.wVirtualKeyCode == VK_MENU && character != 0) {
      if (const auto byte = Cp437ByteOf(character)) return Key{*byte, 0};
    }
    return std::nullopt;
  }
  // Ctrl-Break is dropped; its signal is handled apart.
  if (event.wVirtualKeyCode == VK_CANCEL) return std::nullopt;
  if (IsModifierOnly(event.wVirtualKeyCode)) return std::nullopt;
  // Alt without Ctrl: Ctrl and Alt together are AltGr, which types characters.
  const bool alt_alone = (state & kAlt) != 0 && (state & kCtrl) == 0;
  if (alt_alone && IsKeypadKey(event)) return std::nullopt;
  if (event.wVirtualKeyCode == VK_TAB && (state & (SHIFT_PRESSED | kCtrl | kAlt)) != 0) {
    return WithModifiers(kTab, state);
  }
  for (const VirtualKey& key : kExtendedKeys) {
    if (key.code == event.wVirtualKeyCode) return WithModifiers(key.scan_codes, state);
  }
  if (alt_alone && IsAsciiLetterOrDigit(character)) return AltKey(event.wVirtualScanCode);
  if (character != 0) {
    if (const auto byte = Cp437ByteOf(character)) return Key{*byte, 0};
    return std::nullopt;
  }
  // A key with no character and no place in the table above: an extended key of its own scan
  // code, as Ctrl-2 is 0 and 3 on the PC.
  return Extended(static_cast<std::uint8_t>(event.wVirtualScanCode));
}

}  // namespace kestrane
