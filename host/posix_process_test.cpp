#include "testing/posix_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "host/host_process.h"

namespace kestrane {
namespace {

using testing::InChild;

bool IsNullDevice(int fd) {
  struct stat open_file;
  struct stat null_device;
  return fstat(fd, &open_file) == 0 && stat("/dev/null", &null_device) == 0 &&
         S_ISCHR(open_file.st_mode) && open_file.st_rdev == null_device.st_rdev;
}

bool IsIgnored(int signal) {
  struct sigaction action;
  return sigaction(signal, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

TEST(PrepareHostProcess, OpensClosedStandardStreamsOnTheNullDeviceAndIgnoresSignals) {
  // In a child, since it closes the test's own standard streams.
  const int ended = InChild([] {
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe");
    // Standard error stays open, on a pipe: it must be left as it is.
    dup2(pipe_ends[1], STDERR_FILENO);
    close(STDIN_FILENO);
    close(STDOUT_FILENO);
    signal(SIGPIPE, SIG_DFL);
    signal(SIGXFSZ, SIG_DFL);
    PrepareHostProcess();
    struct stat error_stream;
    if (fstat(STDERR_FILENO, &error_stream) != 0 || !S_ISFIFO(error_stream.st_mode)) _exit(2);
    if (!IsNullDevice(STDIN_FILENO) || !IsNullDevice(STDOUT_FILENO)) _exit(3);
    if ((fcntl(STDOUT_FILENO, F_GETFL) & O_ACCMODE) != O_RDWR) _exit(4);
    // A file opened now must not take a standard stream's place.
    const int next = open("/dev/null", O_RDONLY);
    if (next <= STDERR_FILENO) _exit(5);
    if (!IsIgnored(SIGPIPE) || !IsIgnored(SIGXFSZ)) _exit(6);
  });
  EXPECT_EQ(ended, 0);
}

}  // namespace
}  // namespace kestrane
