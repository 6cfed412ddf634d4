#include "host/posix_safe_write.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <utility>

#include "host/content_hash.h"
#include "host/failure.h"
#include "host/posix_errors.h"
#include "host/posix_file_io.h"
#include "host/posix_file_metadata.h"
#include "host/posix_in_place_rewrite.h"
#include "host/posix_new_file.h"
#include "host/posix_path.h"
#include "host/posix_rewrite_signals.h"
#include "host/posix_unique_fd.h"
#include "host/text_writer.h"

namespace kestrane {
namespace {

// The list opened for writing, once it has passed every check that comes before a change.
struct WritableList {
  UniqueFd fd;
  struct stat info;
};

// Refuses a list that is not a regular file or has no write permission bit at all: then it is
// read-only, for the superuser too, as the read-only attribute is on DOS.
void CheckWritableRegularFile(const struct stat& info, const std::string& path) {
  if (!S_ISREG(info.st_mode)) {
    throw Failure::About(FailureNumber::kPathFileAccessError, path, "not a regular file");
  }
  if ((info.st_mode & 0222) == 0) {
    throw Failure::About(FailureNumber::kPathFileAccessError, path,
                         "read-only: nobody may write it");
  }
}

WritableList OpenListForWriting(const std::string& path) {
  WritableList list;
  if (stat(path.c_str(), &list.info) != 0) ThrowErrno(errno, "cannot open " + path);
  CheckWritableRegularFile(list.info, path);
  list.fd = UniqueFd(open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
  if (!list.fd.valid()) {
    const int error = errno;
    if (error == ELOOP) {
      ThrowFailure(FailureNumber::kPathFileAccessError, error, path + " is now a link");
    }
    ThrowErrno(error, "cannot open " + path + " for writing");
  }
  // The checks again on what was opened, in case the name changed hands in between.
  if (fstat(list.fd.get(), &list.info) != 0) ThrowErrno(errno, "cannot examine " + path);
  CheckWritableRegularFile(list.info, path);
  struct statvfs volume;
  if (fstatvfs(list.fd.get(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0) {
    ThrowFailure(FailureNumber::kPermissionDenied, EROFS, "cannot write " + path);
  }
  // Opened without blocking only so that a pipe could not hold the open; writes may block.
  const int flags = fcntl(list.fd.get(), F_GETFL);
  if (flags >= 0) static_cast<void>(fcntl(list.fd.get(), F_SETFL, flags & ~O_NONBLOCK));
  return list;
}

// Refuses the replace when the list on disk is no longer the one that was read.
void CheckUnchanged(const std::string& path, const FileStamp& stamp) {
  if (StampOf(ExamineNamedList(path)) != stamp) {
    throw Failure::About(FailureNumber::kPermissionDenied, path,
                         "changed by another program since it was read");
  }
}

// Where the file system's times are too coarse to show a change, compares the list's bytes
// with those that were read.
void CheckBytesUnchanged(const std::string& path, const std::optional<std::uint64_t>& hash) {
  if (!hash) return;
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) ThrowErrno(errno, "cannot examine " + path);
  if (HashOf(ReadToEnd(fd.get(), 0, path)) != *hash) {
    throw Failure::About(FailureNumber::kPermissionDenied, path,
                         "changed by another program since it was read");
  }
}

// ---- Writing ----

void WriteBlock(int fd, std::string_view block, const std::string& path) {
  while (!block.empty()) {
    const ssize_t written = write(fd, block.data(), block.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) ThrowErrno(errno, "cannot write " + path);
    block.remove_prefix(static_cast<std::size_t>(written));
  }
}

// ---- Replacing by rename ----

// False where a new file could not take the list's place as it is, or could not be removed
// again: the list has other hard links (they would keep the old contents), it is a mount point
// of its own (a file bound into place), or its folder is append-only or immutable, which stops
// the superuser too. Whether the new file can be given all the list carries is known only once
// it exists (ReplaceByRename).
bool ListCanGoByRename(const std::string& path, const struct stat& list) {
  if (list.st_nlink > 1) return false;
  // A bare name lies in the current directory.
  const std::string directory = DirectoryOf(path).empty() ? "." : std::string(DirectoryOf(path));
  struct stat folder;
  if (stat(directory.c_str(), &folder) != 0) ThrowErrno(errno, "cannot examine " + directory);
  if (folder.st_dev != list.st_dev) return false;
#ifdef FS_IOC_GETFLAGS
  const UniqueFd fd(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  // A file system without these flags has no such folders.
  if (fd.get() >= 0 && ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) {
    return false;
  }
#endif
  return true;
}

// Replaces the list by a new file that carries everything the list carries; false, with
// nothing changed, when that cannot be done and the list must be rewritten in place.
bool ReplaceByRename(const std::string& path, const FileStamp& stamp,
                     const std::optional<std::uint64_t>& contents_hash, const WritableList& list,
                     const ListContents& contents) {
  // Held from before the new file exists until it has replaced the list or is removed, so that
  // a signal from outside cannot leave it behind.
  const RewriteSignalsHeld held(HeldSignals::kEnds);
  const FileMetadata wanted = KeptByRewrite(ReadFileMetadata(list.fd.get(), path));
  if (!wanted.whole) return false;
  for (const NewFileKind kind : {NewFileKind::kUnnamed, NewFileKind::kNamed}) {
    std::optional<NewListFile> file = NewListFile::Make(path, kind);
    if (!file && kind == NewFileKind::kUnnamed) continue;
    if (!file) return false;
    // Before the first byte, as an inode flag such as C takes effect only on an empty file.
    // Judged by what the new file then reports, never by what the calls returned.
    GiveFileMetadata(file->fd(), wanted);
    if (ReadFileMetadata(file->fd(), path) != wanted) return false;
    WriteContents(contents, [&](std::string_view block) { WriteBlock(file->fd(), block, path); });
    FlushFile(file->fd(), path);
    file->FinishWriting();
    if (!file->TakeName()) continue;
    file->CheckStillNamed();
    // Last before the rename, so that only a write in this very instant can be overtaken.
    CheckUnchanged(path, stamp);
    CheckBytesUnchanged(path, contents_hash);
    // The list is a mount point of its own, or the folder lets nothing be renamed in it: the
    // new file goes and the list is rewritten in place.
    if (!file->RenameOver()) return false;
    // The rename, already made, reaches the disk with the folder's entries.
    FlushFolder(DirectoryOf(path));
    return true;
  }
  return false;
}

// ---- Rewriting in place ----

void RewriteInPlace(int fd, const std::string& path, const FileStamp& stamp,
                    const std::optional<std::uint64_t>& contents_hash,
                    const ListContents& contents) {
  RewriteListInPlace(fd, path, stamp, contents_hash, WrittenBytes(contents));
}

}  // namespace

struct stat ExamineNamedList(const std::string& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) != 0) {
    const int error = errno;
    if (error == ENOENT) {
      ThrowFailure(FailureNumber::kFileNotFound, error, path + " is gone and is not made again");
    }
    ThrowErrno(error, "cannot examine " + path);
  }
  return info;
}

FileStamp StampOf(const struct stat& info) {
  return {
      .device = static_cast<std::uint64_t>(info.st_dev),
      .file = static_cast<std::uint64_t>(info.st_ino),
      .size = static_cast<std::uint64_t>(info.st_size),
      .modified_ns =
          static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec,
  };
}

void ReplaceFileContents(const std::string& host_path, const FileStamp& stamp,
                         const std::optional<std::uint64_t>& contents_hash,
                         const ListContents& contents) {
  // From the open for writing on, a signal from outside waits for the list to be written, so
  // that once its write has begun the list always ends whole and new.
  const RewriteSignalsHeld held(HeldSignals::kEnds);
  WritableList list = OpenListForWriting(host_path);
  if (ListCanGoByRename(host_path, list.info) &&
      ReplaceByRename(host_path, stamp, contents_hash, list, contents)) {
    return;
  }
  RewriteInPlace(list.fd.get(), host_path, stamp, contents_hash, contents);
  if (list.fd.Close() != 0) ThrowErrno(errno, "cannot write " + host_path);
}

}  // namespace kestrane
