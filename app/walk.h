#pragma once

#include <string_view>

#include "app/run_notes.h"
#include "console/console.h"
#include "host/file_system.h"

namespace kestrane {

/// Exit statuses of a run, for scripts.
namespace exit_status {
inline constexpr int kDone = 0;         // every list handled (written, or skipped by a key)
inline constexpr int kFailed = 1;       // the run ended on a failure
inline constexpr int kSomeSkipped = 2;  // a list or control line could not be read
inline constexpr int kWouldChange = 3;  // checking: a list would change
}  // namespace exit_status

/// What a run is asked for.
struct WalkOptions {
  /// The words after the options, read for the sort direction.
  std::string_view command_tail;
  /// Keep each file's description lines with it.
  bool keep_descriptions = false;
  /// Write nothing: tell for each list whether it would change.
  bool check = false;
  /// Compare the letters a to z as A to Z.
  bool ignore_case = false;
};

/// The whole run in the current directory: the banner, then every list that GRENDLIS.CTL names
/// sorted as `options` ask, written back or, when checking, compared with what writing would
/// give. What a quiet or verbose run prints goes to `notes`. Returns the exit status.
int WalkBoard(const WalkOptions& options, Console& console, FileSystem& files, RunNotes& notes);

/// A run sorted in the direction that `command_tail` asks for, each file's description lines
/// kept with it when `keep_descriptions` is set, with no notes.
int WalkBoard(std::string_view command_tail, Console& console, FileSystem& files,
              bool keep_descriptions = false);

}  // namespace kestrane
