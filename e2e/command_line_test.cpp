// The options of the built program: what each prints, its exit status, and that none of them
// touches a list.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/support.h"

namespace kestrane::e2e {
namespace {

TEST(CommandLineEndToEnd, OptionsPrintTheirTextEndWithTheirStatusAndTouchNoList) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string first_row;
  };
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: kestrane [OPTION]... [DIRECTION]"},
      {{"-h"}, 0, "Usage: kestrane [OPTION]... [DIRECTION]"},
      {{"/?"}, 0, "Usage: kestrane [OPTION]... [DIRECTION]"},
      {{"1", "--version", "--help"}, 0, "Usage: kestrane [OPTION]... [DIRECTION]"},
      {{"--bogus", "--help"}, 0, "Usage: kestrane [OPTION]... [DIRECTION]"},  // help wins
      {{"--version"}, 0, "kestrane " KESTRANE_VERSION},
      {{"--bogus"}, 1, "kestrane: unknown option --bogus"},
      {{"1", "--keep-descriptions", "--frobnicate"}, 1, "kestrane: unknown option --frobnicate"},
  };
  for (const Case& c : cases) {
    ScratchFolder board;
    const std::string unsorted = DosText({"B", "A"});
    WriteFile(board / "GRENDLIS.CTL", DosText({"AREA"}));
    WriteFile(board / "AREA/FILES.BBS", unsorted);
    const Ending ending = RunProgram({board.path(), c.arguments});

    const std::string what = c.arguments.front();
    EXPECT_EQ(ending.status(), c.status) << what << "\n" << ending.Describe();
    ASSERT_FALSE(ending.Rows().empty()) << what;
    EXPECT_EQ(ending.Rows().front(), c.first_row) << what;
    EXPECT_EQ(ReadFile(board / "AREA/FILES.BBS"), unsorted) << what;
    EXPECT_EQ(NamesIn(board / "AREA"), std::vector<std::string>{"FILES.BBS"}) << what;
  }
}

TEST(CommandLineEndToEnd, WordsAfterTheOptionsAreTheDirection) {
  struct Case {
    std::vector<std::string> arguments;
    std::string sorted;
  };
  const std::vector<Case> cases = {
      {{}, DosText({"A", "B"})},
      {{"-1"}, DosText({"A", "B"})},  // a negative number, not an option
      {{"1"}, DosText({"B", "A"})},
      {{"0", ".6"}, DosText({"B", "A"})},  // joined as "0 .6", which reads as 0.6
      {{"-k", "1"}, DosText({"B", "A"})},
  };
  for (const Case& c : cases) {
    ScratchFolder board;
    WriteFile(board / "GRENDLIS.CTL", DosText({"AREA"}));
    WriteFile(board / "AREA/FILES.BBS", DosText({"A", "B"}));
    const Ending ending = RunProgram({board.path(), c.arguments});
    EXPECT_EQ(ending.status(), 0) << ending.Describe();
    EXPECT_EQ(ReadFile(board / "AREA/FILES.BBS"), c.sorted) << ending.Describe();
  }
}

}  // namespace
}  // namespace kestrane::e2e
