#include "host/posix_new_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>
#include <string_view>
#include <utility>

#include "host/failure.h"
#include "host/posix_errors.h"
#include "host/posix_file_io.h"
#include "host/posix_leftovers.h"
#include "host/posix_path.h"

namespace kestrane {
namespace {

// Names tried before giving up, should every one be taken.
constexpr int kNameAttempts = 100;

// Errors of a folder that takes no new file, where the list may still be written in place.
bool TakesNoNewFile(int error) {
  return error == EACCES || error == EPERM || error == EROFS || error == ENAMETOOLONG ||
         IsUnsupported(error);
}

std::string FolderOf(const std::string& list_path) {
  const std::string_view directory = DirectoryOf(list_path);
  return directory.empty() ? "." : std::string(directory);
}

// Six letters and digits, as mkstemp's names have.
std::string RandomTag() {
  static constexpr std::string_view kCharacters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, kCharacters.size() - 1);
  std::string tag;
  for (int k = 0; k < 6; ++k) tag += kCharacters[pick(generator)];
  return tag;
}

std::string NewFilePath(const std::string& list_path, std::string_view tag) {
  return JoinHostPath(DirectoryOf(list_path), NewFileName(NameOf(list_path), tag));
}

bool NamesFile(const std::string& path, int fd) {
  struct stat named;
  struct stat opened;
  return lstat(path.c_str(), &named) == 0 && fstat(fd, &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// The name of an open file under /proc, which linkat may follow without privileges (AT_EMPTY_PATH
// would need CAP_DAC_READ_SEARCH).
std::string ProcPathOf(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

std::optional<NewListFile> NewListFile::Make(const std::string& list_path, NewFileKind kind) {
  if (kind == NewFileKind::kUnnamed) {
#ifdef O_TMPFILE
    // Without O_EXCL, so that linkat may name it later.
    UniqueFd fd(open(FolderOf(list_path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600));
    // Any refusal (a file system without unnamed files, an old kernel, a folder that takes no
    // new file) is left to the named kind to meet or to report.
    // Locked at once: nobody else can reach it yet.
    if (!fd.valid() || !LockWithoutWaiting(fd.get())) return std::nullopt;
    // It will be named through /proc/self/fd; without /proc the named kind saves writing twice.
    struct stat through_proc;
    if (stat(ProcPathOf(fd.get()).c_str(), &through_proc) != 0) return std::nullopt;
    return NewListFile(list_path, {}, std::move(fd));
#else
    return std::nullopt;
#endif
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string path = NewFilePath(list_path, "XXXXXX");
    UniqueFd fd(mkostemp(path.data(), O_CLOEXEC));
    if (!fd.valid()) {
      const int error = errno;
      if (TakesNoNewFile(error)) return std::nullopt;
      ThrowErrno(error, "cannot make a new file beside " + list_path);
    }
    // The lock tells a run sweeping leftovers that the file's writer is at work; such a run
    // may have taken it for a leftover in the instant before the lock.
    if (LockWithoutWaiting(fd.get()) && NamesFile(path, fd.get())) {
      return NewListFile(list_path, std::move(path), std::move(fd));
    }
  }
  throw Failure(FailureNumber::kPermissionDenied,
                "another program keeps removing the new files beside " + list_path);
}

NewListFile::NewListFile(std::string list_path, std::string path, UniqueFd fd)
    : list_path_(std::move(list_path)), path_(std::move(path)), fd_(std::move(fd)) {}

NewListFile::NewListFile(NewListFile&& other) noexcept
    : list_path_(std::move(other.list_path_)),
      path_(std::exchange(other.path_, {})),
      fd_(std::move(other.fd_)),
      taken_place_(other.taken_place_) {}

NewListFile::~NewListFile() {
  // Only while the name is still this file's: someone else's file under it stays.
  if (!path_.empty() && !taken_place_ && fd_.valid() && Named()) unlink(path_.c_str());
}

bool NewListFile::Named() const { return NamesFile(path_, fd_.get()); }

bool NewListFile::TakeName() {
  if (!path_.empty()) return true;
  const std::string self = ProcPathOf(fd_.get());
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string path = NewFilePath(list_path_, RandomTag());
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      path_ = std::move(path);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

void NewListFile::FinishWriting() {
  // A second descriptor keeps the lock while the first is closed.
  UniqueFd kept(fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
  if (!kept.valid()) ThrowErrno(errno, "cannot write " + list_path_);
  if (fd_.Close() != 0) ThrowErrno(errno, "cannot write " + list_path_);
  fd_ = std::move(kept);
}

void NewListFile::CheckStillNamed() const {
  if (path_.empty() || !Named()) {
    throw Failure(FailureNumber::kPermissionDenied,
                  "the new file beside " + list_path_ + " was taken away by another program");
  }
}

bool NewListFile::RenameOver() {
  if (rename(path_.c_str(), list_path_.c_str()) != 0) {
    const int error = errno;
    if (error == EBUSY || error == EXDEV || error == EPERM) return false;
    ThrowErrno(error, "cannot replace " + list_path_);
  }
  taken_place_ = true;
  return true;
}

}  // namespace kestrane
