/*
 * Checks which entries beside a list are taken for leftover new files and removed. The name
 * pattern is tested on its own first, then the sweep runs over real files in a scratch folder,
 * where a matching name is not enough: the lock and the owner also decide. Each sweep test lists
 * the folder afterwards, so a wrongly removed neighbour shows up as well as a leftover that
 * stayed.
 */
#include "host/posix_leftovers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "host/posix_unique_fd.h"
#include "testing/posix_planted_entries.h"
#include "testing/posix_process.h"
#include "testing/scratch_board.h"

namespace kestrane {
namespace {

using testing::EntriesUnderALeftoversName;
using testing::ExpectSweepRemovesOnlyLeftovers;
using testing::NamesIn;
using testing::PlantedEntry;
using testing::PlantFile;
using testing::ScratchBoard;
using testing::WriteFile;

// Plain numbers are enough for chown, which needs no such account to exist; what matters is that
// the user is not the superuser.
constexpr uid_t kOtherUser = 12345;
constexpr gid_t kOtherGroup = 23456;

TEST(NewFileName, IsTheListsNameHiddenAndTagged) {
  EXPECT_EQ(NewFileName("FILES.BBS", "Ab12Cd"), ".FILES.BBS.kestrane-Ab12Cd");
  struct Case {
    const char* entry;
    bool matches;
  };
  // For FILES.BBS a match is exactly 26 characters: 10 for ".FILES.BBS", 10 for ".kestrane-" and 6
  // for the tag. "Ab12C" makes 25 and "Ab12Cde" 27, while "Ab12C." has the right length but a dot
  // in the tag. The list's name is compared with regard to case.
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

constexpr const char* kLeftover = ".FILES.BBS.kestrane-Ab12Cd";

TEST(SweepLeftoversBeside, RemovesOnlyWhatIsProvenLeftOver) {
  std::vector<PlantedEntry> cases = EntriesUnderALeftoversName(kLeftover);
  const std::vector<PlantedEntry> other_names = {
      {"another list's new file", ".OTHER.BBS.kestrane-Ab12Cd", PlantFile, false},
      {"a name of another pattern", ".FILES.BBS.kestrane-Ab12Cd.tmp", PlantFile, false},
  };
  cases.insert(cases.end(), other_names.begin(), other_names.end());
  ExpectSweepRemovesOnlyLeftovers(
      cases,
      [](const ScratchBoard& folder) {
        // The list has to exist for the sweep to learn its owner.
        WriteFile(folder / "FILES.BBS", "A\r\n");
        return folder.path().string();
      },
      [](const ScratchBoard& folder) { SweepLeftoversBeside(folder / "FILES.BBS"); });
}

TEST(SweepLeftoversBeside, LeavesAFileItsWriterHoldsLocked) {
  const ScratchBoard folder;
  const std::string list = folder / "FILES.BBS";
  WriteFile(list, "A\r\n");
  PlantFile(folder / kLeftover);
  // Another open file description, as another run's would be: its lock refuses the sweep's.
  const UniqueFd writer(open((folder / kLeftover).c_str(), O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(writer.valid()) << std::strerror(errno);
  ASSERT_EQ(flock(writer.get(), LOCK_EX | LOCK_NB), 0);
  SweepLeftoversBeside(list);
  // The name matches and the file is the running user's, so the refused lock is what saves it.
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
  // The sweep runs as user 0 while both files belong to 12345, so the leftover is accepted only
  // because its owner equals the list's. Were the list not given away too, the leftover would
  // stay.
  ASSERT_EQ(chown(list.c_str(), kOtherUser, kOtherGroup), 0);
  PlantFile(folder / kLeftover);
  ASSERT_EQ(chown((folder / kLeftover).c_str(), kOtherUser, kOtherGroup), 0);
  SweepLeftoversBeside(list);
  EXPECT_EQ(NamesIn(folder.path()), std::vector<std::string>{"FILES.BBS"});
}

}  // namespace
}  // namespace kestrane
