#include "host/posix_leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "host/posix_unique_fd.h"
#include "testing/posix_process.h"
#include "testing/scratch_board.h"

namespace kestrane {
namespace {

using testing::NamesIn;
using testing::ScratchBoard;
using testing::WriteFile;

constexpr uid_t kOtherUser = 12345;
constexpr gid_t kOtherGroup = 23456;

TEST(NewFileName, IsTheListsNameHiddenAndTagged) {
  EXPECT_EQ(NewFileName("FILES.BBS", "Ab12Cd"), ".FILES.BBS.kestrane-Ab12Cd");
  struct Case {
    const char* entry;
    bool matches;
  };
  const std::vector<Case> cases = {
      {".FILES.BBS.kestrane-Ab12Cd", true},   {".FILES.BBS.kestrane-000000", true},
      {".files.bbs.kestrane-Ab12Cd", false},  {".FILES.BBS.kestrane-Ab12C", false},
      {".FILES.BBS.kestrane-Ab12Cde", false}, {".FILES.BBS.kestrane-Ab12C.", false},
      {"FILES.BBS.kestrane-Ab12Cd", false},   {".FILES.BBS.kestrane-Ab/2Cd", false},
      {".OTHER.BBS.kestrane-Ab12Cd", false},  {"FILES.BBS", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsNewFileName(c.entry, "FILES.BBS"), c.matches) << c.entry;
  }
}

// One entry planted beside a list, and whether a sweep may remove it.
struct Planted {
  const char* what;
  std::string name;
  std::function<void(const std::string& path)> make;
  bool removed;
  bool needs_superuser = false;
};

constexpr const char* kLeftover = ".FILES.BBS.kestrane-Ab12Cd";

void PlainFile(const std::string& path) { WriteFile(path, "half a list"); }

TEST(SweepLeftoversBeside, RemovesOnlyWhatIsProvenLeftOver) {
  const std::vector<Planted> cases = {
      {"a new file whose run is over", kLeftover, PlainFile, true},
      {"a pipe", kLeftover,
       [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, false},
      {"a symbolic link", kLeftover,
       [](const std::string& path) {
         PlainFile(path + "-target");
         ASSERT_EQ(symlink((path + "-target").c_str(), path.c_str()), 0);
       },
       false},
      {"a file with a second hard link", kLeftover,
       [](const std::string& path) {
         PlainFile(path + "-other");
         ASSERT_EQ(link((path + "-other").c_str(), path.c_str()), 0);
       },
       false},
      {"a folder", kLeftover,
       [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); }, false},
      {"another list's new file", ".OTHER.BBS.kestrane-Ab12Cd", PlainFile, false},
      {"a name of another pattern", ".FILES.BBS.kestrane-Ab12Cd.tmp", PlainFile, false},
      {"another user's file", kLeftover,
       [](const std::string& path) {
         PlainFile(path);
         ASSERT_EQ(chown(path.c_str(), kOtherUser, kOtherGroup), 0);
       },
       false, true},
  };
  for (const Planted& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needs_superuser && geteuid() != 0) {
      std::cout << "[ skipped  ] " << c.what << ": giving a file away needs the superuser\n";
      continue;
    }
    const ScratchBoard folder;
    const std::string list = folder / "FILES.BBS";
    WriteFile(list, "A\r\n");
    c.make(folder / c.name);
    if (::testing::Test::HasFatalFailure()) return;
    const std::vector<std::string> before = NamesIn(folder.path());
    SweepLeftoversBeside(list);
    std::vector<std::string> expected = before;
    if (c.removed) std::erase(expected, c.name);
    EXPECT_EQ(NamesIn(folder.path()), expected);
  }
}

TEST(SweepLeftoversBeside, LeavesAFileItsWriterHoldsLocked) {
  const ScratchBoard folder;
  const std::string list = folder / "FILES.BBS";
  WriteFile(list, "A\r\n");
  PlainFile(folder / kLeftover);
  // Another open file description, as another run's would be: its lock refuses the sweep's.
  const UniqueFd writer(open((folder / kLeftover).c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(writer.valid()) << std::strerror(errno);
  ASSERT_EQ(flock(writer.get(), LOCK_EX | LOCK_NB), 0);
  SweepLeftoversBeside(list);
  EXPECT_EQ(NamesIn(folder.path()), (std::vector<std::string>{kLeftover, "FILES.BBS"}));
  ASSERT_EQ(flock(writer.get(), LOCK_UN), 0);
  SweepLeftoversBeside(list);
  EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"FILES.BBS"});
}

TEST(SweepLeftoversBeside, RemovesTheLeftoverOfARunAsTheSuperuserGivenTheListsOwner) {
  KESTRANE_SKIP_UNLESS_SUPERUSER();
  const ScratchBoard folder;
  const std::string list = folder / "FILES.BBS";
  WriteFile(list, "A\r\n");
  ASSERT_EQ(chown(list.c_str(), kOtherUser, kOtherGroup), 0);
  PlainFile(folder / kLeftover);
  ASSERT_EQ(chown((folder / kLeftover).c_str(), kOtherUser, kOtherGroup), 0);
  SweepLeftoversBeside(list);
  EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"FILES.BBS"});
}

}  // namespace
}  // namespace kestrane
