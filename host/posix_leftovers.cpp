#include "host/posix_leftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include "ascii/ascii.h"
#include "host/posix_path.h"
#include "host/posix_unique_fd.h"

namespace kestrane {
namespace {

constexpr std::string_view kMarker = ".kestrane-";
constexpr std::size_t kTagLength = 6;

bool IsTagCharacter(char c) { return (c >= '0' && c <= '9') || IsAsciiLetter(c); }

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True for a file that can only be a new file of this program's: a regular file with one name,
// the running user's or, written by the superuser, given the list's owner.
bool MayBeLeftover(const struct stat& info, std::optional<uid_t> list_owner) {
  return S_ISREG(info.st_mode) && info.st_nlink == 1 &&
         (info.st_uid == geteuid() || (list_owner && info.st_uid == *list_owner));
}

// Opens the entry without following a link, without blocking on a pipe or on another
// program's lease, and without becoming its terminal. (A new file is always readable by its
// owner: it has the bits of a list its writer could read.)
UniqueFd OpenWithoutWaiting(int folder, const char* name) {
  return UniqueFd(openat(folder, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { closedir(directory); }
};

}  // namespace

void RemoveIfLeftover(int folder, const std::string& entry, std::optional<uid_t> list_owner) {
  const char* const name = entry.c_str();
  struct stat named;
  if (fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!MayBeLeftover(named, list_owner)) return;
  const UniqueFd fd = OpenWithoutWaiting(folder, name);
  if (!fd.valid()) return;
  struct stat opened;
  if (fstat(fd.get(), &opened) != 0 || !SameFile(opened, named) ||
      !MayBeLeftover(opened, list_owner)) {
    return;
  }
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return;
  // Still the file under that name, which a writer may have just renamed away.
  struct stat now;
  if (fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(now, opened)) return;
  static_cast<void>(unlinkat(folder, name, 0));
}

void SweepFolder(int folder, const std::function<bool(std::string_view)>& is_leftover_name,
                 std::optional<uid_t> list_owner) {
  // The names are gathered first: removing entries while reading the folder may hide others.
  std::vector<std::string> names;
  {
    const int listing_fd = dup(folder);
    if (listing_fd < 0) return;
    const std::unique_ptr<DIR, DirectoryCloser> listing(fdopendir(listing_fd));
    if (!listing) {
      close(listing_fd);
      return;
    }
    while (const dirent* entry = readdir(listing.get())) {
      if (is_leftover_name(entry->d_name)) names.emplace_back(entry->d_name);
    }
  }
  for (const std::string& name : names) RemoveIfLeftover(folder, name, list_owner);
}

std::string NewFileName(std::string_view list_name, std::string_view tag) {
  std::string name = ".";
  name.append(list_name);
  name.append(kMarker);
  name.append(tag);
  return name;
}

bool IsNewFileName(std::string_view entry, std::string_view list_name) {
  return IsTemporaryName(entry, "." + std::string(list_name));
}

bool IsTemporaryName(std::string_view entry, std::string_view stem) {
  const std::size_t tag_start = stem.size() + kMarker.size();
  if (entry.size() != tag_start + kTagLength || !entry.starts_with(stem) ||
      entry.substr(stem.size(), kMarker.size()) != kMarker) {
    return false;
  }
  for (const char c : entry.substr(tag_start)) {
    if (!IsTagCharacter(c)) return false;
  }
  return true;
}

void SweepLeftoversBeside(const std::string& list_path) {
  const std::string_view directory = DirectoryOf(list_path);
  const std::string folder_path = directory.empty() ? "." : std::string(directory);
  const std::string_view list_name = NameOf(list_path);
  const UniqueFd folder(open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return;
  std::optional<uid_t> list_owner;
  struct stat list;
  if (fstatat(folder.get(), std::string(list_name).c_str(), &list, 0) == 0) {
    list_owner = list.st_uid;
  }
  SweepFolder(
      folder.get(), [&](std::string_view name) { return IsNewFileName(name, list_name); },
      list_owner);
}

}  // namespace kestrane
