#include "console/windows_signal_end.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>

#include "console/signal_end_task_list.h"
#include "console/windows_console_api.h"

namespace kestrane {
namespace {

// Everything the event's thread needs, in static storage, as it outlives every task.
struct Registry {
  SRWLOCK lock = SRWLOCK_INIT;
  SignalEndTaskList tasks;
  // The run's thread, held still while the tasks run.
  HANDLE run_thread = nullptr;
  bool ended = false;
};

Registry registry;

// The writes to a standard stream under way, plus kEnding once the end has begun.
constexpr long kEnding = 1L << 30;
std::atomic<long> stream_writes{0};

class RegistryHold {
 public:
  RegistryHold() { AcquireSRWLockExclusive(&registry.lock); }
  ~RegistryHold() { ReleaseSRWLockExclusive(&registry.lock); }
  RegistryHold(const RegistryHold&) = delete;
  RegistryHold& operator=(const RegistryHold&) = delete;
};

// The process is ending on another thread: this one goes no further.
[[noreturn]] void StopForGood() {
  for (;;) Sleep(INFINITE);
}

// Stops `thread`; false when it cannot be stopped.
bool HoldStill(HANDLE thread) {
  if (thread == nullptr || GetThreadId(thread) == GetCurrentThreadId()) return false;
  if (SuspendThread(thread) == static_cast<DWORD>(-1)) return false;
  // SuspendThread only asks for the stop; reading the thread's registers waits until it holds.
  alignas(16) CONTEXT context{};
  context.ContextFlags = CONTEXT_INTEGER;
  static_cast<void>(GetThreadContext(thread, &context));
  return true;
}

// Writes what `file` takes of `bytes`, until a write takes nothing.
void WriteWhatIsTaken(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), count, &written, nullptr) || written == 0) return;
    bytes.remove_prefix(written);
  }
}

// A pipe full to the brim takes nothing in its non-waiting mode, where it would otherwise wait
// for its reader.
void WriteToPipeWithoutWaiting(HANDLE pipe, std::string_view bytes) {
  DWORD state = PIPE_WAIT;
  if (!GetNamedPipeHandleStateW(pipe, &state, nullptr, nullptr, nullptr, nullptr, 0)) {
    state = PIPE_WAIT;
  }
  const DWORD read_mode = state & PIPE_READMODE_MESSAGE;
  const bool was_waiting = (state & PIPE_NOWAIT) == 0;
  DWORD no_wait = read_mode | PIPE_NOWAIT;
  // Better nothing written than a wait that keeps the process from ending.
  if (was_waiting && !SetNamedPipeHandleState(pipe, &no_wait, nullptr, nullptr)) return;
  WriteWhatIsTaken(pipe, bytes);
  // The pipe may be shared with other processes (a shell's), which expect it as it was.
  DWORD waiting = read_mode | PIPE_WAIT;
  if (was_waiting) static_cast<void>(SetNamedPipeHandleState(pipe, &waiting, nullptr, nullptr));
}

// Line by line, each converted in a buffer of its own (nothing is allocated), LF as CR LF.
void WriteToConsole(HANDLE console, std::string_view bytes) {
  static std::array<wchar_t, 16 * 1024> wide;
  while (!bytes.empty()) {
    const std::size_t end = std::min(bytes.find('\n'), bytes.size());
    const std::string_view line = bytes.substr(0, end);
    const bool ended = end < bytes.size();
    bytes.remove_prefix(ended ? end + 1 : end);
    int count = 0;
    if (!line.empty()) {
      count = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                  wide.data(), static_cast<int>(wide.size()) - 2);
      // A line too long for the buffer is dropped, as a write that must not wait drops it.
      if (count <= 0) continue;
    }
    if (ended) {
      wide[static_cast<std::size_t>(count++)] = L'\r';
      wide[static_cast<std::size_t>(count++)] = L'\n';
    }
    DWORD written = 0;
    if (count > 0 && !WriteConsoleW(console, wide.data(), static_cast<DWORD>(count), &written,
                                    nullptr)) {
      return;
    }
  }
}

}  // namespace

SignalEndRegistration::SignalEndRegistration(SignalEndTask& task) : task_(task) {
  const RegistryHold hold;
  if (registry.tasks.size() == 0) {
    registry.run_thread =
        OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT | THREAD_QUERY_LIMITED_INFORMATION,
                   FALSE, GetCurrentThreadId());
  }
  registry.tasks.Add(task_);
}

SignalEndRegistration::~SignalEndRegistration() {
  const RegistryHold hold;
  if (!registry.tasks.Remove(task_)) return;
  if (registry.tasks.size() == 0 && registry.run_thread != nullptr) {
    CloseHandle(registry.run_thread);
    registry.run_thread = nullptr;
  }
}

StandardStreamWrite::StandardStreamWrite() {
  if ((stream_writes.fetch_add(1) & kEnding) != 0) StopForGood();
}

StandardStreamWrite::~StandardStreamWrite() {
  if ((stream_writes.fetch_sub(1) & kEnding) != 0) StopForGood();
}

void RunSignalEndTasks() noexcept {
  // Taken before the run's thread is stopped, which then cannot hold it.
  const RegistryHold hold;
  if (registry.tasks.size() == 0 || registry.ended) return;
  registry.ended = true;
  const bool writing = (stream_writes.fetch_or(kEnding) & ~kEnding) != 0;
  if (writing) return;
  // The run is not writing, and will not start to: what it still owes goes out now, read while
  // it holds still. A list it was rewriting is already finished, as the host's handler, which
  // runs before this one, waited for it and keeps a new rewrite from starting. Let go then (a
  // handler after this one might keep the process), the run goes on only up to its next write
  // to a stream, where it stops.
  const bool held = HoldStill(registry.run_thread);
  registry.tasks.RunAll();
  if (held) ResumeThread(registry.run_thread);
}

void WriteWithoutBlocking(HANDLE file, std::string_view bytes) noexcept {
  if (bytes.empty() || file == nullptr || file == INVALID_HANDLE_VALUE) return;
  const DWORD saved_error = GetLastError();
  switch (GetFileType(file)) {
    case FILE_TYPE_DISK:
      // A disk file waits for no reader.
      WriteWhatIsTaken(file, bytes);
      break;
    case FILE_TYPE_PIPE:
      WriteToPipeWithoutWaiting(file, bytes);
      break;
    case FILE_TYPE_CHAR:
      // A console; another device (a serial line) might wait.
      if (IsConsole(file)) WriteToConsole(file, bytes);
      break;
    default:
      break;
  }
  SetLastError(saved_error);
}

}  // namespace kestrane
