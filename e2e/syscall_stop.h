#pragma once

// Holding a run of the program at an exact point between its read of a list and its write,
// so that a test can change the list there as another program would: the run is traced
// (ptrace) system call by system call until it has read the list, or is about to rewrite it.
// Linux only.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/support.h"

namespace kestrane::e2e {

/// Whether this build can hold a run at a system call; when not, the reason.
bool CanStopAtSystemCalls(std::string* why);

/// Lets a run started with Launch::traced go on until it has opened for reading the file whose
/// path ends in `path_suffix` and read it to its end; it is then held stopped, before its next
/// system call. Gives false when the run ended first (the end is recorded in `run`). Throws
/// when tracing fails.
bool RunUntilFileRead(ProgramRun& run, std::string_view path_suffix);

/// Lets a run started with Launch::traced go on until it is about to write the first byte of
/// the file whose path ends in `path_suffix` in place (its first write at offset 0 through a
/// descriptor opened for writing); it is held stopped before that write. Gives false when the
/// run ended first. Throws when tracing fails.
bool RunUntilRewriteBegins(ProgramRun& run, std::string_view path_suffix);

/// Lets a run started with Launch::traced go on until it is about to write the first byte of a
/// file it opened for writing (a new one, or one rewritten in place) whose path `names_file`
/// accepts; it is held stopped before that write. Gives false when the run ended first. Throws
/// when tracing fails. The run may start through a Launch::wrapper.
bool RunUntilWriteBegins(ProgramRun& run, const std::function<bool(std::string_view)>& names_file);

/// Lets a run started with Launch::traced go on until it is about to lock (flock) a file it
/// opened for writing whose path `names_file` accepts; it is held stopped before that lock.
/// Gives the path the file was opened by, or nothing when the run ended first. Throws when
/// tracing fails. The run may start through a Launch::wrapper.
std::optional<std::string> RunUntilLockBegins(
    ProgramRun& run, const std::function<bool(std::string_view)>& names_file);

/// Traces a run started with Launch::traced to its end (recorded in `run`) and gives the path of
/// every folder it opened (an openat with O_DIRECTORY but not O_PATH: to list it, sweep it or
/// flush it), as the run spelt it, in order. Throws when tracing fails.
std::vector<std::string> FoldersOpenedBy(ProgramRun& run);

/// Lets a held run go on, no longer traced.
void ReleaseHeldRun(ProgramRun& run);

}  // namespace kestrane::e2e
