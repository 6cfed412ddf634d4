#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

#include "console/output_sink.h"

namespace kestrane {

/// Writes all of `bytes` to the open descriptor `fd`, going on after partial writes and
/// interruptions and waiting when the descriptor was left non-blocking. Returns false when the
/// bytes could not all be written (a closed pipe, a full disk). When `progress` is given, it
/// is raised by every byte count written, so that a signal handler can tell what is still to go.
bool WriteAllToFd(int fd, std::string_view bytes, std::atomic<std::size_t>* progress = nullptr);

/// The open descriptor `fd` (not owned) as an output sink.
class FdSink final : public OutputSink {
 public:
  explicit FdSink(int fd) : fd_(fd) {}

  /// Writes all of `bytes` as WriteAllToFd does.
  bool Write(std::string_view bytes, std::atomic<std::size_t>& sent) override {
    return WriteAllToFd(fd_, bytes, &sent);
  }

 private:
  int fd_;
};

}  // namespace kestrane
