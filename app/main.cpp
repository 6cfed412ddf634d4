#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "app/stream_notes.h"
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

/// The run itself, ending with the screen shown whole; returns the exit status.
int Walk(const kestrane::WalkOptions& options, kestrane::Console& console,
         kestrane::FileSystem& files, kestrane::RunNotes& notes) {
  using namespace kestrane;
  try {
    const int status = WalkBoard(options, console, files, notes);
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

  ConsoleChoice choice;
  choice.quiet = command_line.quiet;
  std::optional<StreamNotes> notes;
  int status = exit_status::kFailed;
  {
    HostConsole host_console = OpenHostConsole(choice);
    StreamNotes::Settings settings;
    settings.quiet = command_line.quiet;
    settings.verbose = command_line.verbose;
    settings.output = host_console.output;
    settings.errors = host_console.errors;
    settings.hold_reasons = host_console.errors_on_screen;
    settings.held_for_signal_end = host_console.errors_held_for_signal_end;
    notes.emplace(std::move(settings));
    Console console(*host_console.backend, *host_console.keyboard);
    // After the console: on Windows, an end by a console event then waits for a list being
    // rewritten before the console writes what the run still owes.
    const auto files = OpenHostFileSystem();
    WalkOptions options;
    options.command_tail = command_line.tail;
    options.keep_descriptions = command_line.keep_descriptions;
    options.check = command_line.check;
    options.ignore_case = command_line.ignore_case;
    status = Walk(options, console, *files, *notes);
  }
  // The terminal has been given back: what was held back from it can follow.
  notes->WriteHeldReasons();
  return status;
}
