#pragma once

#include <chrono>

namespace kestrane {

/// How often a keyboard's poll looks at its input at the most: a key waits no longer than that
/// (or the clock's tick) to be seen, which no one notices, and a long list costs few calls into
/// the system.
inline constexpr std::chrono::milliseconds kKeyboardLookInterval{2};

/// Decides when a keyboard's poll looks at its input: when a pass has just started, and
/// otherwise only once `interval` has passed since it last looked, so that a poll per list line
/// is nearly free.
class PollThrottle {
 public:
  /// Looks at most once per `interval`; the first poll always looks.
  explicit PollThrottle(std::chrono::milliseconds interval) : interval_(interval) {}

  /// Whether a poll at `now` (a reading of a clock that only goes forward) is to look; a yes
  /// counts as a look, from which the next interval runs.
  bool TimeToLook(std::chrono::milliseconds now) {
    if (!look_now_ && now - last_look_ < interval_) return false;
    look_now_ = false;
    last_look_ = now;
    return true;
  }

  /// Makes the next poll look whatever the clock says.
  void LookNow() { look_now_ = true; }

 private:
  std::chrono::milliseconds interval_;
  bool look_now_ = true;                  // the next poll looks whatever the clock says
  std::chrono::milliseconds last_look_{};  // clock reading of the last look
};

}  // namespace kestrane
