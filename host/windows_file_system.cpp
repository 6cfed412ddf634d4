#include "host/windows_file_system.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/failure.h"
#include "host/journal_record.h"
#include "host/read_whole.h"
#include "host/text_writer.h"
#include "host/windows_errors.h"
#include "host/windows_file_io.h"
#include "host/windows_handle.h"
#include "host/windows_held_end.h"
#include "host/windows_journal.h"
#include "host/windows_leftovers.h"
#include "host/windows_list_lock.h"
#include "host/windows_path.h"
#include "host/windows_security.h"

namespace kestrane {
namespace {

// Other programs may read, write, rename and delete a file while it is open here.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// From 1601, where file times start, to 1970, in the 100-nanosecond units of file times.
constexpr std::int64_t kFileTimeOfUnixEpoch = 116444736000000000;

std::uint64_t Join(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

FileStamp StampOf(const BY_HANDLE_FILE_INFORMATION& info) {
  const auto written = static_cast<std::int64_t>(
      Join(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
  return {
      .device = info.dwVolumeSerialNumber,
      .file = Join(info.nFileIndexHigh, info.nFileIndexLow),
      .size = Join(info.nFileSizeHigh, info.nFileSizeLow),
      .modified_ns = (written - kFileTimeOfUnixEpoch) * 100,
  };
}

[[noreturn]] void ThrowOpenFailure(DWORD error, const std::wstring& path, std::string_view doing) {
  // Windows says "path not found" for a drive that does not exist; to the board it is 68.
  if ((error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_DRIVE) && NamesMissingDrive(path)) {
    ThrowWindowsFailure(FailureNumber::kDeviceUnavailable, error,
                        std::string(doing) + Utf8Of(path) + ": no such drive");
  }
  ThrowWindowsError(error, std::string(doing) + Utf8Of(path));
}

UniqueHandle OpenShared(const std::wstring& path, DWORD access, DWORD flags,
                        std::string_view doing) {
  UniqueHandle file(
      CreateFileW(path.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
  if (!file.valid()) ThrowOpenFailure(GetLastError(), path, doing);
  return file;
}

// Refuses a device or a pipe that was opened under a list's name, before a byte is moved.
void RequireDiskFile(HANDLE file, const std::wstring& path) {
  if (GetFileType(file) != FILE_TYPE_DISK) {
    throw Failure::About(FailureNumber::kPathFileAccessError, Utf8Of(path), "not a file");
  }
}

BY_HANDLE_FILE_INFORMATION InfoOf(HANDLE file, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) ThrowLastError("cannot examine " + Utf8Of(path));
  return info;
}

// ---- Reading ----

// The open file's full path as the system names it (each name as it is spelt on the disk, links
// followed), so that a replacement goes beside the very file that was read.
std::wstring FinalPathOf(HANDLE file, const std::wstring& path) {
  std::wstring final_path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size =
        GetFinalPathNameByHandleW(file, final_path.data(), static_cast<DWORD>(final_path.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    // Some file systems cannot name an open file; the path it was opened by serves as well.
    if (size == 0) return ExtendedPathOf(path);
    if (size < final_path.size()) {
      final_path.resize(size);
      return final_path;
    }
    final_path.resize(size);
  }
}

// Reads up to `count` bytes of `file` into `data`; 0 at the end.
std::size_t ReadSomeOf(HANDLE file, char* data, std::size_t count, const std::wstring& path) {
  DWORD got = 0;
  if (!ReadFile(file, data, static_cast<DWORD>(std::min(count, kMostAtOnce)), &got, nullptr)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF) return 0;
    ThrowWindowsError(error, "cannot read " + Utf8Of(path));
  }
  return got;
}

// ---- Checks before a replace ----

[[noreturn]] void ThrowGone(DWORD error, const std::wstring& path) {
  ThrowWindowsFailure(FailureNumber::kFileNotFound, error,
                      Utf8Of(path) + " is gone and is not made again");
}

[[noreturn]] void ThrowChanged(const std::wstring& path) {
  throw Failure::About(FailureNumber::kPermissionDenied, Utf8Of(path),
                       "changed by another program since it was read");
}

// Opens the list only to look at it, which no other program's sharing can refuse.
UniqueHandle OpenToExamine(const std::wstring& path) {
  UniqueHandle file(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) ThrowGone(error, path);
    ThrowOpenFailure(error, path, "cannot open ");
  }
  return file;
}

// Refuses the replace when the list on disk is no longer the one that was read.
void CheckUnchanged(const std::wstring& path, const FileStamp& stamp) {
  const UniqueHandle now = OpenToExamine(path);
  if (StampOf(InfoOf(now.get(), path)) != stamp) ThrowChanged(path);
}

// True when `file` is still the file named `path` (the same volume and file index).
bool StillNamed(HANDLE file, const std::wstring& path) {
  const UniqueHandle named(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                       OPEN_EXISTING, 0, nullptr));
  if (!named.valid()) return false;
  const BY_HANDLE_FILE_INFORMATION held = InfoOf(file, path);
  const BY_HANDLE_FILE_INFORMATION now = InfoOf(named.get(), path);
  return held.dwVolumeSerialNumber == now.dwVolumeSerialNumber &&
         held.nFileIndexHigh == now.nFileIndexHigh && held.nFileIndexLow == now.nFileIndexLow;
}

// The checks of a list about to be written, on a handle to it: a file on a disk, without the
// read-only attribute (which refuses the write for an administrator too), on a volume that
// takes writes, and still the file that was read.
BY_HANDLE_FILE_INFORMATION CheckWritable(HANDLE file, const std::wstring& path,
                                         const FileStamp& stamp) {
  RequireDiskFile(file, path);
  const BY_HANDLE_FILE_INFORMATION info = InfoOf(file, path);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    throw Failure::About(FailureNumber::kPathFileAccessError, Utf8Of(path), "read-only: nobody may write it");
  }
  DWORD volume_flags = 0;
  if (GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &volume_flags, nullptr,
                                    0) &&
      (volume_flags & FILE_READ_ONLY_VOLUME) != 0) {
    ThrowWindowsFailure(FailureNumber::kPermissionDenied, ERROR_WRITE_PROTECT,
                        "cannot write " + Utf8Of(path));
  }
  if (StampOf(info) != stamp) ThrowChanged(path);
  return info;
}

// The list opened for writing, once it has passed every check that comes before a change.
struct WritableList {
  UniqueHandle file;
  BY_HANDLE_FILE_INFORMATION info;
};

WritableList OpenListForWriting(const std::wstring& path, const FileStamp& stamp) {
  // Looked at first, so that a read-only or changed list is refused whatever its sharing.
  CheckWritable(OpenToExamine(path).get(), path, stamp);
  WritableList list;
  list.file = OpenShared(path, GENERIC_READ | GENERIC_WRITE, 0, "cannot open for writing ");
  // The checks again on what was opened, in case the name changed hands in between.
  list.info = CheckWritable(list.file.get(), path, stamp);
  return list;
}

// ---- Writing ----


void WriteContentsAt(HANDLE file, const ListContents& contents, std::uint64_t& offset,
                     const std::wstring& path) {
  WriteContents(contents, [&](std::string_view block) { WriteAt(file, block, offset, path); });
}



// ---- Replacing by rename ----

// A new file that is removed again unless it is released, having taken the list's place.
class TemporaryFile {
 public:
  TemporaryFile(std::wstring path, UniqueHandle file)
      : path_(std::move(path)), file_(std::move(file)) {}
  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::exchange(other.path_, {})), file_(std::move(other.file_)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    file_.Close();
    if (!path_.empty()) DeleteFileW(path_.c_str());
  }

