#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "host/host_process.h"

namespace kestrane {
namespace {

void IgnoreSignal(int signal) {
  struct sigaction action = {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
}

}  // namespace

void PrepareHostProcess() {
  for (int standard = STDIN_FILENO; standard <= STDERR_FILENO; ++standard) {
    if (fcntl(standard, F_GETFD) != -1 || errno != EBADF) continue;
    // Inherited by programs this one might start, as standard streams are: no O_CLOEXEC.
    const int null_device = open("/dev/null", O_RDWR);
    if (null_device < 0) continue;
    // The lowest free number is taken, which is `standard` as the lower ones are open.
    if (null_device != standard) {
      dup2(null_device, standard);
      close(null_device);
    }
  }
  IgnoreSignal(SIGPIPE);
  IgnoreSignal(SIGXFSZ);
}

std::optional<std::string> EnterFolder(const std::string& folder) {
  if (chdir(folder.c_str()) == 0) return std::nullopt;
  return std::system_category().message(errno);
}

unsigned UsableProcessors() {
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? count : 1;
}

std::thread StartSignalFreeThread(std::function<void()> work) {
  // A new thread starts with its creator's signal mask: block everything around the start,
  // so the thread never runs a moment with a signal open, then give the caller its mask back.
  sigset_t all;
  sigfillset(&all);
  sigset_t before;
  pthread_sigmask(SIG_SETMASK, &all, &before);
  struct RestoreMask {
    const sigset_t& mask;
    ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};
  return std::thread(std::move(work));
}

}  // namespace kestrane
