#include "e2e/syscall_stop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#ifdef __linux__
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace kestrane::e2e {

#if defined(__linux__) && defined(PTRACE_GET_SYSCALL_INFO) && defined(SYS_openat)

namespace {

[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// The NUL-ended string at `address` in the traced process, read a page at most at a time so
// that no read runs into an unmapped page.
std::string ReadString(pid_t pid, std::uint64_t address) {
  constexpr std::uint64_t kPage = 4096;
  std::string text;
  while (text.size() < 4096) {
    char chunk[kPage];
    const std::uint64_t count = kPage - address % kPage;
    iovec local{chunk, count};
    iovec remote{reinterpret_cast<void*>(address), count};
    const ssize_t got = process_vm_readv(pid, &local, 1, &remote, 1, 0);
    if (got <= 0) break;
    const void* end = std::memchr(chunk, '\0', static_cast<std::size_t>(got));
    if (end != nullptr) {
      text.append(chunk, static_cast<std::size_t>(static_cast<const char*>(end) - chunk));
      break;
    }
    text.append(chunk, static_cast<std::size_t>(got));
    address += static_cast<std::uint64_t>(got);
  }
  return text;
}

// Where the run stands on its way to the moment it is held.
enum class Step { kAwaitOpen, kAwaitOpened, kAwaitClose, kAwaitClosed };

}  // namespace

bool CanStopAtSystemCalls(std::string*) { return true; }

bool RunUntilFileRead(ProgramRun& run, std::string_view path_suffix) {
  const pid_t pid = run.pid();
  int status = 0;
  struct rusage usage {};
  // The first stop is the exec, made under PTRACE_TRACEME.
  if (wait4(pid, &status, 0, &usage) != pid) ThrowErrno("wait4");
  if (!WIFSTOPPED(status)) {
    run.NoteEnded(status, usage);
    return false;
  }
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL;
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) != 0) {
    ThrowErrno("PTRACE_SETOPTIONS");
  }
  Step step = Step::kAwaitOpen;
  std::int64_t fd = -1;
  int pass_on = 0;  // a signal the run received, handed on when it goes on
  for (;;) {
    if (ptrace(PTRACE_SYSCALL, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(pass_on))) !=
        0) {
      ThrowErrno("PTRACE_SYSCALL");
    }
    pass_on = 0;
    if (wait4(pid, &status, 0, &usage) != pid) ThrowErrno("wait4");
    if (WIFEXITED(status) || WIFSIGNALED(status)) {
      run.NoteEnded(status, usage);
      return false;
    }
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(status);
      continue;
    }
    __ptrace_syscall_info info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) {
      ThrowErrno("PTRACE_GET_SYSCALL_INFO");
    }
    const bool entry = info.op == PTRACE_SYSCALL_INFO_ENTRY;
    const bool exit = info.op == PTRACE_SYSCALL_INFO_EXIT;
    switch (step) {
      case Step::kAwaitOpen:
        if (entry && info.entry.nr == SYS_openat && (info.entry.args[2] & O_ACCMODE) == O_RDONLY &&
            ReadString(pid, info.entry.args[1]).ends_with(path_suffix)) {
          step = Step::kAwaitOpened;
        }
        break;
      case Step::kAwaitOpened:
        if (exit) {
          fd = info.exit.rval;
          step = info.exit.is_error ? Step::kAwaitOpen : Step::kAwaitClose;
        }
        break;
      case Step::kAwaitClose:
        if (entry && info.entry.nr == SYS_close &&
            static_cast<std::int64_t>(info.entry.args[0]) == fd) {
          step = Step::kAwaitClosed;
        }
        break;
      case Step::kAwaitClosed:
        if (exit) return true;
        break;
    }
  }
}

void ReleaseHeldRun(ProgramRun& run) {
  if (ptrace(PTRACE_DETACH, run.pid(), nullptr, nullptr) != 0) ThrowErrno("PTRACE_DETACH");
}

#else

bool CanStopAtSystemCalls(std::string* why) {
  *why = "holding a run at a system call needs Linux with PTRACE_GET_SYSCALL_INFO";
  return false;
}

bool RunUntilFileRead(ProgramRun&, std::string_view) {
  throw std::runtime_error("no system call tracing on this host");
}

void ReleaseHeldRun(ProgramRun&) {}

#endif

}  // namespace kestrane::e2e
