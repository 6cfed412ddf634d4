#pragma once

#include <windows.h>

#include <deque>
#include <memory>
#include <optional>

#include "console/keyboard.h"
#include "console/monotonic_clock.h"
#include "console/poll_throttle.h"
#include "console/windows_clock.h"
#include "console/windows_console_api.h"
#include "console/windows_console_modes.h"

namespace kestrane {

/// The keyboard of a Windows console, read as console input events, never as text: line
/// editing, echo and Ctrl-C processing are off while it lives (so Ctrl-C is the character 3),
/// and the input mode is given back when it goes. A poll looks at the console only when a clock
/// tick has passed since it last looked, or when a pass has just started, so a poll per list
/// line costs no call into the console; it never waits. The pause waits on the console input
/// without taking a key from it: a key pressed stays in the console's own queue, for the next
/// poll or, should the program end first, for whatever reads the console next.
class WindowsKeyboard : public Keyboard {
 public:
  /// Reads keys from `input`; `clock` times the looks and the pause.
  explicit WindowsKeyboard(std::unique_ptr<ConsoleInput> input,
                           MillisecondClock clock = TickMilliseconds);

  /// Takes the next key: one already read, or one read now if it is time to look.
  std::optional<Key> Poll() override;
  /// Makes the next Poll look at the console whatever the clock says.
  void StartPass() override;
  /// Waits `ticks` of 1/18.2 s, or until a key is pressed; the key is left queued.
  void Pause(int ticks) override;

 private:
  void ReadWaiting();
  bool KeyWaiting();

  std::unique_ptr<ConsoleInput> input_;
  InputModes modes_;
  MillisecondClock clock_;
  PollThrottle throttle_;
  std::deque<Key> keys_;  // keys read from the console, oldest first
};

/// The milliseconds of `ticks` ticks of the PC's clock, rounded (36 are 1978 ms).
DWORD TicksToMilliseconds(int ticks);

}  // namespace kestrane
