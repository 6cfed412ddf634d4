#pragma once

#include "console/host_console.h"

namespace kestrane {

/// The terminal as the program holds it while it runs, and the promise to give it back.
///
/// On the input terminal it sets raw mode, so that each key arrives at once, unechoed, and
/// Ctrl-C, Ctrl-Z, Ctrl-S and Enter arrive as the bytes 3, 26, 19 and 13. The modes found are
/// restored when the session goes, at a normal end and on the way out of an exception alike,
/// and also when the program calls exit(). A signal that ends the process (SIGTERM, SIGHUP,
/// SIGINT, SIGQUIT, a crash such as SIGSEGV or SIGABRT, and the other ending ones) first
/// restores the modes, shows the cursor and resets the attributes on the screen terminal, and
/// then ends the process as the signal would have. A signal that was ignored at the start stays
/// ignored. Only one session exists at a time.
class TerminalSession : public ConsoleSession {
 public:
  /// Sets raw mode on the terminal open on `input_fd` (-1: no input terminal; a descriptor
  /// that is no terminal gets no raw mode), and arranges that an ending signal writes the
  /// cursor-show and reset sequence to `screen_fd` (-1: not a terminal screen). Throws
  /// std::logic_error when another session exists.
  TerminalSession(int input_fd, int screen_fd);

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// Restores the input terminal's modes, then the signal handlers found.
  ~TerminalSession() override;

  /// True when the input terminal is in raw mode, so its keys can be read one by one.
  bool raw() const { return raw_; }

 private:
  bool raw_ = false;
};

}  // namespace kestrane
