#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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
  /// Where the file system's times are too coarse to show a change: the hash of the bytes as
  /// they were read, compared again before the file is replaced.
  std::optional<std::uint64_t> contents_hash;
  /// What the file system keeps while the file is loaded: the lock on a list, where it takes
  /// one.
  std::shared_ptr<void> hold;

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

  /// Reads a list for its pass as Read does. Where the host can, it also locks the list first,
  /// without waiting, until the returned file goes, so that no other run reads or rewrites it
  /// meanwhile (a list another run holds is refused as busy, Failure 70), and settles a rewrite
  /// in place that was cut short before the bytes are read (a list whose rewrite cannot be
  /// settled is refused, Failure 75, the reason in its text).
  virtual LoadedFile ReadList(std::string_view board_path, const std::function<void()>& opened) {
    return Read(board_path, opened);
  }

  /// True when the list has a rewrite in place that is not settled yet (a journal, or the mark
  /// of one), which the next pass would settle. Reads only; false where the host keeps none.
  virtual bool HasUnsettledRewrite(std::string_view board_path) {
    static_cast<void>(board_path);
    return false;
  }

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
