#pragma once

#include <windows.h>

#include <string>

#include "host/windows_handle.h"

namespace kestrane {

/// A list locked for one run's pass, so that no other run reads or rewrites it meanwhile: an
/// open handle to it with an exclusive byte-range lock on one byte far beyond the end any file
/// can reach. Windows' byte-range locks bar reads and writes of the bytes they cover, so only
/// that byte is locked: other programs still read and write the list as before.
class WindowsListLock {
 public:
  /// Takes the lock on `file` (opened for reading or writing) without waiting. Holds nothing,
  /// and held() is false, when another run holds it. A file system that keeps no locks leaves
  /// the list unlocked but held (any refusal but a lock another handle holds).
  explicit WindowsListLock(UniqueHandle file);
  WindowsListLock(const WindowsListLock&) = delete;
  WindowsListLock& operator=(const WindowsListLock&) = delete;
  ~WindowsListLock() { Release(); }

  /// True while the lock is held.
  bool held() const { return file_.valid(); }

  /// The locked handle, or INVALID_HANDLE_VALUE once released.
  HANDLE handle() const { return file_.get(); }

  /// Gives the lock up and closes the handle: a rename over the list is refused while any
  /// handle to it is open.
  void Release();

  /// Opens the list at `path` again and takes the lock once more after Release(), without
  /// waiting; false when another run took it meanwhile (or the list cannot be opened, which
  /// the write that follows finds and reports).
  bool Retake(const std::wstring& path);

 private:
  bool locked_ = false;
  UniqueHandle file_;
};

}  // namespace kestrane
