// The console control handlers as the program registers them: the console's (its modes given
// back, what the run owes its streams written) when the console opens, then the host's (a list
// being rewritten in place is finished first) with the file system. The system runs the last
// registered first, so the list is finished before the console's end writes anything. The
// event is delivered as the system delivers it, through the control routine on a thread of its
// own, which runs every handler in turn; the case ends its process, so it runs in a child.

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "console/host_console.h"
#include "console/signal_end_task.h"
#include "console/windows_signal_end.h"
#include "host/file_system.h"
#include "host/windows_held_end.h"

namespace kestrane {
namespace {

// The status the child ends with, once every handler of the program's has run.
constexpr int kEnded = 3;

// What the handlers saw, each when it ran.
std::atomic<bool> rewrite_finished{false};
std::atomic<bool> console_end_ran{false};
std::atomic<bool> probe_ran{false};
std::atomic<bool> probe_saw_console_end{false};
std::atomic<bool> probe_saw_rewrite_finished{false};
std::atomic<bool> console_end_saw_probe{false};
std::atomic<bool> console_end_saw_rewrite_finished{false};

// Registered between the console's handler and the host's: in the order the system runs them,
// it tells whether the host's ran before it and the console's after.
BOOL WINAPI Probe(DWORD) {
  probe_saw_console_end = console_end_ran.load();
  probe_saw_rewrite_finished = rewrite_finished.load();
  probe_ran = true;
  return FALSE;
}

// Registered before every handler of the program's, so run after them: ends the child, as the
// system would end it, showing what the handlers saw.
BOOL WINAPI EndAfterTheHandlers(DWORD) {
  const auto yes_no = [](bool seen) { return seen ? "yes" : "no"; };
  const std::string shown =
      std::string("probe ran: ") + yes_no(probe_ran) +
      "; the probe saw the rewrite finished: " + yes_no(probe_saw_rewrite_finished) +
      ", the console's end: " + yes_no(probe_saw_console_end) +
      "; the console's end ran: " + yes_no(console_end_ran) +
      ", saw the rewrite finished: " + yes_no(console_end_saw_rewrite_finished) +
      ", the probe: " + yes_no(console_end_saw_probe);
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  std::fflush(stderr);
  ExitProcess(kEnded);
}

// A task of the console's end, as the row owed to a log is one.
class SeenAtConsoleEnd final : public SignalEndTask {
 public:
  void RunAtSignalEnd() noexcept override {
    console_end_saw_rewrite_finished = rewrite_finished.load();
    console_end_saw_probe = probe_ran.load();
    console_end_ran = true;
  }
};

// The system's control routine, which runs the process's handlers for `event`.
LPTHREAD_START_ROUTINE ControlRoutine() {
  HMODULE module = GetModuleHandleW(L"kernelbase.dll");
  if (module == nullptr) module = GetModuleHandleW(L"kernel32.dll");
  const FARPROC routine = GetProcAddress(module, "CtrlRoutine");
  // Through void (*)(), which converts to any function type without a warning.
  return reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(routine));
}

TEST(WindowsEndOrderDeathTest, AListBeingRewrittenIsFinishedBeforeTheConsolesEnd) {
  EXPECT_EXIT(
      {
        const LPTHREAD_START_ROUTINE routine = ControlRoutine();
        if (routine == nullptr) {
          std::fputs("no control routine", stderr);
          ExitProcess(1);
        }
        SetConsoleCtrlHandler(EndAfterTheHandlers, TRUE);
        ConsoleChoice quiet;
        quiet.quiet = true;
        // As main opens them: the console, then the file system.
        const HostConsole console = OpenHostConsole(quiet);
        SetConsoleCtrlHandler(Probe, TRUE);
        const auto files = OpenHostFileSystem();
        SeenAtConsoleEnd seen;
        const SignalEndRegistration seen_at_end(seen);
        HANDLE event = nullptr;
        {
          // A list being rewritten in place when the console closes.
          const HeldBackEnd rewrite;
          event = CreateThread(nullptr, 0, routine,
                               reinterpret_cast<void*>(static_cast<DWORD_PTR>(CTRL_CLOSE_EVENT)),
                               0, nullptr);
          rewrite_finished = true;
        }
        // The handlers end the process; this thread waits for that.
        if (event != nullptr) WaitForSingleObject(event, INFINITE);
        std::fputs("the handlers kept the process", stderr);
        ExitProcess(1);
      },
      ::testing::ExitedWithCode(kEnded),
      ::testing::Matcher<const std::string&>(
          "probe ran: yes; the probe saw the rewrite finished: yes, the console's end: no; "
          "the console's end ran: yes, saw the rewrite finished: yes, the probe: yes"));
}

}  // namespace
}  // namespace kestrane
