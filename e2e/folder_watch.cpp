/*
 * Turns the kernel's inotify stream into a queue of events that a test takes one at a time. Next
 * hands out queued events first and polls the descriptor only when the queue is empty; ReadEvents
 * then drains all that is waiting into the queue. Add's numbers are positions in descriptors_, so
 * entries there must never be removed or reordered.
 */
#include "e2e/folder_watch.h"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace kestrane::e2e {

// Non-blocking, so that the read loop in ReadEvents ends once the queue is drained instead of
// waiting for another event.
FolderWatch::FolderWatch() : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
  if (fd_ < 0) throw std::runtime_error(std::string("inotify_init1: ") + std::strerror(errno));
}

FolderWatch::~FolderWatch() { close(fd_); }

int FolderWatch::Add(const std::filesystem::path& folder, std::uint32_t mask) {
  const int descriptor = inotify_add_watch(fd_, folder.c_str(), mask);
  if (descriptor < 0) {
    throw std::runtime_error("inotify_add_watch " + folder.string() + ": " + std::strerror(errno));
  }
  descriptors_.push_back(descriptor);
  return static_cast<int>(descriptors_.size()) - 1;
}

void FolderWatch::ReadEvents() {
  alignas(inotify_event) char buffer[64 * 1024];
  for (;;) {
    const ssize_t got = read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return;
    // Taken once per read, so events that arrive in one batch share the same time.
    const auto seen = std::chrono::steady_clock::now();
    for (ssize_t at = 0; at < got;) {
      inotify_event header;
      std::memcpy(&header, buffer + at, sizeof header);
      FolderEvent event;
      const auto found = std::find(descriptors_.begin(), descriptors_.end(), header.wd);
      // A descriptor that Add never stored gives -1, as does the kernel's queue overflow event,
      // whose wd is -1.
      event.folder =
          found == descriptors_.end() ? -1 : static_cast<int>(found - descriptors_.begin());
      event.mask = header.mask;
      // The name is padded with NULs to the event's length.
      event.name = std::string(buffer + at + sizeof header, header.len).c_str();
      event.seen = seen;
      pending_.push_back(std::move(event));
      // Records vary in length: a 16-byte header with a len of 16 moves on by 32, and a len of 0
      // by the header alone.
      at += static_cast<ssize_t>(sizeof header + header.len);
    }
  }
}

std::optional<FolderEvent> FolderWatch::Next(std::chrono::milliseconds timeout) {
  if (pending_.empty()) {
    pollfd entry{fd_, POLLIN, 0};
    int ready;
    do {
      ready = poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    if (ready > 0) ReadEvents();
  }
  if (pending_.empty()) return std::nullopt;
  FolderEvent event = std::move(pending_.front());
  pending_.pop_front();
  return event;
}

}  // namespace kestrane::e2e
