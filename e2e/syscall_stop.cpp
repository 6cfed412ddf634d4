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
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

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

// What a traced run is stopped at: the entry of a system call or its exit.
using SyscallInfo = __ptrace_syscall_info;

// Traces the run system call by system call until `hold` says to hold it there (it is then
// stopped, before the call at an entry, after it at an exit); false when the run ended first.
bool TraceUntil(ProgramRun& run, const std::function<bool(const SyscallInfo&)>& hold) {
  const pid_t pid = run.pid();
  int status = 0;
  struct rusage usage {};
  // The first stop is the exec, made under PTRACE_TRACEME.
  if (wait4(pid, &status, 0, &usage) != pid) ThrowErrno("wait4");
  if (!WIFSTOPPED(status)) {
    run.NoteEnded(status, usage);
    return false;
  }
  // An exec of a wrapper's stops as an event, not as a SIGTRAP that would end the run.
  const long options = PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL | PTRACE_O_TRACEEXEC;
  if (ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(options)) != 0) {
    ThrowErrno("PTRACE_SETOPTIONS");
  }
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
    if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) continue;
    if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
      pass_on = WSTOPSIG(status);
      continue;
    }
    SyscallInfo info{};
    if (ptrace(PTRACE_GET_SYSCALL_INFO, pid, reinterpret_cast<void*>(sizeof info), &info) <= 0) {
      ThrowErrno("PTRACE_GET_SYSCALL_INFO");
    }
    if (hold(info)) return true;
  }
}

// Follows the opening of a file whose path a test accepts, with a given access.
class OpenWatch {
 public:
  OpenWatch(pid_t pid, std::function<bool(std::string_view)> names_file, bool for_writing)
      : pid_(pid), names_file_(std::move(names_file)), for_writing_(for_writing) {}
  OpenWatch(pid_t pid, std::string_view path_suffix, bool for_writing)
      : OpenWatch(
            pid,
            [suffix = std::string(path_suffix)](std::string_view path) {
              return path.ends_with(suffix);
            },
            for_writing) {}

  // Follows one stop; true while the file is open, its descriptor in fd().
  bool Follow(const SyscallInfo& info) {
    if (awaiting_result_ && info.op == PTRACE_SYSCALL_INFO_EXIT) {
      awaiting_result_ = false;
      if (!info.exit.is_error) fd_ = info.exit.rval;
    } else if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_openat &&
               ((info.entry.args[2] & O_ACCMODE) != O_RDONLY) == for_writing_) {
      std::string path = ReadString(pid_, info.entry.args[1]);
      if (names_file_(path)) {
        awaiting_result_ = true;
        path_ = std::move(path);
      }
    }
    return fd_ >= 0;
  }

  std::int64_t fd() const { return fd_; }
  // The path the file was opened by, as the run spelt it.
  const std::string& path() const { return path_; }

 private:
  pid_t pid_;
  std::function<bool(std::string_view)> names_file_;
  bool for_writing_;
  bool awaiting_result_ = false;
  std::int64_t fd_ = -1;
  std::string path_;
};

}  // namespace

bool CanStopAtSystemCalls(std::string*) { return true; }

bool RunUntilFileRead(ProgramRun& run, std::string_view path_suffix) {
  OpenWatch open(run.pid(), path_suffix, false);
  bool reading = false;
  return TraceUntil(run, [&](const SyscallInfo& info) {
    if (!open.Follow(info)) return false;
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY) {
      reading =
          info.entry.nr == SYS_read && static_cast<std::int64_t>(info.entry.args[0]) == open.fd();
      return false;
    }
    // A read that found the end: the file was read whole.
    return reading && info.op == PTRACE_SYSCALL_INFO_EXIT && !info.exit.is_error &&
           info.exit.rval == 0;
  });
}

bool RunUntilRewriteBegins(ProgramRun& run, std::string_view path_suffix) {
  return RunUntilWriteBegins(run,
                             [&](std::string_view path) { return path.ends_with(path_suffix); });
}

bool RunUntilWriteBegins(ProgramRun& run, const std::function<bool(std::string_view)>& names_file) {
  OpenWatch open(run.pid(), names_file, true);
  return TraceUntil(run, [&](const SyscallInfo& info) {
    return open.Follow(info) && info.op == PTRACE_SYSCALL_INFO_ENTRY &&
           info.entry.nr == SYS_pwrite64 &&
           static_cast<std::int64_t>(info.entry.args[0]) == open.fd() && info.entry.args[3] == 0;
  });
}

std::optional<std::string> RunUntilLockBegins(
    ProgramRun& run, const std::function<bool(std::string_view)>& names_file) {
  OpenWatch open(run.pid(), names_file, true);
  const bool held = TraceUntil(run, [&](const SyscallInfo& info) {
    return open.Follow(info) && info.op == PTRACE_SYSCALL_INFO_ENTRY &&
           info.entry.nr == SYS_flock && static_cast<std::int64_t>(info.entry.args[0]) == open.fd();
  });
  if (!held) return std::nullopt;
  return open.path();
}

std::vector<std::string> FoldersOpenedBy(ProgramRun& run) {
  std::vector<std::string> folders;
  TraceUntil(run, [&](const SyscallInfo& info) {
    if (info.op == PTRACE_SYSCALL_INFO_ENTRY && info.entry.nr == SYS_openat &&
        (info.entry.args[2] & O_DIRECTORY) != 0 && (info.entry.args[2] & O_PATH) == 0) {
      folders.push_back(ReadString(run.pid(), info.entry.args[1]));
    }
    return false;
  });
  return folders;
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

bool RunUntilRewriteBegins(ProgramRun&, std::string_view) {
  throw std::runtime_error("no system call tracing on this host");
}

bool RunUntilWriteBegins(ProgramRun&, const std::function<bool(std::string_view)>&) {
  throw std::runtime_error("no system call tracing on this host");
}

std::optional<std::string> RunUntilLockBegins(ProgramRun&,
                                              const std::function<bool(std::string_view)>&) {
  throw std::runtime_error("no system call tracing on this host");
}

std::vector<std::string> FoldersOpenedBy(ProgramRun&) {
  throw std::runtime_error("no system call tracing on this host");
}

void ReleaseHeldRun(ProgramRun&) {}

#endif

}  // namespace kestrane::e2e