  const std::wstring& path() const { return path_; }
  HANDLE handle() const { return file_.get(); }

  // Closes the file once it is the list, which it is whole whatever the close reports.
  void CloseIgnoringFailure() { static_cast<void>(file_.Close()); }

  // Keeps the file: it now is the list.
  void Release() { path_.clear(); }

 private:
  std::wstring path_;
  UniqueHandle file_;
};

// Errors of a folder that takes no new file, where the list may still be written in place.
bool TakesNoNewFile(DWORD error) {
  switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_INVALID_NAME:
    case ERROR_NOT_SUPPORTED:
      return true;
    default:
      return false;
  }
}

// A new file beside the list, named after it; nothing when its folder takes no new file.
std::optional<TemporaryFile> CreateTemporaryBeside(const std::wstring& path) {
  static unsigned attempt = 0;
  for (;;) {
    std::wstring temp_path = NewFilePath(path, GetCurrentProcessId(), attempt++);
    // WRITE_DAC and WRITE_OWNER, to give it the list's access list, owner and group; a folder
    // that grants no WRITE_OWNER still takes the file, which then keeps its own owner.
    // DELETE, to rename it through this handle. No sharing, so that it is never without its
    // writer's handle until it has the list's name: another run's sweep cannot open it.
    UniqueHandle file(CreateFileW(temp_path.c_str(),
                                  GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC | WRITE_OWNER,
                                  0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() && GetLastError() == ERROR_ACCESS_DENIED) {
      file = UniqueHandle(CreateFileW(temp_path.c_str(),
                                      GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    }
    if (file.valid()) return TemporaryFile(std::move(temp_path), std::move(file));
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
    if (TakesNoNewFile(error)) return std::nullopt;
    ThrowWindowsError(error, "cannot make a new file beside " + Utf8Of(path));
  }
}

// Gives the new file the list's attributes (hidden, system, archive) and creation time; a file
// system that keeps none of them is no reason to fail.
void KeepAttributes(HANDLE replacement, const BY_HANDLE_FILE_INFORMATION& list) {
  constexpr DWORD kKept = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                          FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO basic = {};
  basic.CreationTime.LowPart = list.ftCreationTime.dwLowDateTime;
  basic.CreationTime.HighPart = static_cast<LONG>(list.ftCreationTime.dwHighDateTime);
  basic.FileAttributes = (list.dwFileAttributes & kKept) != 0 ? (list.dwFileAttributes & kKept)
                                                              : FILE_ATTRIBUTE_NORMAL;
  static_cast<void>(SetFileInformationByHandle(replacement, FileBasicInfo, &basic, sizeof basic));
}

// Gives the open file `file` (opened with DELETE) the name `path`, over the file that has it;
// false (GetLastError telling why) when refused.
bool RenameOver(HANDLE file, const std::wstring& path) {
  // The structure ends in the name, with room for its NUL.
  std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + path.size() * sizeof(wchar_t));
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  rename->ReplaceIfExists = TRUE;
  rename->RootDirectory = nullptr;
  rename->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
  std::memcpy(rename->FileName, path.c_str(), (path.size() + 1) * sizeof(wchar_t));
  return SetFileInformationByHandle(file, FileRenameInfo, rename,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

// Errors of a rename refused because another program holds the list open.
bool HeldOpenElsewhere(DWORD error) {
  return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE;
}

// What a replace by rename left: the list replaced, or not, with the new file still held when
// there is one.
struct RenameOutcome {
  bool replaced = false;
  std::optional<TemporaryFile> held_new_file;
};

// Replaces the list by a new file; when a rename cannot keep the list as it is, nothing is
// changed and it must be rewritten in place. The run's lock on the list, if it holds one, is
// given up just before the rename, which it would refuse; the new file, held without sharing,
// keeps every other run off the list from then on (ReadList), for as long as it is held.
RenameOutcome ReplaceByRename(WritableList& list, const std::wstring& path,
                              const FileStamp& stamp, const ListContents& contents,
                              WindowsListLock* lock) {
  // A new file would take only this one of the list's names; its other names keep the list.
  if (list.info.nNumberOfLinks > 1) return {};
  std::optional<TemporaryFile> temp = CreateTemporaryBeside(path);
  if (!temp) return {};
  if (!GiveListSecurity(list.file.get(), temp->handle())) return {};
  KeepAttributes(temp->handle(), list.info);
  std::uint64_t offset = 0;
  WriteContentsAt(temp->handle(), contents, offset, path);
  FlushFile(temp->handle(), path);
  // The rename is refused while any handle to the list is open, these too.
  list.file.Close();
  if (lock != nullptr) lock->Release();
  // Last before the rename, so that only a write in this very instant can be overtaken.
  CheckUnchanged(path, stamp);
  if (!RenameOver(temp->handle(), path)) {
    const DWORD error = GetLastError();
    if (!HeldOpenElsewhere(error)) ThrowWindowsError(error, "cannot replace " + Utf8Of(path));
    return {.replaced = false, .held_new_file = std::move(temp)};
  }
  temp->Release();
  // Flushed once more under its new name, as a rename through the disk's cache would be; a
  // file system may report a failed write only at the close. The list is whole and new by now
  // whatever these say, as when its folder cannot be flushed.
  static_cast<void>(FlushFileBuffers(temp->handle()));
  temp->CloseIgnoringFailure();
  return {.replaced = true, .held_new_file = std::nullopt};
}

// ---- Rewriting in place ----

bool IsDiskFull(DWORD error) { return error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL; }

// Reserves the disk space of the new contents, so that a full disk is found before the first
// byte of the list is overwritten; on failure the list has its old length again.
void ReserveSpace(HANDLE file, std::uint64_t old_size, std::uint64_t new_size,
                  const std::wstring& path) {
  if (new_size <= old_size) return;
  FILE_ALLOCATION_INFO allocation = {};
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(new_size);
  if (SetFileInformationByHandle(file, FileAllocationInfo, &allocation, sizeof allocation)) return;
  const DWORD error = GetLastError();
  if (IsDiskFull(error)) ThrowWindowsError(error, "no space to write " + Utf8Of(path));
  // No reservation on this file system: zeros written past the end take the space as well.
  static constexpr std::array<char, 65536> kZeros{};
  std::uint64_t offset = old_size;
  try {
    while (offset < new_size) {
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(kZeros.size(), new_size - offset));
      WriteAt(file, std::string_view(kZeros.data(), count), offset, path);
    }
  } catch (const Failure&) {
    static_cast<void>(SetLength(file, old_size));
    throw;
  }
}

// The written form of `contents`, whole in memory, for the journal.
std::string WrittenForm(const ListContents& contents) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(WrittenSize(contents)));
  WriteContents(contents, [&](std::string_view block) { bytes.append(block); });
  return bytes;
}

std::uint64_t LengthOf(HANDLE file, const std::wstring& path) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) ThrowLastError("cannot examine " + Utf8Of(path));
  return static_cast<std::uint64_t>(size.QuadPart);
}

