#include "host/posix_folder_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <utility>

#include "ascii/ascii.h"
#include "host/failure.h"
#include "host/posix_errors.h"

namespace kestrane {
namespace {

// The coarsest modification times a board's file system keeps (FAT's): a change within this
// time of the last one may leave the time as it was.
constexpr std::time_t kTimeGranularitySeconds = 2;

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True when `later` is at least the time granularity after `earlier`.
bool WellAfter(const timespec& later, const timespec& earlier) {
  if (later.tv_sec - earlier.tv_sec != kTimeGranularitySeconds) {
    return later.tv_sec - earlier.tv_sec > kTimeGranularitySeconds;
  }
  return later.tv_nsec >= earlier.tv_nsec;
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

[[noreturn]] void ThrowCannotSearch(int error, const std::string& listed) {
  if (error == ENOENT || error == ENOTDIR) {
    ThrowFailure(FailureNumber::kPathNotFound, error, "cannot search " + listed);
  }
  ThrowErrno(error, "cannot list " + listed);
}

}  // namespace

FolderIndex::FolderIndex(Clock clock) : clock_(std::move(clock)) {}

timespec FolderIndex::RealTime() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now;
}

std::optional<std::string> FolderIndex::FindCaseVariant(const std::string& directory,
                                                        std::string_view name) {
  const std::string listed = directory.empty() ? "." : directory;
  // The folder itself, not what a link there names: a link is listed afresh every time.
  struct stat info;
  if (lstat(listed.c_str(), &info) != 0) ThrowCannotSearch(errno, listed);
  const std::string upper = AsciiUpper(name);
  if (!S_ISDIR(info.st_mode)) {
    Folder once;
    List(listed, info, once);
    const auto found = once.first_by_upper.find(upper);
    if (found == once.first_by_upper.end()) return std::nullopt;
    return found->second;
  }

  Folder& folder = folders_[directory];
  // A folder changed within the time granularity of its listing may have changed since without
  // its time showing it: such an index is made afresh until a listing comes late enough.
  const bool current = folder.settled && folder.device == info.st_dev &&
                       folder.inode == info.st_ino && SameTime(folder.modified, info.st_mtim);
  if (!current) List(listed, info, folder);
  const auto found = folder.first_by_upper.find(upper);
  if (found == folder.first_by_upper.end()) return std::nullopt;
  return found->second;
}

void FolderIndex::List(const std::string& listed, const struct stat& info, Folder& folder) {
  const timespec listed_at = clock_();
  std::unique_ptr<DIR, DirectoryCloser> entries(opendir(listed.c_str()));
  if (!entries) ThrowCannotSearch(errno, listed);
  std::unordered_map<std::string, std::string> first_by_upper;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(entries.get());
    if (entry == nullptr) {
      if (errno != 0) ThrowErrno(errno, "cannot list " + listed);
      break;
    }
    const std::string_view entry_name(entry->d_name);
    // Of several case variants the first in byte order, whatever order the folder lists them.
    const auto [place, added] = first_by_upper.try_emplace(AsciiUpper(entry_name), entry_name);
    if (!added && entry_name < place->second) place->second = std::string(entry_name);
  }
  // Only a whole listing replaces the index: a failed one leaves the folder to be listed again.
  folder.first_by_upper = std::move(first_by_upper);
  folder.device = info.st_dev;
  folder.inode = info.st_ino;
  folder.modified = info.st_mtim;
  folder.settled = WellAfter(listed_at, info.st_mtim);
}

}  // namespace kestrane
