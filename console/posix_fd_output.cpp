#include "console/posix_fd_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace kestrane {
namespace {

// Waits until `fd` takes more bytes, for an output left non-blocking by whoever opened it.
bool WaitWritable(int fd) {
  pollfd entry{fd, POLLOUT, 0};
  while (::poll(&entry, 1, -1) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

bool WriteAllToFd(int fd, std::string_view bytes, std::atomic<std::size_t>* progress) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      if ((errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(fd)) continue;
      return false;
    }
    // A write that takes nothing would never finish; count it as failed.
    if (written == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
    if (progress != nullptr) *progress += static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace kestrane
