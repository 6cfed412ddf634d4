#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/file_system.h"
#include "host/text_writer.h"

namespace kestrane {

/// The stamp of a file described by stat(): its device, number, size and modification time.
FileStamp StampOf(const struct stat& info);

/// What lstat() says of the list at `path`. Throws Failure 53 when the list is gone (it is not
/// made again), or Failure when it cannot be examined.
struct stat ExamineNamedList(const std::string& path);

/// Replaces the contents of the regular file at `host_path`, last read with `stamp`, by the
/// written form of `contents`, so that a failure leaves it byte for byte as it was. Normally a
/// new file beside it takes its place by rename, carrying all the file carries (bits, owner,
/// group, extended attributes and ACLs, inode flags); where a rename cannot keep the file as it
/// is (the directory takes no new file, the new file does not carry the same, the file has
/// other hard links) it is rewritten in place under a rollback journal. Where the file system's times are coarse, `contents_hash` is the hash of
/// the bytes that were read, compared again just before the replace. Throws Failure 75 for a
/// read-only file, 70 for a read-only file system or a file changed since `stamp`, 53 for a
/// file that is gone (it is not made again), 61 for a full disk or a file-size limit.
void ReplaceFileContents(const std::string& host_path, const FileStamp& stamp,
                         const std::optional<std::uint64_t>& contents_hash,
                         const ListContents& contents);

}  // namespace kestrane
