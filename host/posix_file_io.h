#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kestrane {

/// Writes all of `bytes` to the open file `fd` at `offset`; throws Failure (naming `path`).
void WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset, const std::string& path);

/// The bytes of the open file `fd` from `offset` to its end; throws Failure (naming `path`).
std::string ReadToEnd(int fd, std::uint64_t offset, const std::string& path);

/// Flushes the open file's data to the disk; a file system that cannot flush is no reason to
/// fail. Throws Failure (naming `path`) for an error the flush reports.
void FlushFile(int fd, const std::string& path);

/// Flushes a folder's entries where the file system can.
void FlushFolder(std::string_view folder);

/// Gives the open file `fd` the length `length`; throws Failure (naming `path`).
void SetLength(int fd, std::uint64_t length, const std::string& path);

/// Takes the exclusive lock (flock) of the open file `fd` without waiting; false when another
/// process holds it. A file system without locks has no holder: true.
bool LockWithoutWaiting(int fd);

/// True for the errors of a call the file system does not support.
bool IsUnsupported(int error);

}  // namespace kestrane
