#include "host/posix_file_system.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>

#include "host/content_hash.h"
#include "host/failure.h"
#include "host/posix_errors.h"
#include "host/posix_file_io.h"
#include "host/posix_journal.h"
#include "host/posix_leftovers.h"
#include "host/posix_safe_write.h"
#include "host/posix_unique_fd.h"
#include "host/read_whole.h"

namespace kestrane {
namespace {

// As many links as the kernel itself follows before it gives up with ELOOP.
constexpr int kMaxLinkHops = 40;

// The target of the symbolic link `path`, as the link holds it.
std::string ReadLink(const std::string& path) {
  std::error_code error;
  std::string target = std::filesystem::read_symlink(path, error).string();
  if (error) ThrowErrno(error.value(), "cannot follow the link " + path);
  return target;
}

std::string RealPath(const std::string& path) {
  struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
  };
  const std::unique_ptr<char, FreeDeleter> real(realpath(path.c_str(), nullptr));
  if (!real) ThrowErrno(errno, "cannot follow the link to " + path);
  return real.get();
}

// The file `path` names, following symbolic links only while each belongs to the user or root:
// anyone who may write an area directory could otherwise point the program at any file. A
// followed link gives the target's real path, so that a replacement goes beside the target.
std::string FollowOwnedLinks(const std::string& path) {
  std::string current = path;
  for (int hops = 0;; ++hops) {
    struct stat info;
    if (lstat(current.c_str(), &info) != 0) ThrowErrno(errno, "cannot open " + current);
    if (!S_ISLNK(info.st_mode)) return hops == 0 ? current : RealPath(current);
    if (hops == kMaxLinkHops) ThrowFailure(FailureNumber::kPathNotFound, ELOOP, current);
    if (info.st_uid != geteuid() && info.st_uid != 0) {
      throw Failure::About(FailureNumber::kPathFileAccessError, current,
                           "a symbolic link of another user, not followed");
    }
    const std::string target = ReadLink(current);
    current = target.starts_with('/') ? target : JoinHostPath(DirectoryOf(current), target);
  }
}

// Asks for huge pages under a large buffer: fewer page faults while a list is read into it and
// fewer cache misses of the address translation while its lines are sorted.
void AdviseHugePages(char* buffer, std::size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(buffer);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + size) & ~(kHugePage - 1);
  // Only advice: where huge pages cannot be had, the buffer works as it is.
  if (end > begin)
    static_cast<void>(madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE));
#else
  static_cast<void>(buffer);
  static_cast<void>(size);
#endif
}

// Reads up to `count` bytes of `fd` into `data`; 0 at the end.
std::size_t ReadSomeOf(int fd, char* data, std::size_t count, const std::string& path) {
  for (;;) {
    const ssize_t got = read(fd, data, count);
    if (got >= 0) return static_cast<std::size_t>(got);
    const int error = errno;
    if (error != EINTR) ThrowErrno(error, "cannot read " + path);
  }
}

// Opens a file for reading without blocking (a pipe or a device named like a list cannot hold
// the run) and without following (a link put in place since the path was resolved is refused);
// only a regular file is taken. `info` gets what fstat says of it.
UniqueFd OpenForReading(const std::string& host_path, struct stat& info) {
  UniqueFd fd(open(host_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) {
    const int error = errno;
    if (error == ELOOP) {
      ThrowFailure(FailureNumber::kPathFileAccessError, error, host_path + " is now a link");
    }
    ThrowErrno(error, "cannot open " + host_path);
  }
  if (fstat(fd.get(), &info) != 0) ThrowErrno(errno, "cannot examine " + host_path);
  if (!S_ISREG(info.st_mode)) {
    throw Failure::About(FailureNumber::kPathFileAccessError, host_path, "not a regular file");
  }
  return fd;
}

}  // namespace

PosixFileSystem::PosixFileSystem(EnvironmentLookup environment)
    : environment_(std::move(environment)) {}

