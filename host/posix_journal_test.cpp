/*
 * Drives the rollback journal through an in-place rewrite: it is written, read back while its
 * writer still holds it, then removed, and old contents are put back over lists caught partway.
 * The journal tests seed a list through `Rewrite`, which also fills the record handed to the
 * journal. The state folder is found from the environment, which the whole process shares, so
 * tests that reach it first point HOME or XDG_STATE_HOME at a scratch board. The sweep tests plant
 * entries in that folder and check which names remain.
 */
#include "host/posix_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/journal_record.h"
#include "host/posix_file_io.h"
#include "host/posix_path.h"
#include "host/posix_unique_fd.h"
#include "testing/immutable.h"
#include "testing/posix_planted_entries.h"
#include "testing/posix_process.h"
#include "testing/scratch_board.h"

namespace kestrane {
namespace {

using testing::EntriesUnderALeftoversName;
using testing::ExpectSweepRemovesOnlyLeftovers;
using testing::Immutable;
using testing::InChild;
using testing::NamesIn;
using testing::PlantedEntry;
using testing::PlantFile;
using testing::ReadFile;
using testing::Require;
using testing::ScratchBoard;
using testing::WriteFile;

// Sets an environment variable, or unsets it given nothing, for the guard's life.
class ScopedVariable {
 public:
  // The old value is copied before the change, because setenv may invalidate what getenv returned.
  // An empty string sets the variable to nothing, which is not the same as unsetting it. Only the
  // pointer `name` is kept, so it must outlive the guard, as a literal does.
  ScopedVariable(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // A variable that was unset before is unset again, not left empty. Nested guards for one name
  // unwind correctly because the last made is destroyed first.
  ~ScopedVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would put the old value back a second time, perhaps over a later guard's value.
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A list in a scratch board, open for reading and writing, with the record of a rewrite.
struct Rewrite {
  // The file is written before it is opened, as the open has no O_CREAT. The list is left holding
  // `old_contents`; `new_contents` goes only into the record, so nothing is rewritten yet.
  explicit Rewrite(const ScratchBoard& board, const std::string& old_contents,
                   const std::string& new_contents)
      : path((board / "AREA/FILES.BBS").string()) {
    WriteFile(path, old_contents);
    fd = UniqueFd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    record.list_path = AbsoluteListPath(path);
    // Taken from the open descriptor, so the record identifies the very file the test goes on to
    // use.
    record.identity = IdentityOf(fd.get(), path);
    record.old_contents = old_contents;
    record.new_contents = new_contents;
  }

  std::string path;
  UniqueFd fd;
  JournalRecord record;
};

// Any failure reads as an empty string, be it no such attribute, no support for attributes or a
// value over 4096 bytes, so "" stands for an unmarked list. The size is passed on because
// attribute values carry no closing NUL.
std::string MarkOf(const std::string& path) {
  char value[4096];
  const ssize_t size = lgetxattr(path.c_str(), kJournalMark, value, sizeof value);
  return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}

TEST(RollbackJournal, IsWholeLockedPrivateAndMarkedUntilItIsRemoved) {
  const ScratchBoard board;
  Rewrite rewrite(board, "B\r\nA\r\n", "A\r\nB\r\n");
  RollbackJournal journal = RollbackJournal::Write(rewrite.fd.get(), rewrite.record);
  const std::string path = (board / "AREA/.FILES.BBS.kestrane.journal").string();
  // The full listing also shows that no temporary name stays behind.
  EXPECT_EQ(NamesIn(board / "AREA"),
            (std::vector<std::string>{".FILES.BBS.kestrane.journal", "FILES.BBS"}));
  struct stat info {};
  // lstat does not follow a link, so a symbolic link under the journal's name would fail the
  // regular file check.
  ASSERT_EQ(lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, geteuid());
  const std::optional<JournalRecord> read = DecodeJournal(ReadFile(path));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->old_contents, "B\r\nA\r\n");
  EXPECT_EQ(read->new_contents, "A\r\nB\r\n");
  EXPECT_EQ(read->list_path, rewrite.record.list_path);
  // Marked where the file system keeps user attributes.
  WriteFile(board / "PROBE", "");
  // Some file systems refuse user attributes, so a scratch file is tried first and the mark is
  // checked only if that works. PROBE lies outside AREA and does not disturb the listing below.
  if (lsetxattr((board / "PROBE").c_str(), "user.probe", "1", 1, 0) == 0) {
    EXPECT_EQ(MarkOf(rewrite.path), AbsoluteListPath(path));
  }
  {
    // A second open makes a new open file description, whose flock conflicts with the writer's
    // even within one process; a dup would share the lock and prove nothing.
    const UniqueFd other(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(LockWithoutWaiting(other.get())) << "the journal is not locked by its writer";
  }
  // The mark sits on the list, not on the journal, so removal is given the list's descriptor. The
  // list's bytes must come through both writing and removal unchanged.
  journal.Remove(rewrite.fd.get());
  EXPECT_EQ(NamesIn(board / "AREA"), std::vector<std::string>{"FILES.BBS"});
  EXPECT_EQ(MarkOf(rewrite.path), "");
  EXPECT_EQ(ReadFile(rewrite.path), "B\r\nA\r\n");
}

TEST(RollbackJournal, PutsTheOldContentsBackAndKeepsAnAddition) {
  struct Case {
    const char* what;
    std::string old_contents;
    std::string new_contents;
    std::string now;  // the list's bytes when they are put back
    std::string expected;
  };
  // In the first case the rewrite stopped after four bytes: "AABB" is new and "BBAA" is still old.
  // An addition starts past the longer of the two contents: with 4 old and 6 new bytes, "new"
  // starts at offset 6, after two reserved NULs, and ends up at offset 4. The explicit length 9
  // keeps those NULs in the string. In the last case the final "BA" is the old tail, not an
  // addition, so it must not appear twice.
  const std::vector<Case> cases = {
      {"new up to a byte", "DDCCBBAA", "AABBCCDD", "AABBBBAA", "DDCCBBAA"},
      {"an addition after it", "DDCCBBAA", "AABBCCDD", "AABBBBAAnew", "DDCCBBAAnew"},
      {"longer new contents, an addition after the reserved stretch", "CCBB", "BBCCDD",
       std::string("BBCC\0\0new", 9), "CCBBnew"},
      {"shorter new contents, not yet cut", "CCCBBA", "ABBC", "ABBCBA", "CCCBBA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScratchBoard board;
    // The list is seeded with its half-rewritten bytes, which the constructor also records as the
    // old contents; the next line puts the true old contents in the record.
    Rewrite rewrite(board, c.now, c.new_contents);
    rewrite.record.old_contents = c.old_contents;
    PutBackOldContents(rewrite.fd.get(), rewrite.record, c.now, rewrite.path);
    EXPECT_EQ(ReadFile(rewrite.path), c.expected);
  }
}

TEST(StateFolder, IsUnderXdgStateHomeWhenItIsAnAbsolutePathOtherwiseUnderTheHomeFolder) {
  const ScratchBoard home;
  const ScratchBoard state;
  const ScopedVariable home_variable("HOME", home.path().string());
  struct Case {
    const char* what;
    std::optional<std::string> xdg_state_home;
    std::string folder;
  };
  const std::vector<Case> cases = {
      {"XDG_STATE_HOME set", state.path().string(), (state / "kestrane").string()},
      {"XDG_STATE_HOME unset", std::nullopt, (home / ".local/state/kestrane").string()},
      {"XDG_STATE_HOME empty", "", (home / ".local/state/kestrane").string()},
      {"XDG_STATE_HOME relative, which the XDG rules ignore", "state",
       (home / ".local/state/kestrane").string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, inside the guard for HOME, so the fallback cases all resolve under
    // the same scratch home.
    const ScopedVariable variable("XDG_STATE_HOME", c.xdg_state_home);
    const std::optional<std::string> journal = JournalInStateFolder("/board/AREA/FILES.BBS");
    ASSERT_TRUE(journal.has_value());
    // Compares the folder alone; the journal's own name is left to the check below.
    EXPECT_EQ(DirectoryOf(*journal), c.folder);
    // Named for the list alone.
    EXPECT_NE(*journal, *JournalInStateFolder("/board/AREA/files.bbs"));
  }
}

TEST(RollbackJournal, GoesToTheStateFolderMadePrivateWhereTheListsFolderTakesNoFile) {
  // Setting the immutable flag takes privilege, and plain permission bits would not stop the
  // superuser from making files.
  KESTRANE_SKIP_UNLESS_SUPERUSER();
  const ScratchBoard board;
  const ScratchBoard home;
  const ScopedVariable home_variable("HOME", home.path().string());
  const ScopedVariable state_variable("XDG_STATE_HOME", std::nullopt);
  // Must come before the folder is made immutable, since it creates the list there.
  Rewrite rewrite(board, "B\r\nA\r\n", "A\r\nB\r\n");
  const Immutable no_new_files(board / "AREA");
  ASSERT_TRUE(no_new_files.set()) << no_new_files.error();
  RollbackJournal journal = RollbackJournal::Write(rewrite.fd.get(), rewrite.record);
  const std::string state = (home / ".local/state/kestrane").string();
  const std::string path = *JournalInStateFolder(rewrite.record.list_path);
  EXPECT_EQ(DirectoryOf(path), state);
  // Nothing here makes the state folder beforehand, so the journal's writer has to create it along
  // with its parents.
  EXPECT_EQ(NamesIn(state), std::vector<std::string>{std::string(NameOf(path))});
  struct stat info {};
  ASSERT_EQ(stat(state.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  const std::optional<JournalRecord> read = DecodeJournal(ReadFile(path));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->list_path, rewrite.record.list_path);
  // With the journal away from the list, the mark has to carry its full path.
  EXPECT_EQ(MarkOf(rewrite.path), path);
  journal.Remove(rewrite.fd.get());
  EXPECT_EQ(NamesIn(state), std::vector<std::string>{});
  EXPECT_EQ(MarkOf(rewrite.path), "");
}

#ifdef __linux__
TEST(RollbackJournal, WithoutAnUnnamedFileIsWrittenUnderATemporaryNameAndLeavesOnlyItself) {
  // Where /proc/self/fd is missing an unnamed file cannot be named, so the journal is written
  // under a temporary name and renamed: whole, locked and alone in the state folder all the
  // same.
  KESTRANE_SKIP_UNLESS_SUPERUSER();
  const ScratchBoard board;
  const ScratchBoard state;
  const ScopedVariable state_variable("XDG_STATE_HOME", state.path().string());
  // The mounts are made in a child process, so the test process keeps its own /proc/self/fd.
  // Checks inside throw instead of using EXPECT, whose failures would be recorded only in the
  // child.
  const int ended = InChild([&] {
    Require(unshare(CLONE_NEWNS), "unshare");
    // Without this, a mount made under a shared / could spread back to the parent's namespace.
    Require(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), "make / private");
    // An empty tmpfs covers the descriptor links, so linkat has no path through which to name an
    // unnamed file.
    Require(mount("none", "/proc/self/fd", "tmpfs", 0, nullptr), "hide /proc/self/fd");
    Rewrite rewrite(board, "B\r\nA\r\n", "A\r\nB\r\n");
    const Immutable no_new_files(board / "AREA");
    if (!no_new_files.set()) throw std::runtime_error(no_new_files.error());
    RollbackJournal journal = RollbackJournal::Write(rewrite.fd.get(), rewrite.record);
    const std::string path = *JournalInStateFolder(rewrite.record.list_path);
    if (NamesIn(state / "kestrane") != std::vector<std::string>{std::string(NameOf(path))}) {
      throw std::runtime_error("the state folder holds more than the journal");
    }
    const std::optional<JournalRecord> read = DecodeJournal(ReadFile(path));
    if (!read || read->old_contents != "B\r\nA\r\n") throw std::runtime_error("not whole");
    const UniqueFd other(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (LockWithoutWaiting(other.get())) throw std::runtime_error("not locked by its writer");
    journal.Remove(rewrite.fd.get());
    if (!NamesIn(state / "kestrane").empty()) throw std::runtime_error("not removed");
  });
  EXPECT_EQ(ended, 0);
}
#endif

// A stem of sixteen lower-case hexadecimal digits, the marker and a six-character tag.
constexpr const char* kTornJournal = "0123456789abcdef.kestrane-Ab12Cd";

TEST(SweepStateFolder, RemovesOnlyTemporaryJournalsProvenLeftOver) {
  std::vector<PlantedEntry> cases = EntriesUnderALeftoversName(kTornJournal);
  // Each name misses the pattern in one respect, such as 15 digits for 16 or capitals in the stem,
  // and the closing false says it must stay.
  const std::vector<PlantedEntry> other_names = {
      {"a journal under its own name", "0123456789abcdef.journal", PlantFile, false},
      {"a stem that is no hash", "0123456789ABCDEF.kestrane-Ab12Cd", PlantFile, false},
      {"a short stem", "0123456789abcde.kestrane-Ab12Cd", PlantFile, false},
      {"a name of another pattern", "0123456789abcdef.kestrane-Ab12Cd.tmp", PlantFile, false},
      {"a list's new file", ".FILES.BBS.kestrane-Ab12Cd", PlantFile, false},
  };
  cases.insert(cases.end(), other_names.begin(), other_names.end());
  ExpectSweepRemovesOnlyLeftovers(
      cases,
      [](const ScratchBoard& state) {
        const std::string folder = state / "kestrane";
        EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
        return folder;
      },
      [](const ScratchBoard& state) {
        // Set just around the sweep, which finds its folder through the environment.
        const ScopedVariable state_variable("XDG_STATE_HOME", state.path().string());
        SweepStateFolder();
      });
}

TEST(SweepStateFolder, LeavesATemporaryJournalItsWriterHoldsLocked) {
  const ScratchBoard state;
  const ScopedVariable state_variable("XDG_STATE_HOME", state.path().string());
  const std::string folder = state / "kestrane";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string path = folder + "/" + kTornJournal;
  PlantFile(path);
  // Another open file description, as another run's would be: its lock refuses the sweep's.
  const UniqueFd writer(open(path.c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(writer.valid()) << std::strerror(errno);
  ASSERT_EQ(flock(writer.get(), LOCK_EX | LOCK_NB), 0);
  SweepStateFolder();
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{kTornJournal});
  // Only the lock changes between the two sweeps, so it alone explains why the file stayed the
  // first time.
  ASSERT_EQ(flock(writer.get(), LOCK_UN), 0);
  SweepStateFolder();
  EXPECT_EQ(NamesIn(folder), std::vector<std::string>{});
}

TEST(SweepStateFolder, DoesNothingWithoutAStateFolder) {
  const ScratchBoard state;
  const ScopedVariable state_variable("XDG_STATE_HOME", state.path().string());
  SweepStateFolder();
  // The sweep must not create the folder it failed to find.
  EXPECT_EQ(NamesIn(state.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace kestrane