// Rewrites the list in place under a rollback journal, written whole before the first byte:
// a failure part-way puts the old contents back from it at once, and a forced end leaves it
// for the next run's read to settle.
void RewriteInPlace(WritableList& list, const std::wstring& path, const FileStamp& stamp,
                    const ListContents& contents) {
  const HANDLE file = list.file.get();
  const HeldBackEnd held;
  JournalRecord record{.list_path = Utf8Of(path),
                       .identity = IdentityOf(file, path),
                       .old_contents = ReadAllFromStart(file, path),
                       .new_contents = WrittenForm(contents)};
  if (record.old_contents.size() != stamp.size) ThrowChanged(path);
  const std::uint64_t reserved = record.reserved_length();
  WindowsJournal journal = WindowsJournal::Write(record);
  // Before the first byte the list is still whole: nothing to put back.
  try {
    ReserveSpace(file, stamp.size, reserved, path);
    if (!SetLength(file, reserved)) ThrowLastError("cannot write " + Utf8Of(path));
  } catch (const Failure&) {
    static_cast<void>(SetLength(file, stamp.size));
    journal.Remove();
    throw;
  }
  const auto put_back = [&] {
    PutBackOldContents(file, record, ReadAllFromStart(file, path), path);
    journal.Remove();
  };
  bool grew = false;
  try {
    std::uint64_t offset = 0;
    WriteAt(file, record.new_contents, offset, path);
    grew = LengthOf(file, path) > reserved;
    if (!grew) {
      if (!SetLength(file, record.new_contents.size())) {
        ThrowLastError("cannot write " + Utf8Of(path));
      }
      FlushFile(file, path);
    }
  } catch (const Failure&) {
    try {
      put_back();
    } catch (const Failure&) {
      // The write's own failure is the one to report; the journal stays for the next run.
    }
    throw;
  }
  if (grew) {
    put_back();
    throw Failure::About(FailureNumber::kPermissionDenied, Utf8Of(path),
                         "another program added to it while it was rewritten; its old "
                         "contents are back, with the addition after them");
  }
  journal.Remove();
  if (!list.file.Close()) ThrowLastError("cannot write " + Utf8Of(path));
}

