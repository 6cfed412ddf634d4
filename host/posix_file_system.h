#pragma once

#include <sys/stat.h>

#include <span>
#include <string>
#include <string_view>

#include "host/file_system.h"
#include "host/posix_folder_index.h"
#include "host/posix_path.h"

namespace kestrane {

/// The file system of a POSIX host. Board paths are resolved by ResolveBoardPath; a list is
/// replaced through a new file and a rename, or rewritten in place where a rename cannot keep
/// the list as it is (its directory takes no new file, the new file cannot be given everything
/// the list carries, or the list has other hard links).
class PosixFileSystem : public FileSystem {
 public:
  /// A file system whose drive roots come from `environment`.
  explicit PosixFileSystem(EnvironmentLookup environment = ProcessEnvironment);

  /// Reads a whole regular file, following a symbolic link only when the user or root owns it;
  /// anything else is Failure 75, refused without blocking. Calls `opened` between the open and
  /// the read.
  LoadedFile Read(std::string_view board_path, const std::function<void()>& opened) override;

  /// The path as the path layer resolves it; where it cannot, the board path with "/" for "\".
  std::string HostPathOf(std::string_view board_path) override;
  using FileSystem::Read;

  /// Removes the new files of runs that are over from beside the list (SweepLeftoversBeside),
  /// when the list's path resolves and its links are trusted as Read trusts them; the first
  /// time, the temporary journals of such runs from the user's state folder too
  /// (SweepStateFolder).
  void SweepLeftovers(std::string_view board_path) override;

  /// Reads a list as Read does, having locked it (flock, exclusive, without waiting; the lock
  /// lives as long as the returned file) and settled its rollback journals.
  LoadedFile ReadList(std::string_view board_path, const std::function<void()>& opened) override;

  /// True when the list has a journal beside it or in the user's state folder, or a mark.
  bool HasUnsettledRewrite(std::string_view board_path) override;

  /// Replaces the file's contents with the written form of `contents` so that a failure
  /// leaves it byte for byte as it was; a kill or a power loss during a rewrite in place leaves
  /// it for the next ReadList to settle from its journal.
  void Replace(const LoadedFile& original, const ListContents& contents) override;

 private:
  /// Reads the open regular file `fd` (its host path `host_path`) whole.
  static LoadedFile ReadOpenFile(int fd, const struct stat& info, const std::string& host_path,
                                 const std::function<void()>& opened);

  EnvironmentLookup environment_;
  FolderIndex folders_;
  bool state_folder_swept_ = false;
};

}  // namespace kestrane
