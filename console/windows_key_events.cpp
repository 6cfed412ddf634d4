#include "console/windows_key_events.h"

#include <array>
#include <cstdint>

#include "console/cp437.h"
#include "console/pc_keys.h"

namespace kestrane {
namespace {

using pc_keys::Extended;
using pc_keys::ScanCodes;

struct VirtualKey {
  WORD code;
  ScanCodes scan_codes;
};

constexpr std::array<VirtualKey, 23> kExtendedKeys{{
    {VK_UP, pc_keys::kUp},
    {VK_DOWN, pc_keys::kDown},
    {VK_RIGHT, pc_keys::kRight},
    {VK_LEFT, pc_keys::kLeft},
    {VK_HOME, pc_keys::kHome},
    {VK_END, pc_keys::kEnd},
    {VK_PRIOR, pc_keys::kPageUp},
    {VK_NEXT, pc_keys::kPageDown},
    {VK_INSERT, pc_keys::kInsert},
    {VK_DELETE, pc_keys::kDelete},
    {VK_CLEAR, pc_keys::kKeypadCentre},
    {VK_F1, pc_keys::kFunctionKeys[0]},
    {VK_F2, pc_keys::kFunctionKeys[1]},
    {VK_F3, pc_keys::kFunctionKeys[2]},
    {VK_F4, pc_keys::kFunctionKeys[3]},
    {VK_F5, pc_keys::kFunctionKeys[4]},
    {VK_F6, pc_keys::kFunctionKeys[5]},
    {VK_F7, pc_keys::kFunctionKeys[6]},
    {VK_F8, pc_keys::kFunctionKeys[7]},
    {VK_F9, pc_keys::kFunctionKeys[8]},
    {VK_F10, pc_keys::kFunctionKeys[9]},
    {VK_F11, pc_keys::kFunctionKeys[10]},
    {VK_F12, pc_keys::kFunctionKeys[11]},
}};

constexpr DWORD kAlt = LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED;

// The key for `codes` with the modifiers of a console key event.
Key WithModifiers(const ScanCodes& codes, DWORD state) {
  return pc_keys::WithModifiers(codes, (state & SHIFT_PRESSED) != 0, (state & kCtrl) != 0,
                                (state & kAlt) != 0);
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
    return WithModifiers(pc_keys::kBackTab, state);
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
