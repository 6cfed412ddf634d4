#pragma once

namespace kestrane {

/// The DOS palette numbers the run prints in.
namespace colour {
inline constexpr int kLightGreen = 10;
inline constexpr int kLightCyan = 11;
inline constexpr int kLightRed = 12;
inline constexpr int kYellow = 14;
inline constexpr int kBrightWhite = 15;
}  // namespace colour

}  // namespace kestrane
