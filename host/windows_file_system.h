#pragma once

#include <functional>
#include <span>
#include <string_view>

#include "host/file_system.h"

namespace kestrane {

/// The file system of a Windows host. Board paths are Windows' own (drive letters, "\" and "/",
/// names in any case), their bytes read as code page 437. Every file is opened shared, so other
/// programs may read and write it meanwhile, and hardware trouble comes back as a failure, not
/// as a prompt. A list is replaced through a temporary file beside it and a rename, or rewritten
/// in place where a rename cannot keep the list as it is (another program holds it open, it has
/// other hard links, its folder takes no new file, or the new file could not be given the list's
/// owner, group and access list).
class WindowsFileSystem : public FileSystem {
 public:
  /// Reads a whole file; anything but a file on a disk (a folder, a device, a pipe) is
  /// Failure 75, refused before a byte is read. Calls `opened` between the open and the read.
  LoadedFile Read(std::string_view board_path, const std::function<void()>& opened) override;
  using FileSystem::Read;

  /// Reads a list for its pass as Read does, first locking it (WindowsListLock) without
  /// waiting until the returned file goes or its replace is done; a list another run holds is
  /// refused as busy (Failure 70). The lock is checked to sit on the file the name still
  /// names, so a list another run replaced meanwhile is opened again. Then the list's journals
  /// are settled (SettleJournals) before its bytes are read.
  LoadedFile ReadList(std::string_view board_path, const std::function<void()>& opened) override;

  /// True when the list has a rollback journal beside it or in the user's state folder.
  bool HasUnsettledRewrite(std::string_view board_path) override;

  /// Removes the new files and torn journals of the list's that runs that are over left
  /// (SweepLeftoversBeside, SweepTornJournals), when the list can be opened; the first time,
  /// every torn journal in the user's state folder too, whatever its list (SweepStateFolder).
  /// Never waits and never fails.
  void SweepLeftovers(std::string_view board_path) override;

  /// Replaces the file's contents with the written form of `contents` so that a failure
  /// leaves it byte for byte as it was (short of a lost power or a forced end during an in-place rewrite). A list with the
  /// read-only attribute is refused at the open (Failure 75).
  void Replace(const LoadedFile& original, const ListContents& contents) override;

 private:
  bool state_folder_swept_ = false;
};

}  // namespace kestrane
