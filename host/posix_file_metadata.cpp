#include "host/posix_file_metadata.h"

#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "host/posix_errors.h"

namespace kestrane {
namespace {

// Dropped by the kernel on any write to the file, so no rewrite keeps it.
constexpr std::string_view kFileCapabilities = "security.capability";

#ifdef __linux__

// The names of the attributes of `fd` the running user can see; none where the file system
// keeps none.
std::vector<std::string> AttributeNames(int fd, bool& whole) {
  std::string names;
  for (;;) {
    const ssize_t size = flistxattr(fd, nullptr, 0);
    if (size <= 0) return {};
    names.resize(static_cast<std::size_t>(size));
    const ssize_t got = flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<std::size_t>(got));
      break;
    }
    // The list grew in between: ask again.
    if (errno == ERANGE) continue;
    whole = false;
    return {};
  }
  std::vector<std::string> result;
  for (std::size_t at = 0; at < names.size();) {
    const std::size_t end = names.find('\0', at);
    const std::size_t stop = end == std::string::npos ? names.size() : end;
    if (stop > at) result.emplace_back(names, at, stop - at);
    at = stop + 1;
  }
  return result;
}

// The value of attribute `name` of `fd`; false when it went meanwhile (`whole` is cleared when
// it is there but cannot be read).
bool ReadAttribute(int fd, const std::string& name, std::string& value, bool& whole) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name.c_str(), nullptr, 0);
    if (size < 0) {
      if (errno != ENODATA) whole = false;
      return false;
    }
    value.resize(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(fd, name.c_str(), value.data(), value.size());
    if (got >= 0) {
      value.resize(static_cast<std::size_t>(got));
      return true;
    }
    if (errno == ERANGE) continue;
    if (errno != ENODATA) whole = false;
    return false;
  }
}

// The inode flags of `fd`, all of them; zero where the file system has none.
int AllInodeFlags(int fd) {
  int flags = 0;
  return ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 ? flags : 0;
}

void GiveAttributes(int fd, const FileMetadata& wanted, const FileMetadata& has) {
  for (const auto& had : has.attributes) {
    const std::string& name = had.first;
    const bool kept = std::any_of(wanted.attributes.begin(), wanted.attributes.end(),
                                  [&](const auto& attribute) { return attribute.first == name; });
    if (!kept) static_cast<void>(fremovexattr(fd, name.c_str()));
  }
  for (const auto& attribute : wanted.attributes) {
    if (std::find(has.attributes.begin(), has.attributes.end(), attribute) !=
        has.attributes.end()) {
      continue;
    }
    static_cast<void>(fsetxattr(fd, attribute.first.c_str(), attribute.second.data(),
                                attribute.second.size(), 0));
  }
}

void GiveInodeFlags(int fd, unsigned wanted) {
  int flags = 0;
  if (ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
    if (wanted == 0) return;
    flags = 0;
  }
  const int given = static_cast<int>((static_cast<unsigned>(flags) & ~KeptInodeFlags()) | wanted);
  if (given != flags) static_cast<void>(ioctl(fd, FS_IOC_SETFLAGS, &given));
}

#endif  // __linux__

}  // namespace

unsigned KeptInodeFlags() {
#ifdef __linux__
  return FS_NODUMP_FL | FS_NOATIME_FL | FS_SYNC_FL | FS_COMPR_FL | FS_NOCOW_FL;
#else
  return 0;
#endif
}

FileMetadata ReadFileMetadata(int fd, const std::string& path) {
  struct stat info;
  if (fstat(fd, &info) != 0) ThrowErrno(errno, "cannot examine " + path);
  FileMetadata metadata;
  metadata.mode = info.st_mode & 07777;
  metadata.owner = info.st_uid;
  metadata.group = info.st_gid;
#ifdef __linux__
  for (std::string& name : AttributeNames(fd, metadata.whole)) {
    std::string value;
    if (ReadAttribute(fd, name, value, metadata.whole)) {
      metadata.attributes.emplace_back(std::move(name), std::move(value));
    }
  }
  std::sort(metadata.attributes.begin(), metadata.attributes.end());
  metadata.inode_flags = static_cast<unsigned>(AllInodeFlags(fd)) & KeptInodeFlags();
#endif
  return metadata;
}

FileMetadata KeptByRewrite(FileMetadata metadata) {
  std::erase_if(metadata.attributes,
                [](const auto& attribute) { return attribute.first == kFileCapabilities; });
  return metadata;
}

void GiveFileMetadata(int fd, const FileMetadata& wanted) {
  const FileMetadata has = ReadFileMetadata(fd, "the new file");
  // The owner first: a change of owner clears set-id bits, which the mode then gives back.
  const uid_t owner = has.owner == wanted.owner ? static_cast<uid_t>(-1) : wanted.owner;
  const gid_t group = has.group == wanted.group ? static_cast<gid_t>(-1) : wanted.group;
  if (owner != static_cast<uid_t>(-1) || group != static_cast<gid_t>(-1)) {
    static_cast<void>(fchown(fd, owner, group));
  }
#ifdef __linux__
  // Before the mode: setting or removing an ACL sets the group bits, which the mode then gives
  // exactly (with an ACL they are its mask, as they are on the list).
  GiveAttributes(fd, wanted, has);
#endif
  static_cast<void>(fchmod(fd, wanted.mode));
#ifdef __linux__
  GiveInodeFlags(fd, wanted.inode_flags);
#endif
}

}  // namespace kestrane
