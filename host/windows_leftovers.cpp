#include "host/windows_leftovers.h"

#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <functional>
#include <memory>
#include <vector>

#include "host/windows_handle.h"
#include "host/windows_path.h"
#include "host/windows_private_file.h"

namespace kestrane {
namespace {

constexpr std::wstring_view kMarker = L".kestrane-";
constexpr std::wstring_view kEnding = L".tmp";

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// The digits at the start of `text`, taken off it; false when there are none.
bool TakeNumber(std::wstring_view& text) {
  std::size_t digits = 0;
  while (digits < text.size() && IsDigit(text[digits])) ++digits;
  text.remove_prefix(digits);
  return digits > 0;
}

// The owner of an open file, kept in its security descriptor; no owner on a file system
// without them (FAT).
class FileOwner {
 public:
  explicit FileOwner(HANDLE file) {
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner_, nullptr, nullptr,
                        nullptr, &descriptor_) != ERROR_SUCCESS) {
      owner_ = nullptr;
      descriptor_ = nullptr;
    }
  }
  FileOwner(const FileOwner&) = delete;
  FileOwner& operator=(const FileOwner&) = delete;
  ~FileOwner() {
    if (descriptor_ != nullptr) LocalFree(descriptor_);
  }

  PSID get() const { return owner_; }

 private:
  PSID owner_ = nullptr;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

bool BelongsToRunnerOrListOwner(HANDLE file, PSID list_owner) {
  const FileOwner owner(file);
  if (owner.get() == nullptr) return true;
  if (list_owner != nullptr && EqualSid(owner.get(), list_owner)) return true;
  return IsRunningUser(owner.get(), RunningUser());
}

void RemoveIfLeftover(const std::wstring& path, PSID list_owner) {
  // No sharing at all: refused while its writer, or anyone, has it open. Not through a link.
  const UniqueHandle file(CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, 0,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                      nullptr));
  if (!file.valid() || GetFileType(file.get()) != FILE_TYPE_DISK) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info)) return;
  if ((info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
      info.nNumberOfLinks != 1 || !BelongsToRunnerOrListOwner(file.get(), list_owner)) {
    return;
  }
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  static_cast<void>(SetFileInformationByHandle(file.get(), FileDispositionInfo, &disposition,
                                               sizeof disposition));
}

struct FindCloser {
  void operator()(HANDLE find) const { FindClose(find); }
};

// The names in the folder `folder` (its path, ending in a separator) that the wildcard
// `pattern` finds and `accepted` takes, all gathered before any is acted on: removing entries
// while the folder is read may hide others. None when the folder cannot be read.
std::vector<std::wstring> NamesIn(const std::wstring& folder, std::wstring_view pattern,
                                  const std::function<bool(std::wstring_view)>& accepted) {
  WIN32_FIND_DATAW found;
  const std::wstring search = folder + std::wstring(pattern);
  HANDLE first =
      FindFirstFileExW(search.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  std::vector<std::wstring> names;
  if (first == INVALID_HANDLE_VALUE) return names;
  const std::unique_ptr<void, FindCloser> find(first);
  do {
    if (accepted(found.cFileName)) names.emplace_back(found.cFileName);
  } while (FindNextFileW(first, &found));
  return names;
}

// The names of the new files that NewFilePath gives for `path`, in its folder.
std::vector<std::wstring> NewFilesOf(const std::wstring& path) {
  const std::wstring name(NameOf(path));
  return NamesIn(std::wstring(FolderOf(path)), name + std::wstring(kMarker) + L"*",
                 [&](std::wstring_view entry) { return IsNewFileName(entry, name); });
}

}  // namespace

std::wstring NewFilePath(std::wstring_view list_path, unsigned long process, unsigned attempt) {
  std::wstring path(list_path);
  path += kMarker;
  path += std::to_wstring(process) + L"-" + std::to_wstring(attempt);
  path += kEnding;
  return path;
}

bool IsNewFileName(std::wstring_view entry, std::wstring_view list_name) {
  if (entry.size() <= list_name.size() + kMarker.size() ||
      !SameIgnoringCase(entry.substr(0, list_name.size()), list_name)) {
    return false;
  }
  entry.remove_prefix(list_name.size());
  if (!SameIgnoringCase(entry.substr(0, kMarker.size()), kMarker)) return false;
  entry.remove_prefix(kMarker.size());
  if (!TakeNumber(entry) || !entry.starts_with(L'-')) return false;
  entry.remove_prefix(1);
  return TakeNumber(entry) && SameIgnoringCase(entry, kEnding);
}

void SweepFolder(const std::wstring& folder, std::wstring_view pattern,
                 const std::function<bool(std::wstring_view)>& is_leftover_name,
                 PSID other_owner) {
  for (const std::wstring& entry : NamesIn(folder, pattern, is_leftover_name)) {
    RemoveIfLeftover(folder + entry, other_owner);
  }
}

void SweepNewFilesOf(const std::wstring& path, PSID other_owner) {
  const std::wstring folder(FolderOf(path));
  for (const std::wstring& entry : NewFilesOf(path)) RemoveIfLeftover(folder + entry, other_owner);
}

bool NewFileInUse(const std::wstring& list_path) {
  const std::wstring folder(FolderOf(list_path));
  for (const std::wstring& entry : NewFilesOf(list_path)) {
    // Opened to read, sharing everything: refused while its writer holds it, sharing nothing.
    // (Opened only to look at its attributes, no sharing would be asked at all.) Windows checks
    // access before sharing, and a new file carries its list's access list: a user it bars is
    // refused access whether or not a writer holds it, so that counts as held too.
    const UniqueHandle file(CreateFileW((folder + entry).c_str(), FILE_READ_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
    if (!file.valid()) {
      const DWORD error = GetLastError();
      if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) return true;
    }
  }
  return false;
}

void SweepLeftoversBeside(const std::wstring& list_path) {
  // The list's owner, whose new files a run of an administrator makes.
  const UniqueHandle list(CreateFileW(list_path.c_str(), READ_CONTROL,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, 0, nullptr));
  std::unique_ptr<FileOwner> list_owner;
  if (list.valid()) list_owner = std::make_unique<FileOwner>(list.get());
  SweepNewFilesOf(list_path, list_owner ? list_owner->get() : nullptr);
}

}  // namespace kestrane
