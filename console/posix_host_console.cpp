#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "console/host_console.h"
#include "console/null_backend.h"
#include "console/plain_backend.h"
#include "console/posix_fd_output.h"
#include "console/posix_keyboard.h"
#include "console/terminal_backend.h"
#include "console/posix_terminal_session.h"

namespace kestrane {
namespace {

constexpr int kInput = 0;
constexpr int kOutput = 1;
constexpr int kErrors = 2;

// Whether the environment variable `name` is set to something.
bool EnvironmentSays(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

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

// Keys are read from a terminal only by the job in its foreground: a job started in the
// background would be stopped by the terminal for changing its modes or reading it.
bool KeysFromTerminal() { return ::isatty(kInput) == 1 && ::tcgetpgrp(kInput) == ::getpgrp(); }

// Whether standard error is the very terminal that standard output is.
bool ErrorsOnTheOutputTerminal() {
  struct stat output;
  struct stat errors;
  return ::isatty(kErrors) == 1 && ::fstat(kOutput, &output) == 0 &&
         ::fstat(kErrors, &errors) == 0 && output.st_rdev == errors.st_rdev;
}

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
  std::unique_ptr<TerminalSession> session;
  if (screen_is_terminal || keys_from_terminal) {
    session = std::make_unique<TerminalSession>(keys_from_terminal ? kInput : -1,
                                                screen_is_terminal ? kOutput : -1);
  }

  std::function<void()> before_key_wait;
  if (screen_is_terminal) {
    TerminalOptions options;
    options.colour = !EnvironmentSays("NO_COLOR");
    options.columns = TerminalColumns(kOutput);
    auto terminal = std::make_unique<TerminalBackend>(kOutput, std::move(options));
    // HostConsole destroys the keyboard before the backend, so this stays valid.
    before_key_wait = [shown = terminal.get()] { shown->ShowPending(); };
    console.backend = std::move(terminal);
  } else if (choice.quiet) {
    console.backend = std::make_unique<NullBackend>();
  } else {
    // Standard output is written as a plain stream.
    console.backend = std::make_unique<PlainBackend>(kOutput);
  }

  if (session && session->raw()) {
    PosixKeyboardOptions options;
    options.before_wait = std::move(before_key_wait);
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
