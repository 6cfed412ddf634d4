#include <windows.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "console/environment.h"
#include "console/host_console.h"
#include "console/null_backend.h"
#include "console/owed_at_signal_end.h"
#include "console/plain_backend.h"
#include "console/windows_console_api.h"
#include "console/windows_console_backend.h"
#include "console/windows_console_session.h"
#include "console/windows_handle_output.h"
#include "console/windows_keyboard.h"
#include "console/windows_signal_end.h"

namespace kestrane {
namespace {

// Plain lines on `file`: on a console through its Unicode interface, so that every glyph shows
// whatever its code page; elsewhere as UTF-8 bytes, with CR LF line ends.
PlainLineWriter LineWriterFor(HANDLE file) {
  if (!IsConsole(file)) {
    return [file](std::string_view line) {
      std::string bytes(line);
      bytes += "\r\n";
      return WriteAllToHandle(file, bytes);
    };
  }
  return [file](std::string_view line) {
    std::wstring text;
    if (!line.empty()) {
      const int size = static_cast<int>(line.size());
      const int wide = MultiByteToWideChar(CP_UTF8, 0, line.data(), size, nullptr, 0);
      text.resize(static_cast<std::size_t>(wide));
      MultiByteToWideChar(CP_UTF8, 0, line.data(), size, text.data(), wide);
    }
    text += L"\r\n";
    const StandardStreamWrite writing;
    const wchar_t* next = text.data();
    auto left = static_cast<DWORD>(text.size());
    while (left > 0) {
      DWORD written = 0;
      if (!WriteConsoleW(file, next, left, &written, nullptr) || written == 0) return false;
      next += written;
      left -= written;
    }
    return true;
  };
}

using OwedPlainOutput = kestrane::OwedPlainOutput<HANDLE, WriteWithoutBlocking>;
using OwedHeldLines = kestrane::OwedHeldLines<HANDLE, WriteWithoutBlocking>;

// What the console changed in the process: the control handler and the other ends' handlers,
// which give the console's modes back, and what is promised to an end by a console event after
// that, in this order: the plain output's row, the lines held back from standard error. The
// later parts go first.
class WindowsHostSession final : public ConsoleSession {
 public:
  WindowsConsoleSession console;
  std::optional<OwedPlainOutput> owed_output;
  std::optional<SignalEndRegistration> owed_output_at_end;
  std::optional<OwedHeldLines> owed_errors;
  std::optional<SignalEndRegistration> owed_errors_at_end;
};

}  // namespace

HostConsole OpenHostConsole(const ConsoleChoice& choice) {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE errors = GetStdHandle(STD_ERROR_HANDLE);
  // A quiet run draws nothing, so nothing of the console's screen is changed.
  const bool screen_is_console = !choice.quiet && IsConsole(output);
  const bool keys_from_console = IsConsole(input);
  HostConsole console;
  console.output = LineWriterFor(output);
  console.errors = LineWriterFor(errors);
  console.errors_on_screen = screen_is_console && IsConsole(errors);
  // Whatever the standard handles are, Ctrl-Break is dropped and the console's modes are given
  // back before a closing console ends the process.
  auto session = std::make_unique<WindowsHostSession>();
  // Where the console's cursor stands, for lines held back from it.
  const RowStartMark* screen_row_start = nullptr;
  if (screen_is_console) {
    WindowsConsoleOptions options;
    options.colour = !EnvironmentSays("NO_COLOR");
    auto screen = std::make_unique<WindowsConsoleBackend>(
        std::make_unique<RealConsoleScreen>(output), std::move(options));
    screen_row_start = &screen->row_start();
    console.backend = std::move(screen);
  } else if (choice.quiet) {
    console.backend = std::make_unique<NullBackend>();
  } else {
    // Written as bytes, not through the C library, whose text mode would add a CR of its own.
    // The row it is on is not lost at an end by a console event. HostConsole destroys the
    // session before the backend.
    auto plain = std::make_unique<PlainBackend>(std::make_unique<HandleSink>(output), "\r\n");
    session->owed_output.emplace(output, *plain);
    session->owed_output_at_end.emplace(*session->owed_output);
    console.backend = std::move(plain);
  }
  if (console.errors_on_screen) {
    // A row in progress there is ended first, as a finished row ends (the line end written to
    // a console is CR LF). HostConsole destroys the session before the backend.
    session->owed_errors.emplace(errors, *screen_row_start, "\n");
    session->owed_errors_at_end.emplace(*session->owed_errors);
    console.errors_held_for_signal_end = &session->owed_errors->lines();
  }
  if (keys_from_console) {
    console.keyboard = std::make_unique<WindowsKeyboard>(std::make_unique<RealConsoleInput>(input));
  } else if (screen_is_console) {
    // Someone watches the screen, though no key can reach the program: the pause stays.
    console.keyboard = std::make_unique<PauseOnlyKeyboard>();
  } else {
    console.keyboard = std::make_unique<NoKeyboard>();
  }
  console.session = std::move(session);
  return console;
}

}  // namespace kestrane
