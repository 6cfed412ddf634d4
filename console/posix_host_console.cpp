#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "console/environment.h"
#include "console/host_console.h"
#include "console/null_backend.h"
#include "console/owed_at_signal_end.h"
#include "console/plain_backend.h"
#include "console/posix_fd_output.h"
#include "console/posix_keyboard.h"
#include "console/posix_signal_end.h"
#include "console/terminal_backend.h"
#include "console/terminal_sequences.h"
#include "console/posix_terminal_session.h"

namespace kestrane {
namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr int kErrors = 2;

// A terminal takes control sequences unless TERM says it cannot (unset, or "dumb").
bool ScreenIsTerminal() {
  if (::isatty(kOutput) != 1 || !EnvironmentSays("TERM")) return false;
  return std::string_view(std::getenv("TERM")) != "dumb";
}

// The columns the terminal on descriptor `fd` shows, at most 80; 80 when its width cannot be
// read.
int TerminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return std::min(static_cast<int>(size.ws_col), kScreenColumns);
  }
  return kScreenColumns;
}

// Keys are read only from the terminal that controls the process: its job control says when
// they are the program's (a job in the background would be stopped for reading it).
bool KeysFromTerminal() { return ::isatty(kInput) == 1 && ::tcgetpgrp(kInput) >= 0; }

using OwedPlainOutput = kestrane::OwedPlainOutput<int, WriteWithoutBlocking>;
using OwedHeldLines = kestrane::OwedHeldLines<int, WriteWithoutBlocking>;

// What the console changed in the process: the terminal taken, and what is promised to an end
// by a signal after the terminal is given back, in this order: the plain output's row, the
// lines held back from standard error. The later parts go first.
class PosixConsoleSession : public ConsoleSession {
 public:
  std::unique_ptr<TerminalSession> terminal;
  std::optional<OwedPlainOutput> owed_output;
  std::optional<SignalEndRegistration> owed_output_at_signal_end;
  std::optional<OwedHeldLines> owed_errors;
  std::optional<SignalEndRegistration> owed_errors_at_signal_end;
};

// Whether standard error is the very terminal that standard output is.
bool ErrorsOnTheOutputTerminal() {
  struct stat output;
  struct stat errors;
  return ::isatty(kErrors) == 1 && ::fstat(kOutput, &output) == 0 &&
         ::fstat(kErrors, &errors) == 0 && output.st_rdev == errors.st_rdev;
}

// Hands bytes for the screen to standard output.
bool WriteToOutput(std::string_view bytes) { return WriteAllToFd(kOutput, bytes); }

PlainLineWriter LineWriterFor(int fd) {
  return [fd](std::string_view line) {
    std::string bytes(line);
    bytes += '\n';
    return WriteAllToFd(fd, bytes);
  };
}

}  // namespace

HostConsole OpenHostConsole(const ConsoleChoice& choice) {
  // A quiet run draws nothing, so nothing of the screen terminal is changed.
  const bool screen_is_terminal = !choice.quiet && ScreenIsTerminal();
  const bool keys_from_terminal = KeysFromTerminal();
  HostConsole console;
  console.output = LineWriterFor(kOutput);
  console.errors = LineWriterFor(kErrors);
  console.errors_on_screen = screen_is_terminal && ErrorsOnTheOutputTerminal();
  auto session = std::make_unique<PosixConsoleSession>();
  if (screen_is_terminal || keys_from_terminal) {
    session->terminal = std::make_unique<TerminalSession>(keys_from_terminal ? kInput : -1,
                                                          screen_is_terminal ? kOutput : -1);
  }
  TerminalSession* const terminal_session = session->terminal.get();

  std::function<void()> before_key_wait;
  // Where the terminal's cursor stands, for lines held back from it.
  const RowStartMark* screen_row_start = nullptr;
  if (screen_is_terminal) {
    TerminalOptions options;
    options.colour = !EnvironmentSays("NO_COLOR");
    options.columns = TerminalColumns(kOutput);
    options.times_given_back = &TerminalSession::TimesGivenBack;
    auto terminal = std::make_unique<TerminalBackend>(WriteToOutput, std::move(options));
    // HostConsole destroys the keyboard before the backend, so this stays valid.
    before_key_wait = [shown = terminal.get()] { shown->ShowPending(); };
    screen_row_start = &terminal->row_start();
    console.backend = std::move(terminal);
  } else if (choice.quiet) {
    console.backend = std::make_unique<NullBackend>();
  } else {
    // Standard output is written as a plain stream; the row it is on is not lost at an end by
    // a signal. HostConsole destroys the session before the backend.
    auto plain = std::make_unique<PlainBackend>(std::make_unique<FdSink>(kOutput));
    session->owed_output.emplace(kOutput, *plain);
    session->owed_output_at_signal_end.emplace(*session->owed_output);
    console.backend = std::move(plain);
  }

  if (console.errors_on_screen) {
    // A row in progress there is ended first, as a finished row ends. HostConsole destroys the
    // session before the backend.
    session->owed_errors.emplace(kErrors, *screen_row_start, kRowEnd);
    session->owed_errors_at_signal_end.emplace(*session->owed_errors);
    console.errors_held_for_signal_end = &session->owed_errors->lines();
  }

  if (terminal_session != nullptr && terminal_session->has_keys()) {
    PosixKeyboardOptions options;
    options.before_wait = std::move(before_key_wait);
    // Asked only while the run polls keys, long before the session goes.
    options.keys_ready = [terminal_session] { return terminal_session->KeysReady(); };
    console.keyboard = std::make_unique<PosixKeyboard>(kInput, std::move(options));
  } else if (screen_is_terminal) {
    // Someone watches the screen, though no key can reach the program: the pause stays.
    console.keyboard = std::make_unique<PauseOnlyKeyboard>();
  } else {
    console.keyboard = std::make_unique<NoKeyboard>();
  }
  console.session = std::move(session);
  return console;
}

}  // namespace kestrane
