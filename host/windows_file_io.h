#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane {

/// The most bytes one ReadFile or WriteFile is asked for: they take a 32-bit count, and blocks
/// are kept well below it.
inline constexpr std::size_t kMostAtOnce = std::size_t{1} << 30;

/// Writes all of `block` to `file` at `offset`, which moves past it. Throws Failure (naming
/// `path`).
void WriteAt(HANDLE file, std::string_view block, std::uint64_t& offset, const std::wstring& path);

/// Flushes a file's data to the disk; a file system that cannot flush is no reason to fail.
/// Throws Failure (naming `path`) for any other refusal.
void FlushFile(HANDLE file, const std::wstring& path);

/// Sets the file's length; false (GetLastError telling why) when refused.
bool SetLength(HANDLE file, std::uint64_t size);

/// The file's bytes from its start to its end, read at offsets; the file pointer is left at the
/// start. Throws Failure (naming `path`).
std::string ReadAllFromStart(HANDLE file, const std::wstring& path);

}  // namespace kestrane
