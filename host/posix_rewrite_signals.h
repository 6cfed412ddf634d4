#pragma once

#include <signal.h>

namespace kestrane {

/// Holds back, while it lives, the signals that would end or stop the process in the middle of
/// a list's rewrite in place or of putting its old contents back; they are acted on when it
/// goes.
class RewriteSignalsHeld {
 public:
  /// Blocks the signals.
  RewriteSignalsHeld();
  ~RewriteSignalsHeld();
  RewriteSignalsHeld(const RewriteSignalsHeld&) = delete;
  RewriteSignalsHeld& operator=(const RewriteSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace kestrane
