#include "host/windows_journal.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/content_hash.h"
#include "host/failure.h"
#include "host/windows_errors.h"
#include "host/windows_file_io.h"
#include "host/windows_leftovers.h"
#include "host/windows_list_lock.h"
#include "host/windows_path.h"
#include "host/windows_private_file.h"

namespace kestrane {
namespace {

constexpr std::wstring_view kBesideSuffix = L".kestrane.journal";
// A journal in the state folder: the hash of its list's path in hexadecimal, and this.
constexpr std::wstring_view kStateSuffix = L".journal";
constexpr std::size_t kStateStemLength = 16;

std::uint64_t Join(DWORD high, DWORD low) { return (std::uint64_t{high} << 32) | low; }

std::wstring StateFolder() {
  std::wstring local(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", local.data(),
                                               static_cast<DWORD>(local.size()));
    if (size == 0) return {};
    if (size < local.size()) {
      local.resize(size);
      return local + L"\\Kestrane";
    }
    local.resize(size);
  }
}

// True on a file system whose file numbers are given again to later files: FAT's number is
// the file's place in its folder, so there the creation time tells files apart too. NTFS's
// number carries a count of its reuse; and wine, which shows every disk as NTFS, reports as the
// creation time the time of the last change, which a rewrite moves.
bool FileNumbersReused(HANDLE file) {
  std::array<wchar_t, MAX_PATH + 1> name{};
  if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, name.data(),
                                     static_cast<DWORD>(name.size()))) {
    return false;
  }
  const std::wstring_view system = name.data();
  return system.starts_with(L"FAT") || system == L"exFAT";
}

// True for the name a journal in the state folder has while it is written: its own name
// (sixteen lower-case hexadecimal digits and ".journal") as NewFilePath gives it.
bool IsStateTemporaryName(std::wstring_view entry) {
  if (entry.size() <= kStateStemLength) return false;
  for (const wchar_t c : entry.substr(0, kStateStemLength)) {
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  const std::wstring journal_name =
      std::wstring(entry.substr(0, kStateStemLength)) + std::wstring(kStateSuffix);
  return IsNewFileName(entry, journal_name);
}

[[noreturn]] void LeaveAlone(const std::wstring& list, const std::string& why) {
  throw Failure::About(FailureNumber::kPathFileAccessError, Utf8Of(list), "left alone: " + why);
}

// Opens and locks the journal at `path` when it may be trusted: a file on a disk, not a link
// or a folder, the user's own and open to no one else (on a file system that keeps owners and
// access lists), and no other process's. Null when there is none.
std::unique_ptr<WindowsListLock> OpenTrustedJournal(const std::wstring& path,
                                                    const std::wstring& list) {
  const std::string named = "its journal " + Utf8Of(path);
  UniqueHandle file(CreateFileW(path.c_str(), GENERIC_READ | DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return nullptr;
    // Its writer holds it open for writing, and shares no writing.
    if (error == ERROR_SHARING_VIOLATION) LeaveAlone(list, "another process holds " + named);
    LeaveAlone(list, named + " cannot be opened (error " + std::to_string(error) + ")");
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    LeaveAlone(list, named + " is not a regular file");
  }
  switch (PrivacyOf(file.get())) {
    case Privacy::kPrivate:
    case Privacy::kNoSecurity:
      break;
    case Privacy::kOtherOwner:
      LeaveAlone(list, named + " belongs to another user");
    case Privacy::kOpenToOthers:
      LeaveAlone(list, named + " is open to other users");
  }
  // The journal's writer locks it as a run locks its list.
  auto locked = std::make_unique<WindowsListLock>(std::move(file));
  if (!locked->held()) LeaveAlone(list, "another process holds " + named);
  return locked;
}

// A journal whose lock another process took as it passed from the handle that wrote it to the
// one that holds it by its name: no journal to rewrite the list under, in any folder.
class JournalLost : public Failure {
 public:
  explicit JournalLost(const std::wstring& path)
      : Failure(Failure::About(FailureNumber::kPermissionDenied, Utf8Of(path),
                               "another process took the journal's lock as it was written")) {}
};

bool RemoveOpenFile(HANDLE file) {
  FILE_DISPOSITION_INFO gone = {};
  gone.DeleteFile = TRUE;
  return SetFileInformationByHandle(file, FileDispositionInfo, &gone, sizeof gone) != 0;
}

// Writes the journal at `path` under a new file's name in its folder, then renames it into
// place; the open journal, locked, or Failure with nothing left.
std::unique_ptr<WindowsListLock> WriteJournalFile(const std::wstring& path,
                                                  const JournalRecord& record) {
  static unsigned attempt = 0;
  std::wstring temp;
  UniqueHandle file;
  for (;;) {
    temp = NewFilePath(path, GetCurrentProcessId(), attempt++);
    // Others may read it and see it renamed, but not write it; only the user may open it.
    UserOnlySecurity security;
    file = UniqueHandle(CreateFileW(temp.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                    FILE_SHARE_READ | FILE_SHARE_DELETE, security.attributes(),
                                    CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (file.valid()) break;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      ThrowWindowsError(error, "cannot make a journal " + Utf8Of(temp));
    }
  }
  try {
    std::uint64_t offset = 0;
    const JournalEncoding encoding(record);
    for (const std::string_view piece : encoding.pieces()) WriteAt(file.get(), piece, offset, temp);
    FlushFile(file.get(), temp);
  } catch (const Failure&) {
    static_cast<void>(RemoveOpenFile(file.get()));
    throw;
  }
  // Locked for its whole life, as a run locks its list.
  auto locked = std::make_unique<WindowsListLock>(std::move(file));
  // Not over another journal: one already there is the next run's to settle.
  if (!locked->held() || !MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH)) {
    const DWORD error = locked->held() ? GetLastError() : ERROR_LOCK_VIOLATION;
    if (locked->held()) static_cast<void>(RemoveOpenFile(locked->handle()));
    ThrowWindowsError(error, "cannot name the journal " + Utf8Of(path));
  }
  // Held from here on through its own name, so that its removal goes by that name on every
  // system (wine removes a file by the name its handle was opened with). No other run settles
  // it meanwhile: the list's own lock keeps them away.
  UniqueHandle named(CreateFileW(path.c_str(), GENERIC_READ | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!named.valid()) {
    const DWORD error = GetLastError();
    static_cast<void>(DeleteFileW(path.c_str()));
    ThrowWindowsError(error, "cannot open the journal " + Utf8Of(path));
  }
  // The two handles cannot both hold the lock, so for a moment neither does: whatever takes it
  // meanwhile, the journal is not this run's to rely on, and it goes before any byte of the list
  // is written.
  locked->Release();
  auto relocked = std::make_unique<WindowsListLock>(std::move(named));
  if (!relocked->held()) {
    static_cast<void>(DeleteFileW(path.c_str()));
    throw JournalLost(path);
  }
  return relocked;
}

}  // namespace

FileIdentity IdentityOf(HANDLE file, const std::wstring& path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file, &info)) ThrowLastError("cannot examine " + Utf8Of(path));
  FileIdentity identity{.device = info.dwVolumeSerialNumber,
                        .file = Join(info.nFileIndexHigh, info.nFileIndexLow),
                        .birth_ns = std::nullopt};
  if (FileNumbersReused(file)) {
    identity.birth_ns = static_cast<std::int64_t>(Join(info.ftCreationTime.dwHighDateTime,
                                                       info.ftCreationTime.dwLowDateTime)) *
                        100;
  }
  return identity;
}

