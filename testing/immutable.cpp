/*
 * Switches a file attribute on through Linux's inode flag ioctls and off again when the guard
 * object is destroyed. The constructor records whether the switch succeeded, and the destructor
 * acts only on that record.
 */
#include "testing/immutable.h"

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef __linux__
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace kestrane::testing {

bool SetAttribute(const std::filesystem::path& path, FileAttribute attribute, bool on) {
#ifdef __linux__
  const int flag = attribute == FileAttribute::kImmutable ? FS_IMMUTABLE_FL : FS_APPEND_FL;
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  // The set call replaces the whole flag word, so the current flags are read first and only the
  // chosen bit changes.
  int flags = 0;
  int result = ioctl(fd, FS_IOC_GETFLAGS, &flags);
  if (result == 0) {
    flags = on ? (flags | flag) : (flags & ~flag);
    result = ioctl(fd, FS_IOC_SETFLAGS, &flags);
  }
  // close may overwrite errno, from which the constructor makes its error text.
  const int error = errno;
  close(fd);
  errno = error;
  return result == 0;
#else
  static_cast<void>(path);
  static_cast<void>(attribute);
  static_cast<void>(on);
  errno = ENOTSUP;
  return false;
#endif
}

Immutable::Immutable(std::filesystem::path path, FileAttribute attribute)
    : path_(std::move(path)), attribute_(attribute) {
  set_ = SetAttribute(path_, attribute_, true);
  if (!set_) error_ = std::strerror(errno);
}

Immutable::~Immutable() {
  if (set_) SetAttribute(path_, attribute_, false);
}

}  // namespace kestrane::testing
