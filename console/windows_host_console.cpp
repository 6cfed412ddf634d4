#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "console/host_console.h"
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

// Whether the environment variable `name` is set to something.
bool EnvironmentSays(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace

HostConsole OpenHostConsole() {
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const bool screen_is_console = IsConsole(output);
  const bool keys_from_console = IsConsole(input);
  HostConsole console;
  // Whatever the standard handles are, Ctrl-Break is dropped and an in-place rewrite finishes
  // before a closing console ends the process.
  console.session = std::make_unique<WindowsConsoleSession>();
  if (screen_is_console) {
    WindowsConsoleOptions options;
    options.colour = !EnvironmentSays("NO_COLOR");
    console.backend = std::make_unique<WindowsConsoleBackend>(
        std::make_unique<RealConsoleScreen>(output), std::move(options));
  } else {
    // Written as bytes, not through the C library, whose text mode would add a CR of its own.
    console.backend = std::make_unique<PlainBackend>(
        [output](std::string_view bytes) { return WriteAllToHandle(output, bytes); }, "\r\n");
  }
  if (keys_from_console) {
    console.keyboard = std::make_unique<WindowsKeyboard>(std::make_unique<RealConsoleInput>(input));
  } else if (screen_is_console) {
    // Someone watches the screen, though no key can reach the program: the pause stays.
    console.keyboard = std::make_unique<SleepingKeyboard>();
  } else {
    console.keyboard = std::make_unique<NoKeyboard>();
  }
  return console;
}

}  // namespace kestrane
