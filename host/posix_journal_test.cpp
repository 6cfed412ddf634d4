#include "host/posix_journal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/journal_record.h"
#include "host/posix_file_io.h"
#include "host/posix_unique_fd.h"
#include "testing/scratch_board.h"

namespace kestrane {
namespace {

using testing::NamesIn;
using testing::ReadFile;
using testing::ScratchBoard;
using testing::WriteFile;

// A list in a scratch board, open for reading and writing, with the record of a rewrite.
struct Rewrite {
  explicit Rewrite(const ScratchBoard& board, const std::string& old_contents,
                   const std::string& new_contents)
      : path((board / "AREA/FILES.BBS").string()) {
    WriteFile(path, old_contents);
    fd = UniqueFd(open(path.c_str(), O_RDWR | O_CLOEXEC));
    record.list_path = AbsoluteListPath(path);
    record.identity = IdentityOf(fd.get(), path);
    record.old_contents = old_contents;
    record.new_contents = new_contents;
  }

  std::string path;
  UniqueFd fd;
  JournalRecord record;
};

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
  EXPECT_EQ(NamesIn(board / "AREA"),
            (std::vector<std::string>{".FILES.BBS.kestrane.journal", "FILES.BBS"}));
  struct stat info {};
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
  if (lsetxattr((board / "PROBE").c_str(), "user.probe", "1", 1, 0) == 0) {
    EXPECT_EQ(MarkOf(rewrite.path), AbsoluteListPath(path));
  }
  {
    const UniqueFd other(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    EXPECT_FALSE(LockWithoutWaiting(other.get())) << "the journal is not locked by its writer";
  }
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
    Rewrite rewrite(board, c.now, c.new_contents);
    rewrite.record.old_contents = c.old_contents;
    PutBackOldContents(rewrite.fd.get(), rewrite.record, c.now, rewrite.path);
    EXPECT_EQ(ReadFile(rewrite.path), c.expected);
  }
}

}  // namespace
}  // namespace kestrane
