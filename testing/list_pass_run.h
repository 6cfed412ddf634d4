#pragma once

// One list pass over a list held in memory, as the unit tests and the fuzz targets run it.

#include <optional>

#include "app/list_pass.h"
#include "app/stage.h"
#include "host/failure.h"
#include "testing/memory_file_system.h"

namespace kestrane::testing {

/// The board path of the list that PassOver reads.
inline constexpr const char* kPassListPath = "AREA\\FILES.BBS";

/// How one list pass ended.
struct PassEnding {
  /// What the pass gave; nothing when it threw a Failure.
  std::optional<PassResult> result;
  /// The number of the Failure it threw, when it threw one.
  std::optional<FailureNumber> failure;
  /// The stage the pass left the run in.
  Stage stage = Stage::kControlFile;
};

/// One pass over the list kPassListPath in `files`, with no key pressed and no notes kept:
/// writing it, or with `check`, only telling whether writing would change it.
PassEnding PassOver(MemoryFileSystem& files, const SortSettings& sort, bool check);

}  // namespace kestrane::testing
