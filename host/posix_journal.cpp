#include "host/posix_journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ascii/ascii.h"
#include "host/content_hash.h"
#include "host/failure.h"
#include "host/posix_errors.h"
#include "host/posix_file_io.h"
#include "host/posix_leftovers.h"
#include "host/posix_path.h"
#include "host/posix_rewrite_signals.h"

namespace kestrane {
namespace {

constexpr std::string_view kBesideSuffix = ".kestrane.journal";
constexpr std::string_view kStateSuffix = ".journal";
// A journal in the state folder is named for its list by a hash of 16 hex digits.
constexpr std::size_t kStateStemLength = 16;
// Names tried before giving up, should every one be taken away.
constexpr int kNameAttempts = 100;

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool NamesFile(const std::string& path, int fd) {
  struct stat named;
  struct stat opened;
  return lstat(path.c_str(), &named) == 0 && fstat(fd, &opened) == 0 && SameFile(named, opened);
}

bool IsStateStem(std::string_view stem) {
  return stem.size() == kStateStemLength &&
         std::all_of(stem.begin(), stem.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// A journal's name in the state folder.
bool IsStateJournalName(std::string_view entry) {
  return entry.size() == kStateStemLength + kStateSuffix.size() && entry.ends_with(kStateSuffix) &&
         IsStateStem(entry.substr(0, kStateStemLength));
}

// A state folder journal's temporary name: its stem, ".kestrane-" and a tag.
bool IsStateTemporaryName(std::string_view entry) {
  return entry.size() > kStateStemLength && IsStateStem(entry.substr(0, kStateStemLength)) &&
         IsTemporaryName(entry, entry.substr(0, kStateStemLength));
}

std::string BesideJournalPath(const std::string& list) {
  return JoinHostPath(DirectoryOf(list),
                      "." + std::string(NameOf(list)) + std::string(kBesideSuffix));
}

// The user's state folder: $XDG_STATE_HOME/kestrane, by default ~/.local/state/kestrane.
std::optional<std::string> StateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/') return std::string(state) + "/kestrane";
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') {
    const struct passwd* user = getpwuid(geteuid());
    if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/') return std::nullopt;
    home = user->pw_dir;
  }
  return std::string(home) + "/.local/state/kestrane";
}

// Makes the state folder, and the folders above it that are missing, each with mode 0700.
std::string MakeStateFolder() {
  const std::optional<std::string> folder = StateFolder();
  if (!folder) {
    throw Failure(FailureNumber::kPathNotFound, "the user has no home folder for a journal");
  }
  for (std::size_t slash = folder->find('/', 1);; slash = folder->find('/', slash + 1)) {
    const std::string part = folder->substr(0, slash);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      ThrowErrno(errno, "cannot make the folder " + part);
    }
    if (slash == std::string::npos) break;
  }
  return *folder;
}

std::string StateJournalPath(const std::string& folder, const std::string& list) {
  char name[32];
  std::snprintf(name, sizeof name, "%016llx.journal",
                static_cast<unsigned long long>(HashOf(list)));
  return JoinHostPath(folder, name);
}

// The journal the list's mark names; nothing when it has no mark or the system no marks.
std::optional<std::string> MarkOf(int list_fd) {
#ifdef __linux__
  for (;;) {
    const ssize_t size = fgetxattr(list_fd, kJournalMark, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t got = fgetxattr(list_fd, kJournalMark, value.data(), value.size());
    if (got >= 0 && static_cast<std::size_t>(got) <= value.size()) {
      value.resize(static_cast<std::size_t>(got));
      return value;
    }
    if (got < 0 && errno != ERANGE) return std::nullopt;
  }
#else
  static_cast<void>(list_fd);
  return std::nullopt;
#endif
}

bool SetMark(int list_fd, const std::string& journal) {
#ifdef __linux__
  return fsetxattr(list_fd, kJournalMark, journal.data(), journal.size(), 0) == 0;
#else
  static_cast<void>(list_fd);
  static_cast<void>(journal);
  return false;
#endif
}

void RemoveMark(int list_fd) {
#ifdef __linux__
  static_cast<void>(fremovexattr(list_fd, kJournalMark));
#else
  static_cast<void>(list_fd);
#endif
}

// False for a folder where a file cannot be removed again once made: append-only or immutable.
bool FolderLetsFilesGo(const std::string& folder) {
#ifdef FS_IOC_GETFLAGS
  const UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  int flags = 0;
  if (fd.valid() && ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
      (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0) {
    return false;
  }
#else
  static_cast<void>(folder);
#endif
  return true;
}

// Gives `from` the name `to` unless `to` is taken, as far as the file system can tell.
int RenameWithoutReplacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (!IsUnsupported(errno)) return errno;
#endif
  struct stat taken;
  if (lstat(to.c_str(), &taken) == 0) return EEXIST;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// The temporary name of the open file `fd`, removed again unless it is kept, and only while it
// still names that file: someone else's file under it stays.
class TemporaryName {
 public:
  TemporaryName(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}
  TemporaryName(const TemporaryName&) = delete;
  TemporaryName& operator=(const TemporaryName&) = delete;
  ~TemporaryName() {
    if (!path_.empty() && NamesFile(path_, fd_)) unlink(path_.c_str());
  }
  void Keep() { path_.clear(); }

 private:
  std::string path_;
  int fd_;
};

void WriteRecord(int fd, const JournalRecord& record, const std::string& path) {
  std::uint64_t offset = 0;
  const JournalEncoding encoding(record);
  for (const std::string_view piece : encoding.pieces()) {
    WriteAllAt(fd, piece, offset, path);
    offset += piece.size();
  }
  FlushFile(fd, path);
}

// Writes the journal whole as a file without a name in `folder` (Linux O_TMPFILE), locked
// before it is written, and gives it the name `path` once it is on the disk, so that a kill
// leaves either a whole journal or none at all. Nothing where the system cannot.
std::optional<UniqueFd> WriteUnnamedJournal(const std::string& folder, const std::string& path,
                                            const JournalRecord& record) {
#ifdef O_TMPFILE
  UniqueFd fd(open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!fd.valid()) return std::nullopt;
  if (!LockWithoutWaiting(fd.get()) || (fchmod(fd.get(), 0600) != 0 && !IsUnsupported(errno))) {
    return std::nullopt;
  }
  // Named through /proc, which needs no privilege; without it the named way saves writing the
  // journal twice.
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  struct stat through_proc;
  if (stat(self.c_str(), &through_proc) != 0) return std::nullopt;
  WriteRecord(fd.get(), record, path);
  // linkat never replaces a name that is taken.
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) != 0) {
    if (errno == EEXIST) ThrowErrno(errno, "cannot name the journal " + path);
    return std::nullopt;
  }
  FlushFolder(folder);
  return fd;
#else
  static_cast<void>(folder);
  static_cast<void>(path);
  static_cast<void>(record);
  return std::nullopt;
#endif
}

// Writes the journal whole and gives it the name `path` in `folder` once it is on the disk:
// without a name until then where the system allows, otherwise under a temporary name of the
// leftover pattern (`stem` followed by ".kestrane-XXXXXX"), so that a torn one is swept like
// any leftover. Gives the journal, locked.
UniqueFd WriteJournalFile(const std::string& folder, const std::string& stem,
                          const std::string& path, const JournalRecord& record) {
  if (std::optional<UniqueFd> unnamed = WriteUnnamedJournal(folder, path, record)) {
    return std::move(*unnamed);
  }
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    std::string temp = JoinHostPath(folder, stem + ".kestrane-XXXXXX");
    // Created exclusively, with mode 0600.
    UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.valid()) ThrowErrno(errno, "cannot make a journal in " + folder);
    // Named from the start, so that a file given up on goes with its name.
    TemporaryName name(temp, fd.get());
    // A run sweeping leftovers may have taken it for one in the instant before the lock, and
    // have removed it or not yet.
    if (!LockWithoutWaiting(fd.get()) || !NamesFile(temp, fd.get())) continue;
    if (fchmod(fd.get(), 0600) != 0 && !IsUnsupported(errno)) {
      ThrowErrno(errno, "cannot write the journal " + temp);
    }
    WriteRecord(fd.get(), record, temp);
    if (const int error = RenameWithoutReplacing(temp, path); error != 0) {
      ThrowErrno(error, "cannot name the journal " + path);
    }
    name.Keep();
    FlushFolder(folder);
    return fd;
  }
  throw Failure(FailureNumber::kPermissionDenied,
                "another program keeps removing the journals made in " + folder);
}

