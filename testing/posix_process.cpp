#include "testing/posix_process.h"

#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "host/failure.h"

namespace kestrane::testing {

int InChild(const std::function<void()>& body) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    int code = 0;
    try {
      body();
    } catch (const Failure& failure) {
      code = static_cast<int>(failure.number());
    } catch (const std::exception& other) {
      std::fprintf(stderr, "child: %s\n", other.what());
      code = 255;
    }
    std::fflush(nullptr);
    _exit(code);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

void Require(int result, const std::string& what) {
  if (result != 0) throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool RunningAsRoot() { return geteuid() == 0; }

}  // namespace kestrane::testing
