#pragma once

#include <windows.h>

#include <utility>

namespace kestrane {

/// Owns an open Windows handle and closes it when it goes.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  /// Takes ownership of `handle`; INVALID_HANDLE_VALUE or null means none.
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, INVALID_HANDLE_VALUE)) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, INVALID_HANDLE_VALUE);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  /// The handle, or INVALID_HANDLE_VALUE when none is held.
  HANDLE get() const { return handle_; }

  /// True when a handle is held.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

  /// Closes the handle; returns false (GetLastError telling why) when closing failed. Afterwards
  /// none is held.
  bool Close() {
    if (!valid()) return true;
    return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
  }

 private:
  // Errors of a close nobody waits for cannot be acted on; Close() is for those that matter.
  void Reset() { static_cast<void>(Close()); }

  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace kestrane
