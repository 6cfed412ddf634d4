#pragma once

#include <signal.h>

namespace kestrane {

/// Blocks every signal while it lives, so that no handler runs while the static state it reads
/// is half changed; the mask found is set again when it goes.
class AllSignalsBlocked {
 public:
  /// Blocks every signal that can be blocked.
  AllSignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    ::sigprocmask(SIG_BLOCK, &all, &previous_);
  }
  AllSignalsBlocked(const AllSignalsBlocked&) = delete;
  AllSignalsBlocked& operator=(const AllSignalsBlocked&) = delete;
  /// Sets the mask found again.
  ~AllSignalsBlocked() { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }

 private:
  sigset_t previous_;
};

}  // namespace kestrane