std::wstring JournalBeside(const std::wstring& list_path) {
  return std::wstring(FolderOf(list_path)) + L"." + std::wstring(NameOf(list_path)) +
         std::wstring(kBesideSuffix);
}

std::wstring JournalInStateFolder(const std::wstring& list_path) {
  const std::wstring folder = StateFolder();
  if (folder.empty()) return {};
  // Named for the path in capitals, so that a list gone since, its name spelt in another case
  // by the board, still finds its journal.
  std::wstring key = list_path;
  if (!key.empty()) {
    static_cast<void>(LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, list_path.data(),
                                    static_cast<int>(list_path.size()), key.data(),
                                    static_cast<int>(key.size()), nullptr, nullptr, 0));
  }
  wchar_t stem[kStateStemLength + 1];
  std::swprintf(stem, kStateStemLength + 1, L"%016llx",
                static_cast<unsigned long long>(HashOf(Utf8Of(key))));
  return folder + L"\\" + stem + std::wstring(kStateSuffix);
}

WindowsJournal WindowsJournal::Write(const JournalRecord& record) {
  const std::wstring list = WideOfUtf8(record.list_path);
  try {
    return WindowsJournal(WriteJournalFile(JournalBeside(list), record));
  } catch (const JournalLost&) {
    throw;
  } catch (const Failure&) {
    // The folder takes no new file: the state folder instead.
  }
  const std::wstring folder = StateFolder();
  if (folder.empty()) {
    throw Failure(FailureNumber::kPathNotFound, "the user has no folder for a journal");
  }
  UserOnlySecurity security;
  if (!CreateDirectoryW(folder.c_str(), security.attributes()) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    ThrowLastError("cannot make the folder " + Utf8Of(folder));
  }
  return WindowsJournal(WriteJournalFile(JournalInStateFolder(list), record));
}

