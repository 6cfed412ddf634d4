#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/file_system.h"

namespace kestrane {

/// Rewrites the list at `path`, open for reading and writing as `fd` and last read with
/// `stamp` (and, where the file system's times are coarse, with bytes hashing to
/// `contents_hash`), in place with `new_contents`, keeping a rollback journal from before its
/// first byte changes until its last is flushed: a failure part-way puts the old contents back
/// at once, and so does a line another program appends meanwhile (which is kept after them).
/// The signals that end or stop the process are held back throughout. Throws Failure 70 for a
/// list changed since `stamp` or meanwhile, 61 for a full disk or a file-size limit, and what a
/// journal that cannot be written gives; the list is then as it was, any addition kept.
void RewriteListInPlace(int fd, const std::string& path, const FileStamp& stamp,
                        const std::optional<std::uint64_t>& contents_hash,
                        std::string new_contents);

}  // namespace kestrane
