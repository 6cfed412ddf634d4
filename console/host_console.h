#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "console/held_back_lines.h"
#include "console/keyboard.h"
#include "console/screen_backend.h"

namespace kestrane {

/// What the host changed to run the console (a terminal's modes, signal handlers); destroying
/// it changes that back.
class ConsoleSession {
 public:
  virtual ~ConsoleSession() = default;
};

/// Writes one line of UTF-8 text, adding the host's line end, to a standard stream as plain
/// text (on a console, through its own text interface); false when it could not all be written.
using PlainLineWriter = std::function<bool(std::string_view utf8_line)>;

/// The screen backend and keyboard for this process's standard output and input.
struct HostConsole {
  std::unique_ptr<ScreenBackend> backend;
  std::unique_ptr<Keyboard> keyboard;
  /// Gives the terminal back as it was when the console goes; empty when nothing was changed.
  std::unique_ptr<ConsoleSession> session = nullptr;
  /// Plain lines on standard output, beside the screen.
  PlainLineWriter output = nullptr;
  /// Plain lines on standard error.
  PlainLineWriter errors = nullptr;
  /// True when standard error is the terminal (or console) the screen is drawn on, so that a
  /// line written there would break the screen.
  bool errors_on_screen = false;
  /// Where lines held back from standard error are kept as well, so that an end by a signal
  /// still writes them (after the terminal is given back); null where nothing would.
  HeldBackLines* errors_held_for_signal_end = nullptr;
};

/// How the console is to be opened.
struct ConsoleChoice {
  /// No screen at all, only plain lines: the backend shows nothing and sends nothing to a
  /// terminal, while keys are still read from one.
  bool quiet = false;
};

/// Chooses by what standard output and input are: a terminal (or console) gets the live
/// backend and keyboard; anything else the plain backend, and no keys.
HostConsole OpenHostConsole(const ConsoleChoice& choice = {});

}  // namespace kestrane
