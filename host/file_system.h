#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "host/file_bytes.h"
#include "host/text_writer.h"

namespace kestrane {

/// What identifies the contents of a file as they were read, to tell whether another program
/// has changed the file since.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t file = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

/// A file read whole into memory.
struct LoadedFile {
  /// The host's path of the file that was read (a symbolic link already followed).
  std::string host_path;
  /// The file's bytes as they were on disk.
  FileBytes bytes;
  std::size_t size = 0;
  FileStamp stamp;

  std::span<char> contents() { return {bytes.get(), size}; }
};

/// The host's file system as the run uses it. Paths are the board's own: a drive letter, "\" or
/// "/" between parts, names in any case. Every operation that fails throws Failure.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  /// Reads a whole file. A list that is not a regular file, or is a symbolic link owned by
  /// someone other than the user or root, is refused (Failure 75) without blocking.
  LoadedFile Read(std::string_view board_path) {
    return Read(board_path, [] {});
  }

  /// The host path that `board_path` names, as far as it can be told without failing (a part
  /// that is missing is taken as spelt): to tell the operator which file a failure concerns.
  virtual std::string HostPathOf(std::string_view board_path) { return std::string(board_path); }

  /// Reads a whole file as Read does, calling `opened` once the file is open and found to be a
  /// file that can be read, before its bytes are read.
  virtual LoadedFile Read(std::string_view board_path, const std::function<void()>& opened) = 0;

  /// Removes what earlier runs that were ended before their write was done left beside the list
  /// at `board_path` (their new files), proven left over; never waits and never fails. Called at
  /// the start of a list's pass, before the list is read. A file system that leaves nothing
  /// behind has nothing to do.
  virtual void SweepLeftovers(std::string_view board_path) { static_cast<void>(board_path); }

  /// Replaces the contents of `original` with the written form of `contents`, so that the
  /// file is never left half written: the file is checked writable first, and a file that
  /// changed or vanished since it was read is left alone (Failure 53 or 70 respectively).
  virtual void Replace(const LoadedFile& original, const ListContents& contents) = 0;
};

}  // namespace kestrane

namespace kestrane {

/// The file system of the host the program runs on.
std::unique_ptr<FileSystem> OpenHostFileSystem();

}  // namespace kestrane
