#pragma once

#include <string_view>

#include "app/run_notes.h"
#include "app/stage.h"
#include "console/console.h"
#include "host/file_system.h"
#include "sort/line_sort.h"

namespace kestrane {

/// How a list pass ended.
enum class PassResult {
  kWritten,      // sorted and written back
  kInOrder,      // checked: writing it would change no byte
  kWouldChange,  // checked: writing it would change it
  kSkipped,      // Enter: the list was left as it was
  kStopAll,      // Escape: the list was left as it was and the run ends
};

/// How the lines of a list are sorted.
struct SortSettings {
  Direction direction = Direction::kAscending;
  /// Sort each file line together with the description lines below it.
  bool keep_descriptions = false;
  /// The threads a large run may be sorted on; none: the main thread only.
  const SortThreads* threads = nullptr;
  /// The order lines compare in.
  LineOrder order = LineOrder::kBytes;
};

/// What a list pass does with a list.
struct PassSettings {
  SortSettings sort;
  /// Write nothing: tell whether writing the sorted list would change it.
  bool check = false;
};

/// Sorts one area's list: loads DIRECTORY\FILES.BBS, shows the progress row with its running
/// counter while every group of entry lines is sorted, and writes the list back unless a key
/// stopped it. With `check`, nothing is written: the row tells whether writing would change the
/// list, and a list that would change is also a note. A list stopped by a key is a note too.
/// Moves `stage` to reading and then writing; a failure is thrown as Failure.
PassResult RunListPass(std::string_view directory, const PassSettings& settings,
                       Console& console, FileSystem& files, Stage& stage, RunNotes& notes);

}  // namespace kestrane