[[noreturn]] void LeaveAlone(const std::string& list, const std::string& why) {
  throw Failure::About(FailureNumber::kPathFileAccessError, list, "left alone: " + why);
}

// Opens the journal at `path` and takes its lock, when it is one to trust: a regular file of
// the running user's, open to no one else. Nothing when there is no journal there; throws
// (leaving everything alone) for one that is not trusted or that another process holds.
std::optional<UniqueFd> OpenTrustedJournal(const std::string& path, const std::string& list) {
  struct stat named;
  if (lstat(path.c_str(), &named) != 0) {
    // A folder the user cannot even search (a state folder under another user's home) holds
    // no journal of the user's.
    if (errno == ENOENT || errno == ENOTDIR || errno == EACCES) return std::nullopt;
    LeaveAlone(list, "its journal " + path + " cannot be examined: " + std::strerror(errno));
  }
  if (!S_ISREG(named.st_mode)) LeaveAlone(list, "its journal " + path + " is not a regular file");
  if (named.st_uid != geteuid()) {
    LeaveAlone(list, "its journal " + path + " belongs to another user");
  }
  if ((named.st_mode & 077) != 0) {
    LeaveAlone(list, "its journal " + path + " is open to other users");
  }
  // Without blocking and without following, should the name have changed hands since.
  UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    if (errno == ENOENT) return std::nullopt;
    LeaveAlone(list, "its journal " + path + " cannot be opened: " + std::strerror(errno));
  }
  struct stat opened;
  if (fstat(fd.get(), &opened) != 0 || !SameFile(named, opened)) {
    LeaveAlone(list, "its journal " + path + " changed while it was opened");
  }
  if (!LockWithoutWaiting(fd.get())) {
    LeaveAlone(list, "another process holds its journal " + path);
  }
  struct stat locked;
  if (lstat(path.c_str(), &locked) != 0 || !SameFile(locked, opened)) {
    LeaveAlone(list, "its journal " + path + " changed while it was locked");
  }
  return fd;
}

