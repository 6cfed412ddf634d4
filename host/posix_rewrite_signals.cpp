#include "host/posix_rewrite_signals.h"

#include <initializer_list>

namespace kestrane {

RewriteSignalsHeld::RewriteSignalsHeld() {
  sigset_t held;
  sigemptyset(&held);
  // SIGTSTP, SIGTTIN and SIGTTOU too: a stop in the middle would leave the list mixed for as
  // long as the process stays stopped.
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2,
                           SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGTSTP, SIGTTIN, SIGTTOU}) {
    sigaddset(&held, signal);
  }
  pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

RewriteSignalsHeld::~RewriteSignalsHeld() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace kestrane
