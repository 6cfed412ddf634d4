#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace kestrane {

/// Prepares the process before anything else runs: standard input, output and error that are
/// closed are opened on the null device, so no file the program opens takes their place; the
/// signals for a closed pipe and an exceeded file-size limit are ignored, so both come back as
/// failed writes that the program handles.
void PrepareHostProcess();

/// Makes the host folder `folder` the current directory. Returns the system's words for why it
/// cannot be entered (it is missing, a file, or not searchable), or nothing when it was entered.
std::optional<std::string> EnterFolder(const std::string& folder);

/// Returns how many processors the process may run on (its affinity), at least 1.
unsigned UsableProcessors();

/// Starts a thread that runs `work` and never receives a signal: signals, including those a
/// write holds back, always reach the main thread. Throws std::system_error when no thread
/// can be started.
std::thread StartSignalFreeThread(std::function<void()> work);

}  // namespace kestrane
