#pragma once

#include <array>
#include <cstdint>

#include "console/keyboard.h"

namespace kestrane::pc_keys {

/// An extended key: character 0 and the PC scan code.
constexpr Key Extended(std::uint8_t scan_code) { return Key{0, scan_code}; }

/// The PC scan codes of one key, alone and with Shift, Ctrl or Alt held; 0 where the PC
/// keyboard has none.
struct ScanCodes {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

inline constexpr ScanCodes kUp{72, 72, 141, 152};
inline constexpr ScanCodes kDown{80, 80, 145, 160};
inline constexpr ScanCodes kRight{77, 77, 116, 157};
inline constexpr ScanCodes kLeft{75, 75, 115, 155};
inline constexpr ScanCodes kHome{71, 71, 119, 151};
inline constexpr ScanCodes kEnd{79, 79, 117, 159};
inline constexpr ScanCodes kPageUp{73, 73, 132, 153};
inline constexpr ScanCodes kPageDown{81, 81, 118, 161};
inline constexpr ScanCodes kInsert{82, 82, 146, 162};
inline constexpr ScanCodes kDelete{83, 83, 147, 163};
/// Keypad 5 without Num Lock.
inline constexpr ScanCodes kKeypadCentre{76, 76, 143, 0};
/// Shift-Tab (and Ctrl-Tab), which the PC reports as an extended key.
inline constexpr ScanCodes kBackTab{15, 15, 148, 165};

/// F1 to F12.
inline constexpr std::array<ScanCodes, 12> kFunctionKeys{{
    {59, 84, 94, 104},
    {60, 85, 95, 105},
    {61, 86, 96, 106},
    {62, 87, 97, 107},
    {63, 88, 98, 108},
    {64, 89, 99, 109},
    {65, 90, 100, 110},
    {66, 91, 101, 111},
    {67, 92, 102, 112},
    {68, 93, 103, 113},
    {133, 135, 137, 139},
    {134, 136, 138, 140},
}};

/// The extended key for `codes` with the modifiers held: Ctrl wins over Alt, and Alt over
/// Shift, as on the PC keyboard.
constexpr Key WithModifiers(const ScanCodes& codes, bool shift, bool ctrl, bool alt) {
  if (ctrl) return Extended(codes.ctrl);
  if (alt) return Extended(codes.alt);
  if (shift) return Extended(codes.shift);
  return Extended(codes.plain);
}

}  // namespace kestrane::pc_keys