// ---- Reading a list ----

// Removes the journals of the list at `path`, which is gone, if its folder is still there on
// the volume they were written on.
void ForgetJournalsOfGone(const std::wstring& path) {
  const std::wstring folder = FolderOf(path).empty() ? L"." : std::wstring(FolderOf(path));
  const UniqueHandle opened(CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info;
  if (!opened.valid() || !GetFileInformationByHandle(opened.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return;
  }
  // Named as the list would be once read: its folder as the disk spells it.
  std::wstring list = FinalPathOf(opened.get(), folder);
  if (FolderOf(list).size() != list.size()) list += L'\\';
  list += NameOf(path);
  ForgetJournalsOfGoneList(list, info.dwVolumeSerialNumber);
}

// Reads the disk file open as `file` from where it stands, calling `opened` first.
LoadedFile ReadOpenFile(HANDLE file, const std::wstring& path,
                        const std::function<void()>& opened) {
  const BY_HANDLE_FILE_INFORMATION info = InfoOf(file, path);
  opened();
  LoadedFile loaded;
  // Taken before the read, so a change made while it runs shows as a change at the replace.
  loaded.stamp = StampOf(info);
  if (loaded.stamp.size > std::numeric_limits<std::size_t>::max()) {
    throw Failure::About(FailureNumber::kOutOfMemory, Utf8Of(path), "too large for the memory");
  }
  // The path is kept as UTF-8; it came from code page 437, so it holds no unpaired surrogate
  // that the round trip could lose.
  loaded.host_path = Utf8Of(FinalPathOf(file, path));
  try {
    ReadWhole(
        static_cast<std::size_t>(loaded.stamp.size),
        [&](char* data, std::size_t count) { return ReadSomeOf(file, data, count, path); },
        loaded);
  } catch (const std::bad_alloc&) {
    throw Failure::About(FailureNumber::kOutOfMemory, Utf8Of(path), "too large for the memory");
  }
  return loaded;
}

}  // namespace

LoadedFile WindowsFileSystem::Read(std::string_view board_path,
                                   const std::function<void()>& opened) {
  const std::wstring path = WindowsPathOf(board_path);
  const UniqueHandle file =
      OpenShared(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN, "cannot open ");
  RequireDiskFile(file.get(), path);
  return ReadOpenFile(file.get(), path, opened);
}

LoadedFile WindowsFileSystem::ReadList(std::string_view board_path,
                                       const std::function<void()>& opened) {
  const std::wstring path = WindowsPathOf(board_path);
  // A run that replaced the list by rename since it was opened leaves the lock on the old file:
  // the name is opened again, a few times at most.
  for (int attempt = 1;; ++attempt) {
    UniqueHandle file;
    try {
      file = OpenShared(path, GENERIC_READ, FILE_FLAG_SEQUENTIAL_SCAN, "cannot open ");
    } catch (const Failure& failure) {
      if (failure.number() == FailureNumber::kFileNotFound) ForgetJournalsOfGone(path);
      throw;
    }
    RequireDiskFile(file.get(), path);
    auto lock = std::make_shared<WindowsListLock>(std::move(file));
    if (!lock->held()) {
      throw Failure::About(FailureNumber::kPermissionDenied, Utf8Of(path),
                           "busy: another run is sorting it");
    }
    if (StillNamed(lock->handle(), path)) {
      const std::wstring list_path = FinalPathOf(lock->handle(), path);
      // A run replacing the list gives its lock up just before the rename, which Windows
      // refuses while any handle to the list is open: its new file, which it holds to the end,
      // shows that the list is still its.
      if (NewFileInUse(list_path)) {
        throw Failure::About(FailureNumber::kPermissionDenied, Utf8Of(path),
                             "busy: another run is replacing it");
      }
      SettleJournals(list_path, lock->handle());
      LoadedFile loaded = ReadOpenFile(lock->handle(), path, opened);
      loaded.hold = std::move(lock);
      return loaded;
    }
    if (attempt == 3) {
      throw Failure::About(FailureNumber::kPermissionDenied, Utf8Of(path),
                           "busy: another program keeps replacing it");
    }
  }
}


bool WindowsFileSystem::HasUnsettledRewrite(std::string_view board_path) {
  try {
    const std::wstring path = WindowsPathOf(board_path);
    const UniqueHandle list(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                        OPEN_EXISTING, 0, nullptr));
    return list.valid() && HasJournal(FinalPathOf(list.get(), path));
  } catch (const Failure&) {
    return false;
  }
}