// The list open for writing as the same file as `list_fd`.
UniqueFd OpenSameFileForWriting(const std::string& host_path, int list_fd) {
  UniqueFd fd(open(host_path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) {
    LeaveAlone(host_path,
               std::string("its old contents cannot be put back: ") + std::strerror(errno));
  }
  struct stat now;
  struct stat locked;
  if (fstat(fd.get(), &now) != 0 || fstat(list_fd, &locked) != 0 || !SameFile(now, locked)) {
    LeaveAlone(host_path, "it was replaced while its journal was settled");
  }
  return fd;
}

// Settles the journal at `journal_path`; false when there is none.
bool SettleJournal(const std::string& host_path, const std::string& list, int list_fd,
                   const std::string& journal_path) {
  const std::optional<UniqueFd> journal = OpenTrustedJournal(journal_path, host_path);
  if (!journal) return false;
  const std::optional<JournalRecord> record =
      DecodeJournal(ReadToEnd(journal->get(), 0, journal_path));
  if (!record) LeaveAlone(host_path, "its journal " + journal_path + " is torn or is no journal");
  if (record->list_path != list) {
    LeaveAlone(host_path,
               "its journal " + journal_path + " names another list, " + record->list_path);
  }
  if (!IdentityOf(list_fd, host_path).SameFileAs(record->identity)) {
    LeaveAlone(host_path,
               "it is another file than the one its journal " + journal_path + " was written for");
  }
  const std::string bytes = ReadToEnd(list_fd, 0, host_path);
  switch (JudgeList(bytes, *record)) {
    case ListStanding::kChanged:
      LeaveAlone(host_path, "it was changed since its rewrite was interrupted; its journal " +
                                journal_path + " is kept");
    case ListStanding::kInterrupted: {
      const RewriteSignalsHeld held;
      const UniqueFd writable = OpenSameFileForWriting(host_path, list_fd);
      PutBackOldContents(writable.get(), *record, bytes, host_path);
      break;
    }
    case ListStanding::kOld:
    case ListStanding::kNew:
      break;
  }
  if (MarkOf(list_fd) == journal_path) RemoveMark(list_fd);
  static_cast<void>(unlink(journal_path.c_str()));
  return true;
}

// True when the journal's list `recorded` is the list `list`: the same folder (both paths are
// absolute, their folders' links resolved) and the same name in any case, as the board may
// spell it otherwise than the file was named.
bool IsSameList(const std::string& recorded, const std::string& list) {
  return DirectoryOf(recorded) == DirectoryOf(list) &&
         AsciiLower(NameOf(recorded)) == AsciiLower(NameOf(list));
}

// Removes the trusted journal at `journal_path` when it was written for the gone list `list`
// and the list's folder is still on the device the journal recorded.
void ForgetJournal(const std::string& journal_path, const std::string& list) {
  try {
    const std::optional<UniqueFd> journal = OpenTrustedJournal(journal_path, list);
    if (!journal) return;
    const std::optional<JournalRecord> record =
        DecodeJournal(ReadToEnd(journal->get(), 0, journal_path));
    if (!record || !IsSameList(record->list_path, list)) return;
    struct stat folder;
    const std::string directory(DirectoryOf(record->list_path));
    if (stat(directory.c_str(), &folder) != 0 ||
        static_cast<std::uint64_t>(folder.st_dev) != record->identity.device) {
      return;
    }
    struct stat named;
    if (lstat(record->list_path.c_str(), &named) == 0 || errno != ENOENT) return;
    static_cast<void>(unlink(journal_path.c_str()));
  } catch (const Failure&) {
    // Not trusted, or held: it stays.
  }
}

// The names in the folder at `folder` that `wanted` accepts; none when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder,
                                 const std::function<bool(std::string_view)>& wanted) {
  std::vector<std::string> names;
  const std::unique_ptr<DIR, int (*)(DIR*)> entries(opendir(folder.c_str()), closedir);
  if (!entries) return names;
  while (const struct dirent* entry = readdir(entries.get())) {
    if (wanted(entry->d_name)) names.emplace_back(entry->d_name);
  }
  return names;
}

}  // namespace