void WindowsJournal::Remove() {
  if (!file_) return;
  static_cast<void>(RemoveOpenFile(file_->handle()));
  file_.reset();
}

void PutBackOldContents(HANDLE list, const JournalRecord& record, std::string_view list_bytes,
                        const std::wstring& path) {
  const PutBack put_back = PutBackWrites(list_bytes, record);
  for (const ListWrite& write : put_back.writes) {
    std::uint64_t offset = write.offset;
    WriteAt(list, write.bytes, offset, path);
  }
  if (!SetLength(list, put_back.length)) ThrowLastError("cannot write " + Utf8Of(path));
  FlushFile(list, path);
}

void SettleJournals(const std::wstring& list_path, HANDLE list) {
  for (const std::wstring& journal_path : {JournalBeside(list_path),
                                           JournalInStateFolder(list_path)}) {
    if (journal_path.empty()) continue;
    const std::unique_ptr<WindowsListLock> journal = OpenTrustedJournal(journal_path, list_path);
    if (!journal) continue;
    const std::string named = "its journal " + Utf8Of(journal_path);
    const std::optional<JournalRecord> record =
        DecodeJournal(ReadAllFromStart(journal->handle(), journal_path));
    if (!record) LeaveAlone(list_path, named + " is torn or is no journal");
    if (record->list_path != Utf8Of(list_path)) {
      LeaveAlone(list_path, named + " names another list, " + record->list_path);
    }
    if (!IdentityOf(list, list_path).SameFileAs(record->identity)) {
      LeaveAlone(list_path, "it is another file than the one " + named + " was written for");
    }
    const std::string bytes = ReadAllFromStart(list, list_path);
    switch (JudgeList(bytes, *record)) {
      case ListStanding::kChanged:
        LeaveAlone(list_path,
                   "it was changed since its rewrite was interrupted; " + named + " is kept");
      case ListStanding::kInterrupted: {
        const UniqueHandle writable(CreateFileW(
            list_path.c_str(), GENERIC_READ | GENERIC_WRITE,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
            nullptr));
        if (!writable.valid() ||
            !IdentityOf(writable.get(), list_path).SameFileAs(record->identity)) {
          LeaveAlone(list_path, "its old contents cannot be put back");
        }
        PutBackOldContents(writable.get(), *record, bytes, list_path);
        break;
      }
      case ListStanding::kOld:
      case ListStanding::kNew:
        break;
    }
    static_cast<void>(RemoveOpenFile(journal->handle()));
  }
}

void ForgetJournalsOfGoneList(const std::wstring& list_path, DWORD folder_volume) {
  for (const std::wstring& journal_path : {JournalBeside(list_path),
                                           JournalInStateFolder(list_path)}) {
    if (journal_path.empty()) continue;
    try {
      const std::unique_ptr<WindowsListLock> journal = OpenTrustedJournal(journal_path, list_path);
      if (!journal) continue;
      const std::optional<JournalRecord> record =
          DecodeJournal(ReadAllFromStart(journal->handle(), journal_path));
      // The board may spell the list's name in another case than the disk does.
      if (!record || !SameIgnoringCase(WideOfUtf8(record->list_path), list_path) ||
          record->identity.device != folder_volume) {
        continue;
      }
      // Still gone now that the journal is held: no run made the list again meanwhile.
      if (GetFileAttributesW(list_path.c_str()) != INVALID_FILE_ATTRIBUTES ||
          GetLastError() != ERROR_FILE_NOT_FOUND) {
        continue;
      }
      static_cast<void>(RemoveOpenFile(journal->handle()));
    } catch (const Failure&) {
      // Not trusted, or held by another run: it stays.
    }
  }
}

void SweepTornJournals(const std::wstring& list_path) {
  for (const std::wstring& journal_path : {JournalBeside(list_path),
                                           JournalInStateFolder(list_path)}) {
    // Only the user writes journals of the user's runs.
    if (!journal_path.empty()) SweepNewFilesOf(journal_path, nullptr);
  }
}

void SweepStateFolder() {
  const std::wstring folder = StateFolder();
  if (folder.empty()) return;
  // Only the user writes journals of the user's runs.
  SweepFolder(folder + L"\\", L"*", IsStateTemporaryName, nullptr);
}

bool HasJournal(const std::wstring& list_path) {
  for (const std::wstring& journal_path : {JournalBeside(list_path),
                                           JournalInStateFolder(list_path)}) {
    if (!journal_path.empty() && GetFileAttributesW(journal_path.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return true;
    }
  }
  return false;
}

}  // namespace kestrane