std::string PosixFileSystem::HostPathOf(std::string_view board_path) {
  try {
    return ResolveBoardPath(board_path, environment_, &folders_);
  } catch (const Failure&) {
  }
  // The folder as found, when only the file itself is missing.
  const std::size_t separator = board_path.find_last_of("\\/");
  if (separator != std::string_view::npos && separator > 0) {
    try {
      return ResolveBoardPath(board_path.substr(0, separator), environment_, &folders_) + "/" +
             std::string(board_path.substr(separator + 1));
    } catch (const Failure&) {
    }
  }
  std::string path(board_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

LoadedFile PosixFileSystem::Read(std::string_view board_path, const std::function<void()>& opened) {
  const std::string host_path =
      FollowOwnedLinks(ResolveBoardPath(board_path, environment_, &folders_));
  struct stat info;
  const UniqueFd fd = OpenForReading(host_path, info);
  return ReadOpenFile(fd.get(), info, host_path, opened);
}

LoadedFile PosixFileSystem::ReadList(std::string_view board_path,
                                     const std::function<void()>& opened) {
  std::string host_path;
  try {
    host_path = FollowOwnedLinks(ResolveBoardPath(board_path, environment_, &folders_));
  } catch (const Failure& failure) {
    if (failure.number() == FailureNumber::kFileNotFound) {
      ForgetJournalOfGoneList(HostPathOf(board_path));
    }
    throw;
  }
  // A run that replaced the list by rename since it was opened leaves the lock on the old file:
  // the name is opened again, a few times at most.
  for (int attempt = 1;; ++attempt) {
    struct stat info;
    UniqueFd fd = OpenForReading(host_path, info);
    if (!LockWithoutWaiting(fd.get())) {
      throw Failure::About(FailureNumber::kPermissionDenied, host_path,
                           "busy: another run is sorting it");
    }
    struct stat named;
    if (lstat(host_path.c_str(), &named) == 0 && named.st_dev == info.st_dev &&
        named.st_ino == info.st_ino) {
      SettleJournals(host_path, fd.get());
      if (fstat(fd.get(), &info) != 0) ThrowErrno(errno, "cannot examine " + host_path);
      LoadedFile file = ReadOpenFile(fd.get(), info, host_path, opened);
      file.hold = std::make_shared<UniqueFd>(std::move(fd));
      return file;
    }
    if (attempt == 3) {
      throw Failure::About(FailureNumber::kPermissionDenied, host_path,
                           "busy: another program keeps replacing it");
    }
  }
}

bool PosixFileSystem::HasUnsettledRewrite(std::string_view board_path) {
  try {
    return HasJournalOrMark(FollowOwnedLinks(ResolveBoardPath(board_path, environment_, &folders_)));
  } catch (const Failure&) {
    return false;
  }
}

LoadedFile PosixFileSystem::ReadOpenFile(int fd, const struct stat& info,
                                         const std::string& host_path,
                                         const std::function<void()>& opened) {
  if (static_cast<std::uintmax_t>(info.st_size) > std::numeric_limits<std::size_t>::max()) {
    throw Failure::About(FailureNumber::kOutOfMemory, host_path, "too large for the memory");
  }
  opened();
  LoadedFile file;
  file.host_path = host_path;
  // Taken before the read, so a change made while it runs shows as a change at the replace.
  file.stamp = StampOf(info);
  try {
    ReadWhole(
        static_cast<std::size_t>(info.st_size),
        [&](char* data, std::size_t count) { return ReadSomeOf(fd, data, count, host_path); },
        file, AdviseHugePages);
  } catch (const std::bad_alloc&) {
    throw Failure::About(FailureNumber::kOutOfMemory, host_path, "too large for the memory");
  }
  // A time on a whole millisecond may come from a file system that keeps no finer ones (FAT
  // keeps two seconds, ext2 with small inodes one): there only the bytes can show a change.
  if (file.stamp.modified_ns % 1'000'000 == 0) {
    file.contents_hash = HashOf({file.bytes.get(), file.size});
  }
  return file;
}

void PosixFileSystem::SweepLeftovers(std::string_view board_path) {
  // Whatever lists a run visits, a journal that never became whole is of no use to any.
  if (!state_folder_swept_) {
    state_folder_swept_ = true;
    SweepStateFolder();
  }
  std::string host_path;
  try {
    host_path = FollowOwnedLinks(ResolveBoardPath(board_path, environment_, &folders_));
  } catch (const Failure&) {
    // Whatever is wrong with the path, the read that follows finds and reports it.
    return;
  }
  SweepLeftoversBeside(host_path);
}

void PosixFileSystem::Replace(const LoadedFile& original, const ListContents& contents) {
  ReplaceFileContents(original.host_path, original.stamp, original.contents_hash, contents);
}

std::unique_ptr<FileSystem> OpenHostFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace kestrane
