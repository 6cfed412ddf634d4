#pragma once

#include <memory>

#include "console/keyboard.h"
#include "console/screen_backend.h"

namespace kestrane {

/// What the host changed to run the console (a terminal's modes, signal handlers); destroying
/// it changes that back.
class ConsoleSession {
 public:
  virtual ~ConsoleSession() = default;
};

/// The screen backend and keyboard for this process's standard output and input.
struct HostConsole {
  std::unique_ptr<ScreenBackend> backend;
  std::unique_ptr<Keyboard> keyboard;
  /// Gives the terminal back as it was when the console goes; empty when nothing was changed.
  std::unique_ptr<ConsoleSession> session = nullptr;
};

/// Chooses by what standard output and input are: a terminal (or console) gets the live
/// backend and keyboard; anything else the plain backend, and no keys.
HostConsole OpenHostConsole();

}  // namespace kestrane
