#include "host/windows_list_lock.h"

#include <utility>

namespace kestrane {
namespace {

// The one locked byte: the last below 2^63, where no file system lets a file reach, so no
// program ever reads or writes it.
constexpr DWORD kLockedByteHigh = 0x7FFFFFFF;
constexpr DWORD kLockedByteLow = 0xFFFFFFFF;

OVERLAPPED LockedByte() {
  OVERLAPPED at = {};
  at.Offset = kLockedByteLow;
  at.OffsetHigh = kLockedByteHigh;
  return at;
}

}  // namespace

WindowsListLock::WindowsListLock(UniqueHandle file) : file_(std::move(file)) {
  OVERLAPPED at = LockedByte();
  if (LockFileEx(file_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                 &at)) {
    locked_ = true;
    return;
  }
  // Any other refusal comes from a file system (or a redirector) that keeps no byte-range
  // locks, where the list is sorted unlocked as before.
  if (GetLastError() == ERROR_LOCK_VIOLATION) file_.Close();
}

void WindowsListLock::Release() {
  if (locked_) {
    // Given up at once: the system frees the locks of a closed handle only in its own time.
    OVERLAPPED at = LockedByte();
    static_cast<void>(UnlockFileEx(file_.get(), 0, 1, 0, &at));
    locked_ = false;
  }
  file_.Close();
}

bool WindowsListLock::Retake(const std::wstring& path) {
  Release();
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) return true;
  WindowsListLock again(std::move(file));
  if (!again.held()) return false;
  locked_ = std::exchange(again.locked_, false);
  file_ = std::move(again.file_);
  return true;
}

}  // namespace kestrane
