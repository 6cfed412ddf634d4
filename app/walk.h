#pragma once

#include <string_view>

#include "console/console.h"
#include "host/file_system.h"

namespace kestrane {

/// Exit statuses of a run, for scripts.
namespace exit_status {
inline constexpr int kDone = 0;         // every list handled (written, or skipped by a key)
inline constexpr int kFailed = 1;       // the run ended on a failure
inline constexpr int kSomeSkipped = 2;  // a list or control line could not be read
}  // namespace exit_status

/// The whole run in the current directory: the banner, then every list that GRENDLIS.CTL names
/// sorted in the direction that `command_tail` asks for, each file's description lines kept
/// with it when `keep_descriptions` is set. Returns the exit status.
int WalkBoard(std::string_view command_tail, Console& console, FileSystem& files,
             bool keep_descriptions = false);

}  // namespace kestrane
