#pragma once

#include "console/host_console.h"
#include "console/posix_signal_end.h"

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
///
/// Under job control the terminal is the program's only while its process group is the
/// terminal's foreground group. SIGTSTP gives the terminal back as at the end of a run, then
/// stops the process; at SIGCONT in the foreground raw mode and the hidden cursor come back.
/// Continued in the background, the program leaves the terminal's modes alone and takes them
/// when it is in the foreground again (KeysReady finds that out). A terminal that is not the
/// controlling terminal counts as always in the foreground. While the safe write holds
/// SIGTSTP back, the stop waits for the write to be done.
class TerminalSession : public ConsoleSession, private SignalEndTask {
 public:
  /// Takes the terminal open on `input_fd` (-1: no input terminal; a descriptor that is no
  /// terminal gets no raw mode) into raw mode when the process is in its foreground, and
  /// arranges that an ending signal writes the cursor-show and reset sequence to `screen_fd`
  /// (-1: not a terminal screen), whose cursor the screen backend hides. Throws
  /// std::logic_error when another session exists.
  TerminalSession(int input_fd, int screen_fd);

  TerminalSession(const TerminalSession&) = delete;
  TerminalSession& operator=(const TerminalSession&) = delete;

  /// Restores the input terminal's modes (when in its foreground), then the signal handlers
  /// found.
  ~TerminalSession() override;

  /// True when the input terminal is in raw mode now, so its keys can be read one by one.
  bool raw() const;

  /// True when keys can come from the input terminal at all: it is a terminal and took raw
  /// mode when it was last asked to.
  bool has_keys() const;

  /// True when the input terminal's keys are the program's now: it is in raw mode, having
  /// been taken again just now if the process has come back to the foreground since it was
  /// continued in the background. Costs no system call while the terminal is held.
  bool KeysReady();

  /// How many times the terminal was given back for a stop (or found changed by a continue)
  /// so far: what it shows since then is not what the screen backend drew.
  static unsigned TimesGivenBack();

 private:
  /// Restores the modes, shows the cursor and resets the attributes.
  void RunAtSignalEnd() noexcept override;

  SignalEndRegistration registration_{*this};
};

}  // namespace kestrane
