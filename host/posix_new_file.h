#pragma once

#include <optional>
#include <string>

#include "host/posix_unique_fd.h"

namespace kestrane {

/// How a new file beside a list is made.
enum class NewFileKind {
  /// Without a name until just before it replaces the list (Linux O_TMPFILE), so that a kill
  /// leaves nothing behind.
  kUnnamed,
  /// Under a name of NewFileName's pattern from the start, where no unnamed file can be had.
  kNamed,
};

/// A new file beside a list, to take its place by rename. Its writer holds it locked (flock)
/// from before it has a name until it is renamed over the list or removed, so that a run
/// sweeping leftovers can tell it from one whose writer is gone. Removed when it goes, unless
/// it has taken the list's place.
class NewListFile {
 public:
  /// Makes a new file of `kind` beside the list at `list_path`. Nothing when the system offers
  /// no unnamed file, or when the folder takes no new file (the list must then be rewritten in
  /// place); throws Failure for any other error.
  static std::optional<NewListFile> Make(const std::string& list_path, NewFileKind kind);

  NewListFile(NewListFile&& other) noexcept;
  NewListFile(const NewListFile&) = delete;
  NewListFile& operator=(const NewListFile&) = delete;
  NewListFile& operator=(NewListFile&&) = delete;
  ~NewListFile();

  /// The open file, for writing.
  int fd() const { return fd_.get(); }

  /// Gives an unnamed file a name beside the list, by linkat through /proc/self/fd, which needs
  /// no privilege; true at once for a named one. False when it cannot be named: the file is then
  /// of no use, and the named kind is to be taken instead.
  bool TakeName();

  /// Closes the file for writing, keeping it locked; throws Failure when the file system
  /// reports a failed write, which some do only at the close.
  void FinishWriting();

  /// Throws Failure unless the file still has its name (nobody has removed or replaced it).
  void CheckStillNamed() const;

  /// Renames the file over the list; false when the rename is refused in a way an in-place
  /// rewrite does not mind (the list is a mount point, the folder lets nothing be renamed).
  /// Throws Failure for any other error.
  bool RenameOver();

 private:
  NewListFile(std::string list_path, std::string path, UniqueFd fd);

  // True when `path_` names the open file.
  bool Named() const;

  std::string list_path_;
  std::string path_;  // empty while unnamed, and once it has taken the list's place
  UniqueFd fd_;
  bool taken_place_ = false;
};

}  // namespace kestrane
