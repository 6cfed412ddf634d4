#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrane {

/// What a file carries besides its bytes, as far as another file can be given it: its mode,
/// owner and group, every extended attribute the running user can see (POSIX ACLs among them)
/// and the inode flags a user may set.
struct FileMetadata {
  /// The permission and set-id bits (07777); with an ACL, the group bits are its mask.
  mode_t mode = 0;
  uid_t owner = 0;
  gid_t group = 0;
  /// Each extended attribute as name and value, in name order.
  std::vector<std::pair<std::string, std::string>> attributes;
  /// The inode flags of KeptInodeFlags() the file has.
  unsigned inode_flags = 0;
  /// False when an attribute was listed but could not be read: then no other file can be
  /// shown to carry the same.
  bool whole = true;

  bool operator==(const FileMetadata&) const = default;
};

/// The inode flags a user may set and a new file is given: no dump (d), no access time (A),
/// synchronous (S), compressed (c), no copy on write (C). Zero where the system has none.
unsigned KeptInodeFlags();

/// What the open file `fd` carries; an attribute or flag the file system does not keep reads as
/// absent. Throws Failure when the file cannot be examined at all.
FileMetadata ReadFileMetadata(int fd, const std::string& path);

/// What a rewrite of a file that carries `metadata` can keep: all of it but its file capabilities
/// (`security.capability`), which the kernel drops on any write to a file, in place or new. (The
/// set-id bits are given; a write by a user without CAP_FSETID then drops them, as it does in
/// place.)
FileMetadata KeptByRewrite(FileMetadata metadata);

/// Gives the open file `fd` what `wanted` says, as far as the system lets the running user:
/// owner and group, attributes (removing those `wanted` lacks, such as an ACL the folder's
/// default ACL put there), mode, then inode flags. Refusals are not reported: whether it worked
/// is told by reading the file again (ReadFileMetadata) and comparing.
void GiveFileMetadata(int fd, const FileMetadata& wanted);

}  // namespace kestrane
