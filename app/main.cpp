#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_line.h"
#include "app/walk.h"
#include "console/console.h"
#include "console/cp437.h"
#include "console/host_console.h"
#include "host/file_system.h"
#include "host/host_process.h"

namespace {

constexpr std::string_view kLicenceLine =
    "Copyright (c) The Kestrane developers; released under the MIT licence";

void WriteOut(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kestrane;
  PrepareHostProcess();

  const std::vector<std::string_view> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  const CommandLine command_line = ParseCommandLine(words);
  if (command_line.help) {
    WriteOut(stdout, UsageText());
    return std::fflush(stdout) == 0 ? exit_status::kDone : exit_status::kFailed;
  }
  if (!command_line.refusal.empty()) {
    WriteOut(stderr, "kestrane: " + command_line.refusal + "\n\n");
    WriteOut(stderr, UsageText());
    return exit_status::kFailed;
  }
  if (command_line.version) {
    WriteOut(stdout, "kestrane " KESTRANE_VERSION "\n" + std::string(kLicenceLine) + "\n");
    return std::fflush(stdout) == 0 ? exit_status::kDone : exit_status::kFailed;
  }
  if (command_line.directory) {
    if (const auto reason = EnterFolder(*command_line.directory)) {
      // The folder's bytes are shown as the screen shows them, so none can act on a terminal.
      WriteOut(stderr, "kestrane: cannot enter " + Cp437ToUtf8(*command_line.directory) + ": " +
                           *reason + "\n");
      return exit_status::kFailed;
    }
  }

  HostConsole host_console = OpenHostConsole();
  Console console(*host_console.backend, *host_console.keyboard);
  const auto files = OpenHostFileSystem();
  try {
    const int status = WalkBoard(command_line.tail, console, *files, command_line.keep_descriptions);
    console.Finish();
    return status;
  } catch (const ScreenLost&) {
    // The screen is gone (a closed pipe, a full disk under a log): nothing more can be shown,
    // and no list is half written, since a list is replaced whole or not at all.
    return exit_status::kFailed;
  } catch (const std::exception&) {
    // Out of memory while reporting a failure, say: the run has failed, and must say so.
    return exit_status::kFailed;
  }
}