FileIdentity IdentityOf(int fd, const std::string& path) {
  struct stat info;
  if (fstat(fd, &info) != 0) ThrowErrno(errno, "cannot examine " + path);
  FileIdentity identity;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.file = static_cast<std::uint64_t>(info.st_ino);
#if defined(__linux__) && defined(STATX_BTIME)
  struct statx extended;
  if (statx(fd, "", AT_EMPTY_PATH, STATX_BTIME, &extended) == 0 &&
      (extended.stx_mask & STATX_BTIME) != 0) {
    identity.birth_ns = static_cast<std::int64_t>(extended.stx_btime.tv_sec) * 1'000'000'000 +
                        extended.stx_btime.tv_nsec;
  }
#endif
  return identity;
}

std::string AbsoluteListPath(const std::string& host_path) {
  const std::string directory =
      DirectoryOf(host_path).empty() ? "." : std::string(DirectoryOf(host_path));
  struct FreeDeleter {
    void operator()(char* p) const { std::free(p); }
  };
  const std::unique_ptr<char, FreeDeleter> real(realpath(directory.c_str(), nullptr));
  if (!real) ThrowErrno(errno, "cannot find the folder of " + host_path);
  return JoinHostPath(real.get(), NameOf(host_path));
}

RollbackJournal RollbackJournal::Write(int list_fd, const JournalRecord& record) {
  const std::string& list = record.list_path;
  const std::string folder(DirectoryOf(list));
  if (FolderLetsFilesGo(folder)) {
    try {
      const std::string path = BesideJournalPath(list);
      UniqueFd fd = WriteJournalFile(folder, "." + std::string(NameOf(list)), path, record);
      // Found beside the list by its name alone; the mark lets runs of other users see it.
      static_cast<void>(SetMark(list_fd, path));
      return RollbackJournal(path, std::move(fd));
    } catch (const Failure&) {
      // The folder takes no journal (read-only, no room, not the user's): the state folder may.
    }
  }
  const std::string state = MakeStateFolder();
  const std::string path = StateJournalPath(state, list);
  std::string stem(NameOf(path));
  stem.resize(stem.size() - kStateSuffix.size());
  UniqueFd fd = WriteJournalFile(state, stem, path, record);
  RollbackJournal journal(path, std::move(fd));
  if (!SetMark(list_fd, path)) {
    const int error = errno;
    journal.Remove(list_fd);
    ThrowErrno(error, "cannot mark " + list + " for its journal " + path);
  }
  return journal;
}

