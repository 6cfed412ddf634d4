#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <ratio>
#include <thread>

namespace kestrane {

/// One key press: an ordinary character (Enter 13, Escape 27, Ctrl-C 3), or an extended key
/// (a function or cursor key), which has character 0 and the key's scan code.
struct Key {
  std::uint8_t character = 0;
  std::uint8_t scan_code = 0;

  bool operator==(const Key&) const = default;
};

inline constexpr std::uint8_t kEnterKey = 13;
inline constexpr std::uint8_t kEscapeKey = 27;

/// Ticks of the PC's clock, 18.2 to the second (36 ticks are 1.978 s): what a pause counts.
using PcTicks = std::chrono::duration<std::int64_t, std::ratio<10, 182>>;

/// The keyboard as the run uses it.
class Keyboard {
 public:
  virtual ~Keyboard() = default;

  /// Takes the next queued key, if any. Never waits for a key; it may wait a few milliseconds
  /// only to tell a lone Escape from the start of an escape sequence.
  virtual std::optional<Key> Poll() = 0;

  /// Marks the start of a list pass: its first Poll must see a key that is already queued.
  virtual void StartPass() {}

  /// Waits `ticks` of the 18.2-per-second clock, or until a key is pressed; the key stays
  /// queued for the next Poll.
  virtual void Pause(int ticks) = 0;
};

/// A keyboard on which no key is ever pressed, for when standard input is not a terminal.
class NoKeyboard : public Keyboard {
 public:
  std::optional<Key> Poll() override { return std::nullopt; }
  void Pause(int) override {}
};

/// A keyboard that no key reaches, for a screen that someone watches whose input no key can
/// reach: the pause still waits its whole time, so the banner can be read.
class PauseOnlyKeyboard : public Keyboard {
 public:
  /// Never a key.
  std::optional<Key> Poll() override { return std::nullopt; }
  /// Sleeps `ticks`.
  void Pause(int ticks) override { std::this_thread::sleep_for(PcTicks(ticks)); }
};

}  // namespace kestrane
