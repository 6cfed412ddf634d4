#pragma once

// Files with the security a test needs on Windows: private as a run makes its journals, or
// open to everyone as a journal a run must not trust.

#include <windows.h>

#include <filesystem>
#include <string_view>

namespace kestrane::testing {

/// Writes `bytes` as a new file at `path`, with the file attributes `attributes`, that only
/// the running user may open (UserOnlySecurity). Fails the running test when it cannot.
void WritePrivate(const std::filesystem::path& path, std::string_view bytes, DWORD attributes = 0);

/// Sets an access list of its own on the file at `path`: everyone may read, the running user
/// may do everything. Fails the running test when it cannot.
void OpenToEveryone(const std::filesystem::path& path);

}  // namespace kestrane::testing
