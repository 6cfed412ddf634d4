#include "host/posix_in_place_rewrite.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <limits>
#include <utility>

#include "host/content_hash.h"
#include "host/failure.h"
#include "host/journal_record.h"
#include "host/posix_errors.h"
#include "host/posix_file_io.h"
#include "host/posix_journal.h"
#include "host/posix_rewrite_signals.h"
#include "host/posix_safe_write.h"

namespace kestrane {
namespace {

[[noreturn]] void ThrowChanged(const std::string& path) {
  throw Failure::About(FailureNumber::kPermissionDenied, path,
                       "changed by another program since it was read");
}

// Refuses, before any byte is written, contents that the file-size limit would cut short.
void CheckSizeAllowed(std::uint64_t size, const std::string& path) {
  if (size > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
    ThrowFailure(FailureNumber::kDiskFull, EFBIG, "cannot write " + path);
  }
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      size > static_cast<std::uint64_t>(limit.rlim_cur)) {
    ThrowFailure(FailureNumber::kDiskFull, EFBIG, "cannot write " + path);
  }
}

void CheckOpenListUnchanged(int fd, const std::string& path, const FileStamp& stamp) {
  struct stat open_file;
  if (fstat(fd, &open_file) != 0) ThrowErrno(errno, "cannot examine " + path);
  if (StampOf(open_file) != stamp) ThrowChanged(path);
  const struct stat named = ExamineNamedList(path);
  if (named.st_dev != open_file.st_dev || named.st_ino != open_file.st_ino) {
    throw Failure::About(FailureNumber::kPermissionDenied, path,
                         "replaced by another program since it was read");
  }
}

std::uint64_t LengthOf(int fd, const std::string& path) {
  struct stat info;
  if (fstat(fd, &info) != 0) ThrowErrno(errno, "cannot examine " + path);
  return static_cast<std::uint64_t>(info.st_size);
}

// Gives a file the length `size` again, when a failed step lengthened it; the step's own
// failure is the one reported.
void CutBack(int fd, std::uint64_t size) {
  while (ftruncate(fd, static_cast<off_t>(size)) != 0 && errno == EINTR) {
  }
}

// Writes zeros over [from, to): a reservation by hand where the file system has none.
int FillWithZeros(int fd, std::uint64_t from, std::uint64_t to) {
  static constexpr std::array<char, 65536> kZeros{};
  auto offset = static_cast<off_t>(from);
  while (static_cast<std::uint64_t>(offset) < to) {
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(kZeros.size(), to - offset));
    const ssize_t written = pwrite(fd, kZeros.data(), count, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    offset += written;
  }
  return 0;
}

// Sets the list to at least `reserved` bytes, the space for them reserved where the file system
// can, so that only bytes beyond count as another program's addition and a full disk is found
// early; on failure the list has its old length again.
void Reserve(int fd, std::uint64_t old_size, std::uint64_t reserved, const std::string& path) {
  if (reserved == 0) return;
  int error;
  do {
    error = posix_fallocate(fd, 0, static_cast<off_t>(reserved));
  } while (error == EINTR);
  // EBADF comes from the C library's own fallback, which needs a file open for reading too.
  if (IsUnsupported(error) || error == EBADF) {
    error = reserved > old_size ? FillWithZeros(fd, old_size, reserved) : 0;
  }
  if (error == 0) return;
  if (reserved > old_size) CutBack(fd, old_size);
  ThrowErrno(error, "no space to write " + path);
}

// The list's old contents, read back through its open file; they must be what was read.
std::string ReadOldContents(int fd, const std::string& path, const FileStamp& stamp,
                            const std::optional<std::uint64_t>& contents_hash) {
  std::string old_contents = ReadToEnd(fd, 0, path);
  if (old_contents.size() != stamp.size) ThrowChanged(path);
  if (contents_hash && HashOf(old_contents) != *contents_hash) ThrowChanged(path);
  return old_contents;
}

}  // namespace

void RewriteListInPlace(int fd, const std::string& path, const FileStamp& stamp,
                        const std::optional<std::uint64_t>& contents_hash,
                        std::string new_contents) {
  CheckSizeAllowed(std::max<std::uint64_t>(new_contents.size(), stamp.size), path);
  CheckOpenListUnchanged(fd, path, stamp);
  const RewriteSignalsHeld held;
  JournalRecord record{.list_path = AbsoluteListPath(path),
                       .identity = IdentityOf(fd, path),
                       .old_contents = ReadOldContents(fd, path, stamp, contents_hash),
                       .new_contents = std::move(new_contents)};
  const std::uint64_t old_size = record.old_contents.size();
  const std::uint64_t reserved = record.reserved_length();
  RollbackJournal journal = RollbackJournal::Write(fd, record);
  // Before the first byte the list is still whole: nothing to put back.
  try {
    if (LengthOf(fd, path) != old_size) ThrowChanged(path);
    Reserve(fd, old_size, reserved, path);
  } catch (...) {
    journal.Remove(fd);
    throw;
  }
  // From the first byte on, a failure puts the old contents back from the journal's record;
  // when even that fails, the journal stays for the next run to settle.
  const auto put_back = [&] {
    PutBackOldContents(fd, record, ReadToEnd(fd, 0, path), path);
    journal.Remove(fd);
  };
  bool grew = false;
  try {
    WriteAllAt(fd, record.new_contents, 0, path);
    grew = LengthOf(fd, path) > reserved;
    if (!grew) {
      if (record.new_contents.size() < reserved) SetLength(fd, record.new_contents.size(), path);
      FlushFile(fd, path);
    }
  } catch (...) {
    try {
      put_back();
    } catch (...) {
      // The write's own failure is the one to report.
    }
    throw;
  }
  if (grew) {
    put_back();
    throw Failure::About(FailureNumber::kPermissionDenied, path,
                         "another program added to it while it was rewritten; its old "
                         "contents are back, with the addition after them");
  }
  journal.Remove(fd);
}

}  // namespace kestrane
