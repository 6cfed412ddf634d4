#pragma once

#include <memory>

#include "console/keyboard.h"
#include "console/screen_backend.h"

namespace kestrane {

/// The screen backend and keyboard for this process's standard output and input.
struct HostConsole {
  std::unique_ptr<ScreenBackend> backend;
  std::unique_ptr<Keyboard> keyboard;
};

/// Chooses by what standard output and input are: a terminal (or console) gets the live
/// backend and keyboard; anything else the plain backend, and no keys.
HostConsole OpenHostConsole();

}  // namespace kestrane
