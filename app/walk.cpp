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
#include "host/text_reader.h"

namespace kestrane {

namespace {

/// The state the walk shares with the failure trap.
struct Walk {
  explicit Walk(Console& console) : console(console) {}

  Console& console;
  Stage stage = Stage::kBanner;
  std::string directory;
  bool skipped_unreadable = false;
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
  } catch (const std::bad_alloc&) {
    number = FailureNumber::kOutOfMemory;
  } catch (const std::length_error&) {
    // A container asked to hold more than memory can address: memory has run out as well.
    number = FailureNumber::kOutOfMemory;
  }
  if (ReportFailure(walk.console, walk.stage, number, walk.directory) == AfterFailure::kEndRun) {
    return false;
  }
  // An empty list has nothing to sort, so skipping it is no loss worth a status.
  const bool empty_list = number == FailureNumber::kInputPastEndOfFile;
  if (!empty_list) walk.skipped_unreadable = true;
  return true;
}

}  // namespace

int WalkBoard(std::string_view command_tail, Console& console, FileSystem& files,
             bool keep_descriptions) {
  Walk walk(console);
  std::optional<LoadedFile> control_file;
  std::optional<TextReader> control;
  SortSettings settings;
  settings.keep_descriptions = keep_descriptions;

  const bool started = Trapped(walk, [&] {
    ShowBanner(console);
    walk.stage = Stage::kControlFile;
    control_file = files.Read("GRENDLIS.CTL");
    control.emplace(control_file->contents());
    settings.direction = DirectionFromTail(command_tail);
  });
  if (!started) return exit_status::kFailed;

  // The first control line is read without testing for the end, so an empty control file is a
  // failure; after that the end test comes first, also after a list that could not be read.
  for (bool first = true;; first = false) {
    bool stop = false;
    const bool go_on = Trapped(walk, [&] {
      if (!first && control->AtEnd()) {
        stop = true;
        return;
      }
      const std::optional<std::string_view> directory = DirectoryOfControlLine(control->ReadLine());
      if (!directory) return;
      walk.directory = *directory;
      stop = RunListPass(walk.directory, settings, console, files, walk.stage) ==
             PassResult::kStopAll;
    });
    if (!go_on) return exit_status::kFailed;
    if (stop) break;
  }
  return walk.skipped_unreadable ? exit_status::kSomeSkipped : exit_status::kDone;
}

}  // namespace kestrane
