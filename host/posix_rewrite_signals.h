#pragma once

#include <signal.h>

namespace kestrane {

/// Which signals a RewriteSignalsHeld holds back.
enum class HeldSignals {
  /// Those that would end the process from outside.
  kEnds,
  /// Those, and the ones that stop it (SIGTSTP, SIGTTIN, SIGTTOU): a stop in the middle of a
  /// rewrite in place would leave the list mixed for as long as the process stays stopped.
  kEndsAndStops,
};

/// Holds back, while it lives, the signals that would end (and, by `which`, stop) the process
/// in the middle of a list's write, its rewrite in place or putting its old contents back; they
/// are acted on when it goes.
class RewriteSignalsHeld {
 public:
  /// Blocks the signals.
  explicit RewriteSignalsHeld(HeldSignals which = HeldSignals::kEndsAndStops);
  ~RewriteSignalsHeld();
  RewriteSignalsHeld(const RewriteSignalsHeld&) = delete;
  RewriteSignalsHeld& operator=(const RewriteSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace kestrane