void WindowsFileSystem::SweepLeftovers(std::string_view board_path) {
  // Whatever lists a run visits, a journal that never became whole is of no use to any.
  if (!state_folder_swept_) {
    state_folder_swept_ = true;
    SweepStateFolder();
  }
  std::wstring path;
  try {
    path = WindowsPathOf(board_path);
  } catch (const Failure&) {
    // Whatever is wrong with the path, the read that follows finds and reports it.
    return;
  }
  // Beside the very file a read opens, as its new file would be: a link followed, each name as
  // the disk spells it.
  const UniqueHandle list(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  if (!list.valid() || GetFileType(list.get()) != FILE_TYPE_DISK) return;
  const std::wstring list_path = FinalPathOf(list.get(), path);
  SweepLeftoversBeside(list_path);
  SweepTornJournals(list_path);
}

void WindowsFileSystem::Replace(const LoadedFile& original, const ListContents& contents) {
  const std::wstring path = WideOfUtf8(original.host_path);
  // The hold of a list read by ReadList is its lock.
  auto* const lock = static_cast<WindowsListLock*>(original.hold.get());
  WritableList list = OpenListForWriting(path, original.stamp);
  const RenameOutcome renamed = ReplaceByRename(list, path, original.stamp, contents, lock);
  if (renamed.replaced) return;
  list.file.Close();
  // Locked again for the rewrite, if the rename gave the lock up: asked for once, never waited
  // for. Another run that holds it now (its read of the list is what refused the rename, as
  // often as not) finds this run's new file held and backs off from the list without reading
  // it; the new file stays held to the end of the rewrite, so any run that comes later does
  // the same, lock or no lock.
  if (lock != nullptr && !lock->held()) static_cast<void>(lock->Retake(path));
  // Opened and checked again: the list may have been closed, or have changed, meanwhile.
  list = OpenListForWriting(path, original.stamp);
  RewriteInPlace(list, path, original.stamp, contents);
}

std::unique_ptr<FileSystem> OpenHostFileSystem() {
  // An end of the process from outside waits for a list being rewritten in place, as the POSIX
  // build holds signals back inside the safe write.
  HoldBackEndsAtConsoleEvents();
  return std::make_unique<WindowsFileSystem>();
}

}  // namespace kestrane
