#pragma once

#include <windows.h>

#include <exception>

#include "console/host_console.h"

namespace kestrane {

/// What the program sets up on a Windows process for its console, undone when it goes: a
/// control handler, and handlers for the ends that skip destructors (std::terminate, exit(), a
/// crash), which give every console mode back first.
class WindowsConsoleSession : public ConsoleSession {
 public:
  WindowsConsoleSession();
  ~WindowsConsoleSession() override;
  WindowsConsoleSession(const WindowsConsoleSession&) = delete;
  WindowsConsoleSession& operator=(const WindowsConsoleSession&) = delete;

 private:
  std::terminate_handler previous_terminate_;
  LPTOP_LEVEL_EXCEPTION_FILTER previous_filter_;
};

/// The control handler: Ctrl-Break is dropped (returns TRUE). Any other event (the console
/// closed, a logoff or shutdown, or Ctrl-C where it arrives as a signal because the keyboard
/// is not read from the console) gives every console mode back, runs the tasks registered for
/// an end by a console event (RunSignalEndTasks), and returns FALSE, so the process ends as
/// that event ends a process (once the host's handler has let a list being rewritten in place
/// finish).
BOOL WINAPI HandleConsoleControl(DWORD event);

}  // namespace kestrane
