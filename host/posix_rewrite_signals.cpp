/*
 * Blocks a chosen set of signals in the calling thread for the guard's lifetime, then restores the
 * mask saved at construction.
 */
#include "host/posix_rewrite_signals.h"

#include <pthread.h>

#include <initializer_list>

namespace kestrane {

RewriteSignalsHeld::RewriteSignalsHeld(HeldSignals which) {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                           SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF}) {
    sigaddset(&held, signal);
  }
  if (which == HeldSignals::kEndsAndStops) {
    for (const int signal : {SIGTSTP, SIGTTIN, SIGTTOU}) sigaddset(&held, signal);
  }
  // Adds to the current mask, so signals the caller had already blocked stay blocked, during and
  // after.
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

RewriteSignalsHeld::~RewriteSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace kestrane
