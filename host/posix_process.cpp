#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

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

}  // namespace kestrane
