#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "console/environment.h"
#include "console/host_console.h"
#include "console/null_backend.h"
#include "console/plain_backend.h"
#include "console/windows_console_api.h"
#include "console/windows_console_backend.h"
#include "console/windows_console_session.h"
#include "console/windows_keyboard.h"

namespace kestrane {
namespace {

// Writes all of `bytes` to `file` (a file or a pipe); false when they could not all be written
// (a closed pipe, a full disk).
bool WriteAllToHandle(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const auto count = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), count, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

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
  // Whatever the standard handles are, Ctrl-Break is dropped and an in-place rewrite finishes
  // before a closing console ends the process.
  console.session = std::make_unique<WindowsConsoleSession>();
  if (screen_is_console) {
    WindowsConsoleOptions options;
    options.colour = !EnvironmentSays("NO_COLOR");
    console.backend = std::make_unique<WindowsConsoleBackend>(
        std::make_unique<RealConsoleScreen>(output), std::move(options));
  } else if (choice.quiet) {
    console.backend = std::make_unique<NullBackend>();
  } else {
    // Written as bytes, not through the C library, whose text mode would add a CR of its own.
    console.backend = std::make_unique<PlainBackend>(
        [output](std::string_view bytes) { return WriteAllToHandle(output, bytes); }, "\r\n");
  }
  if (keys_from_console) {
    console.keyboard = std::make_unique<WindowsKeyboard>(std::make_unique<RealConsoleInput>(input));
  } else if (screen_is_console) {
    // Someone watches the screen, though no key can reach the program: the pause stays.
    console.keyboard = std::make_unique<PauseOnlyKeyboard>();
  } else {
    console.keyboard = std::make_unique<NoKeyboard>();
  }
  return console;
}

}  // namespace kestrane
