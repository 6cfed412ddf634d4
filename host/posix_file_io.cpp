/*
 * Wraps the system calls for locking, reading, writing and flushing an open file, so that
 * interrupted calls are repeated and short transfers carried on. Failures are thrown with the path
 * in their text, except by the lock, which answers true or false, and the folder flush, which
 * ignores them.
 */
#include "host/posix_file_io.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "host/posix_errors.h"
#include "host/posix_unique_fd.h"

namespace kestrane {

bool IsUnsupported(int error) {
  return error == EINVAL || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// False only when the lock is held elsewhere. Any other error gives true, so true does not prove
// that a lock was taken.
bool LockWithoutWaiting(int fd) {
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    return !(error == EWOULDBLOCK || error == EAGAIN);
  }
  return true;
}

void WriteAllAt(int fd, std::string_view bytes, std::uint64_t offset, const std::string& path) {
  while (!bytes.empty()) {
    // May write less than asked; the loop goes on from the first byte not yet written.
    const ssize_t written = pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) ThrowErrno(errno, "cannot write " + path);
    bytes.remove_prefix(static_cast<std::size_t>(written));
    offset += static_cast<std::uint64_t>(written);
  }
}

std::string ReadToEnd(int fd, std::uint64_t offset, const std::string& path) {
  struct stat info;
  if (fstat(fd, &info) != 0) ThrowErrno(errno, "cannot examine " + path);
  std::string bytes;
  const auto size = static_cast<std::uint64_t>(info.st_size);
  // The size is only a hint for the room to reserve; reading goes on until the end is met.
  if (size > offset) bytes.reserve(static_cast<std::size_t>(size - offset));
  char block[65536];
  for (;;) {
    const ssize_t got = pread(fd, block, sizeof block, static_cast<off_t>(offset + bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ThrowErrno(errno, "cannot read " + path);
    if (got == 0) return bytes;
    bytes.append(block, static_cast<std::size_t>(got));
  }
}

void FlushFile(int fd, const std::string& path) {
  while (fsync(fd) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    // A file that cannot be flushed counts as flushed.
    if (IsUnsupported(error)) return;
    ThrowErrno(error, "cannot write " + path);
  }
}

void FlushFolder(std::string_view folder) {
  const std::string name = folder.empty() ? "." : std::string(folder);
  const UniqueFd fd(open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Best effort: a folder that cannot be opened or flushed is passed over.
  if (fd.valid()) static_cast<void>(fsync(fd.get()));
}

void SetLength(int fd, std::uint64_t length, const std::string& path) {
  while (ftruncate(fd, static_cast<off_t>(length)) != 0) {
    if (errno != EINTR) ThrowErrno(errno, "cannot write " + path);
  }
}

}  // namespace kestrane
