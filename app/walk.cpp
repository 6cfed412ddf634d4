#include "app/walk.h"

#include <new>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/banner.h"
#include "app/board_paths.h"
#include "app/command_tail.h"
#include "app/failure_report.h"
#include "app/list_pass.h"
#include "app/stage.h"
#include "host/failure.h"
#include "host/host_process.h"
#include "host/text_reader.h"

namespace kestrane {

namespace {

constexpr std::string_view kControlFileName = "GRENDLIS.CTL";

/// The state the walk shares with the failure trap.
struct Walk {
  Walk(Console& console, RunNotes& notes) : console(console), notes(notes) {}

  Console& console;
  RunNotes& notes;
  Stage stage = Stage::kBanner;
  std::string directory;
  bool skipped_unreadable = false;
  bool would_change = false;
};

/// Runs `step`; a failure inside it is reported by the stage in force. Returns false when the
/// run must end.
template <class Step>
bool Trapped(Walk& walk, Step&& step) {
  FailureNumber number;
  try {
    step();
    return true;
  } catch (const Failure& failure) {
    number = failure.number();
    walk.notes.Reason(failure.path(), failure.reason());
  } catch (const std::bad_alloc&) {
    number = FailureNumber::kOutOfMemory;
    walk.notes.Reason("", "out of memory");
  } catch (const std::length_error&) {
    // A container asked to hold more than memory can address: memory has run out as well.
    number = FailureNumber::kOutOfMemory;
    walk.notes.Reason("", "out of memory");
  }
  if (ReportFailure(walk.console, walk.notes, walk.stage, number, walk.directory) ==
      AfterFailure::kEndRun) {
    return false;
  }
  // An empty list has nothing to sort, so skipping it is no loss worth a status.
  const bool empty_list = number == FailureNumber::kInputPastEndOfFile;
  if (!empty_list) walk.skipped_unreadable = true;
  return true;
}

/// The control file and the reader of its lines.
struct ControlFile {
  std::optional<LoadedFile> file;
  std::optional<TextReader> lines;
};

/// What the walk does after a control line.
enum class Next { kNextLine, kDone, kEndRun };

/// Takes the next control line and sorts the list it names. With `test_end` false the line is
/// read without testing for the end first, so that an empty control file is a failure.
Next ControlLineStep(Walk& walk, ControlFile& control, bool test_end, const PassSettings& settings,
                     FileSystem& files) {
  Next next = Next::kNextLine;
  const bool go_on = Trapped(walk, [&] {
    if (test_end && control.lines->AtEnd()) {
      next = Next::kDone;
      return;
    }
    std::string_view line;
    try {
      line = control.lines->ReadLine();
    } catch (Failure& failure) {
      failure.SetPathIfNone(control.file->host_path);
      throw;
    }
    const std::optional<std::string_view> directory = DirectoryOfControlLine(line);
    if (!directory) return;
    walk.directory = *directory;
    const PassResult result =
        RunListPass(walk.directory, settings, walk.console, files, walk.stage, walk.notes);
    if (result == PassResult::kWouldChange) walk.would_change = true;
    if (result == PassResult::kStopAll) next = Next::kDone;
  });
  return go_on ? next : Next::kEndRun;
}

}  // namespace

int WalkBoard(const WalkOptions& options, Console& console, FileSystem& files, RunNotes& notes) {
  Walk walk(console, notes);
  ControlFile control;
  PassSettings settings;
  settings.sort.keep_descriptions = options.keep_descriptions;
  settings.check = options.check;
  SortThreads threads;
  threads.count = UsableProcessors();
  threads.start = StartSignalFreeThread;
  settings.sort.threads = &threads;
  if (options.ignore_case) settings.sort.order = LineOrder::kIgnoreCase;

  const bool started = Trapped(walk, [&] {
    ShowBanner(console);
    walk.stage = Stage::kControlFile;
    try {
      control.file = files.Read(kControlFileName);
      control.lines.emplace(control.file->contents());
    } catch (Failure& failure) {
      failure.SetPathIfNone(files.HostPathOf(kControlFileName));
      throw;
    }
    settings.sort.direction = DirectionFromTail(options.command_tail);
  });
  if (!started) return exit_status::kFailed;

  // The first control line is read without testing for the end; after that the end test comes
  // first, also after a list that could not be read.
  Next next = ControlLineStep(walk, control, false, settings, files);
  while (next == Next::kNextLine) next = ControlLineStep(walk, control, true, settings, files);
  if (next == Next::kEndRun) return exit_status::kFailed;
  if (walk.would_change) return exit_status::kWouldChange;
  return walk.skipped_unreadable ? exit_status::kSomeSkipped : exit_status::kDone;
}

int WalkBoard(std::string_view command_tail, Console& console, FileSystem& files,
              bool keep_descriptions) {
  WalkOptions options;
  options.command_tail = command_tail;
  options.keep_descriptions = keep_descriptions;
  NoNotes notes;
  return WalkBoard(options, console, files, notes);
}

}  // namespace kestrane
