// Runs a command and reports its wall time and peak memory: `peak_memory REPORT COMMAND...`
// writes "<peak resident kilobytes> <seconds>" to the file REPORT and ends with the command's
// status. A process started straight from a large one (a Python script, say) is charged with
// that process's memory by the kernel's peak count, so the benchmark script starts each timed
// command through this small program instead.

#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_memory REPORT COMMAND [ARGUMENT...]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("peak_memory: fork");
    return 2;
  }
  if (child == 0) {
    ::execvp(argv[2], argv + 2);
    std::fprintf(stderr, "peak_memory: %s: %s\n", argv[2], std::strerror(errno));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("peak_memory: wait4");
      return 2;
    }
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;

  std::ofstream report(argv[1]);
  report << usage.ru_maxrss << ' ' << std::fixed << std::setprecision(6) << seconds.count() << '\n';
  report.close();
  if (!report) {
    std::fprintf(stderr, "peak_memory: cannot write %s\n", argv[1]);
    return 2;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
