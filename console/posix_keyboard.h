#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "console/key_decoder.h"
#include "console/keyboard.h"
#include "console/monotonic_clock.h"
#include "console/poll_throttle.h"

namespace kestrane {

/// How a POSIX keyboard checks for keys.
struct PosixKeyboardOptions {
  /// The cheap clock that decides when a poll looks at the terminal.
  MillisecondClock clock = CoarseMonotonicMilliseconds;
  /// Called before the short wait for the rest of an escape sequence, so that the screen shows
  /// everything first; may be empty.
  std::function<void()> before_wait;
  /// Whether the terminal's keys are the program's now (its process group is in the
  /// terminal's foreground, in raw mode); asked before every look at the terminal, which is not
  /// read while it says no. Empty: always.
  std::function<bool()> keys_ready;
};

/// The keyboard of a terminal in raw mode, read from a descriptor (normally standard input).
/// A poll looks at the terminal only when a few milliseconds have passed since it last looked,
/// or when a pass has just started, so a poll per list line costs no system call; it never
/// waits for a key. Only after an ESC byte does it wait up to 40 ms for the rest of an escape
/// sequence, to tell a lone Escape from a cursor or function key. Once the input has ended or
/// failed, no more keys come. While the keys are not the program's (a job in the background)
/// nothing is read: a pause then looks every 50 ms whether they have become its own.
class PosixKeyboard : public Keyboard {
 public:
  /// Reads keys from the open descriptor `fd` (not owned).
  explicit PosixKeyboard(int fd, PosixKeyboardOptions options = {});

  /// Takes the next key: one already decoded, or one read now if it is time to look.
  std::optional<Key> Poll() override;

  /// Makes the next Poll look at the terminal whatever the clock says.
  void StartPass() override;

  /// Waits `ticks` of 1/18.2 s, or until a key has come; the key stays queued for Poll.
  void Pause(int ticks) override;

 private:
  /// True when the terminal may be read now.
  bool KeysReady() const { return !options_.keys_ready || options_.keys_ready(); }
  /// Waits up to `timeout` for input; returns whether some is there (or the input ended).
  bool WaitReadable(std::chrono::steady_clock::duration timeout);
  /// Reads and decodes what has come, without waiting.
  void ReadAvailable();
  /// Waits briefly, as long as bytes keep coming, for the rest of an escape sequence.
  void AwaitRestOfSequence();

  int fd_;
  PosixKeyboardOptions options_;
  KeyDecoder decoder_;
  PollThrottle throttle_;
  bool ended_ = false;  // the input has ended or failed
};

/// The time of `ticks` ticks of the PC's clock, in whole microseconds.
std::chrono::microseconds TicksToDuration(int ticks);

}  // namespace kestrane