void RollbackJournal::Remove(int list_fd) {
  if (!fd_.valid()) return;
  RemoveMark(list_fd);
  static_cast<void>(unlink(path_.c_str()));
  static_cast<void>(fd_.Close());
}

void PutBackOldContents(int list_fd, const JournalRecord& record, std::string_view list_bytes,
                        const std::string& path) {
  const PutBack put_back = PutBackWrites(list_bytes, record);
  for (const ListWrite& write : put_back.writes) {
    WriteAllAt(list_fd, write.bytes, write.offset, path);
  }
  SetLength(list_fd, put_back.length, path);
  FlushFile(list_fd, path);
}

void SettleJournals(const std::string& host_path, int list_fd) {
  const std::string list = AbsoluteListPath(host_path);
  const std::string beside = BesideJournalPath(list);
  const std::optional<std::string> state = StateFolder();
  const std::optional<std::string> mark = MarkOf(list_fd);
  if (mark && *mark != beside && !(state && DirectoryOf(*mark) == *state)) {
    LeaveAlone(host_path, "its mark names " + *mark + ", which is no journal of this user's");
  }
  std::vector<std::string> journals = {beside};
  if (state) journals.push_back(StateJournalPath(*state, list));
  if (mark && std::find(journals.begin(), journals.end(), *mark) == journals.end()) {
    journals.push_back(*mark);
  }
  bool marked_journal_found = false;
  for (const std::string& journal : journals) {
    if (SettleJournal(host_path, list, list_fd, journal) && journal == mark) {
      marked_journal_found = true;
    }
  }
  if (mark && !marked_journal_found) {
    LeaveAlone(host_path, "it is marked for the journal " + *mark + ", which is missing");
  }
}

void ForgetJournalOfGoneList(const std::string& host_path) {
  std::string list;
  try {
    list = AbsoluteListPath(host_path);
  } catch (const Failure&) {
    return;
  }
  // The board may spell the list's name in another case than the file had: every journal
  // beside it of that name in any case, and every journal in the state folder, is asked which
  // list it was written for.
  const std::string folder(DirectoryOf(list));
  const std::string wanted =
      AsciiLower("." + std::string(NameOf(list)) + std::string(kBesideSuffix));
  for (const std::string& name :
       NamesIn(folder, [&](std::string_view entry) { return AsciiLower(entry) == wanted; })) {
    ForgetJournal(JoinHostPath(folder, name), list);
  }
  if (const std::optional<std::string> state = StateFolder()) {
    for (const std::string& name : NamesIn(*state, IsStateJournalName)) {
      ForgetJournal(JoinHostPath(*state, name), list);
    }
  }
}

void SweepStateFolder() {
  const std::optional<std::string> state = StateFolder();
  if (!state) return;
  const UniqueFd folder(open(state->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.valid()) return;
  SweepFolder(folder.get(), IsStateTemporaryName, std::nullopt);
}

std::optional<std::string> JournalInStateFolder(const std::string& list_path) {
  const std::optional<std::string> state = StateFolder();
  if (!state) return std::nullopt;
  return StateJournalPath(*state, list_path);
}

bool HasJournalOrMark(const std::string& host_path) {
  std::string list;
  try {
    list = AbsoluteListPath(host_path);
  } catch (const Failure&) {
    return false;
  }
  struct stat info;
  if (lstat(BesideJournalPath(list).c_str(), &info) == 0) return true;
  const std::optional<std::string> state = StateFolder();
  if (state && lstat(StateJournalPath(*state, list).c_str(), &info) == 0) return true;
#ifdef __linux__
  if (lgetxattr(host_path.c_str(), kJournalMark, nullptr, 0) >= 0) return true;
#endif
  return false;
}

}  // namespace kestrane
