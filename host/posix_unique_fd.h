#pragma once

#include <unistd.h>

#include <utility>

namespace kestrane {

/// Owns an open file descriptor and closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  /// Takes ownership of `fd`; -1 means none.
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { Reset(); }

  /// The descriptor, or -1 when none is held.
  int get() const { return fd_; }

  /// True when a descriptor is held.
  bool valid() const { return fd_ >= 0; }

  /// Closes the descriptor and reports close()'s result (0, or -1 with errno set); a file
  /// system may report a failed write only here. Afterwards none is held.
  int Close() { return fd_ < 0 ? 0 : ::close(std::exchange(fd_, -1)); }

 private:
  // Errors of a close nobody waits for cannot be acted on; Close() is for those that matter.
  void Reset() { static_cast<void>(Close()); }

  int fd_ = -1;
};

}  // namespace kestrane
