#include "console/windows_console_session.h"

#include <cstdlib>

#include "console/windows_console_modes.h"
#include "console/windows_signal_end.h"

namespace kestrane {
namespace {

// The terminate handler in force before the session; called after the console is given back.
std::terminate_handler terminate_before_session = nullptr;

[[noreturn]] void TerminateAfterGivingBack() {
  RestoreEveryConsoleMode();
  if (terminate_before_session != nullptr) terminate_before_session();
  std::abort();
}

void GiveBackAtExit() { RestoreEveryConsoleMode(); }

LONG WINAPI GiveBackOnCrash(EXCEPTION_POINTERS*) {
  RestoreEveryConsoleMode();
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

BOOL WINAPI HandleConsoleControl(DWORD event) {
  if (event == CTRL_BREAK_EVENT) return TRUE;
  RestoreEveryConsoleMode();
  // Then what the run still owes its streams (a log's row in progress, the lines held back),
  // as an end by a signal writes it on POSIX.
  RunSignalEndTasks();
  return FALSE;
}

WindowsConsoleSession::WindowsConsoleSession()
    : previous_terminate_(std::set_terminate(TerminateAfterGivingBack)),
      previous_filter_(SetUnhandledExceptionFilter(GiveBackOnCrash)) {
  terminate_before_session = previous_terminate_;
  SetConsoleCtrlHandler(HandleConsoleControl, TRUE);
  // For an exit() from anywhere, which skips the destructors of what main holds.
  static const bool at_exit = std::atexit(GiveBackAtExit) == 0;
  static_cast<void>(at_exit);
}

WindowsConsoleSession::~WindowsConsoleSession() {
  SetConsoleCtrlHandler(HandleConsoleControl, FALSE);
  SetUnhandledExceptionFilter(previous_filter_);
  std::set_terminate(previous_terminate_);
}

}  // namespace kestrane
