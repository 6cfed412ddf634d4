// The options of the built program: what each prints, its exit status, and that none of them
// touches a list.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/support.h"
#include "testing/dos_text.h"
#include "testing/scratch_board.h"

namespace kestrane::e2e {
namespace {


// Each case runs on a fresh board, so no earlier run can have touched the list it checks. The list
// starts as B, A, which a sort would change, so unchanged bytes show that the option ended the run
// before any sorting.
TEST(CommandLineEndToEnd, OptionsPrintTheirTextEndWithTheirStatusAndTouchNoList) {
  struct Case {
    std::vector<std::string> arguments;
    int status;
    // Empty marks the one case that is an ordinary run, whose list may change.
    std::string first_row;
  };
  // Help wins over an unknown option before it, but -C takes the next word as its folder whatever
  // it looks like: "-C --help" tries to enter a folder named --help and ends with 1.
  const std::vector<Case> cases = {
      {{"--help"}, 0, "Usage: kestrane [OPTION]... [DIRECTION]"},
      {{"-h"}, 0, "Usage: kestrane [OPTION]... [DIRECTION]"},
      {{"/?"}, 0, "Usage: kestrane [OPTION]... [DIRECTION]"},
      {{"1", "--version", "--help"}, 0, "Usage: kestrane [OPTION]... [DIRECTION]"},
      {{"--bogus", "--help"}, 0, "Usage: kestrane [OPTION]... [DIRECTION]"},  // help wins
      {{"--version"}, 0, "kestrane " KESTRANE_VERSION},
      {{"--bogus"}, 1, "kestrane: unknown option --bogus"},
      {{"1", "--keep-descriptions", "--frobnicate"}, 1, "kestrane: unknown option --frobnicate"},
      {{"-qz"}, 1, "kestrane: unknown option -z in -qz"},
      {{"-q1"}, 1, "kestrane: unknown option -1 in -q1"},
      {{"-c", "-C"}, 1, "kestrane: option -C needs a folder"},
      {{"--directory="}, 1, "kestrane: option --directory needs a folder"},
      {{"-C", "--help"}, 1, "kestrane: cannot enter --help: No such file or directory"},
      {{"--", "--help"}, 0, ""},  // a word of the direction: an ordinary run, here sorted
  };
  for (const Case& c : cases) {
    ScratchBoard board;
    const std::string unsorted = DosText({"B", "A"});
    WriteFile(board / "GRENDLIS.CTL", DosText({"AREA"}));
    WriteFile(board / "AREA/FILES.BBS", unsorted);
    const Ending ending = RunProgram({board.path(), c.arguments});

    std::string what;
    for (const std::string& word : c.arguments) what += word + " ";
    EXPECT_EQ(ending.status(), c.status) << what << "\n" << ending.Describe();
    // An assertion that stops the test, since front() below needs a row. The "--" case passes it
    // with a first row that is there but empty.
    ASSERT_FALSE(ending.Rows().empty()) << what;
    EXPECT_EQ(ending.Rows().front(), c.first_row) << what;
    // Holds for the sorted case too: a rewrite leaves no other file beside the list.
    EXPECT_EQ(NamesIn(board / "AREA"), std::vector<std::string>{"FILES.BBS"}) << what;
    if (c.first_row.empty()) continue;
    EXPECT_EQ(ReadFile(board / "AREA/FILES.BBS"), unsorted) << what;
  }
}

TEST(CommandLineEndToEnd, VersionNamesTheLicenceUnderTheVersion) {
  ScratchBoard board;
  const Ending ending = RunProgram({board.path(), {"--version"}});
  EXPECT_EQ(ending.status(), 0) << ending.Describe();
  // Comparing all rows, not just the first, also fails on an extra one. The last two literals join
  // into a single row, so two rows are expected.
  EXPECT_EQ(ending.Rows(), (std::vector<std::string>{
                               "kestrane " KESTRANE_VERSION,
                               "Copyright (c) The Kestrane developers; released under the MIT "
                               "licence",
                           }));
}

/// Lays out a board with two areas, one of them missing, and an unsorted list.
void LayOutBoard(const ScratchBoard& board) {
  // Neither MISSING nor sub is created here, so the third entry passes through a folder that does
  // not exist.
  WriteFile(board / "GRENDLIS.CTL", DosText({"AREA Files", "MISSING Gone", "sub/../AREA2"}));
  WriteFile(board / "AREA/FILES.BBS", DosText({"-- Head", "ZIP.EXE", "ARJ.EXE"}));
  WriteFile(board / "AREA2/files.bbs", "b\na\n");
}

TEST(CommandLineEndToEnd, AFolderGivenWithDashCIsRunAsIfStartedThere) {
  ScratchBoard here;
  LayOutBoard(here);
  // The reference run: the status, screen and lists of each run with a folder given are held
  // against this one.
  const Ending in_place = RunProgram({here.path(), {"1"}});

  ScratchBoard named;
  LayOutBoard(named);
  ScratchBoard elsewhere;
  // A board that a run ignoring the option would sort instead; the check after the loop would show
  // it.
  WriteFile(elsewhere / "GRENDLIS.CTL", DosText({"AREA"}));
  WriteFile(elsewhere / "AREA/FILES.BBS", DosText({"B", "A"}));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"-C", named.path().string(), "1"},
        std::vector<std::string>{"--directory=" + named.path().string(), "1"},
        std::vector<std::string>{"-C" + named.path().string(), "1"}}) {
    // Puts back the unsorted lists. Otherwise the second and third spellings would find the list
    // already sorted, and its comparison would pass even if they did nothing.
    LayOutBoard(named);
    const Ending moved = RunProgram({elsewhere.path(), arguments});
    // 2 is the status of a run that went on past a list it could not read, as under MISSING.
    EXPECT_EQ(moved.status(), 2) << moved.Describe();
    EXPECT_EQ(moved.status(), in_place.status());
    EXPECT_EQ(moved.screen, in_place.screen);
    EXPECT_EQ(ReadFile(named / "AREA/FILES.BBS"), ReadFile(here / "AREA/FILES.BBS"));
    EXPECT_EQ(ReadFile(named / "AREA2/files.bbs"), ReadFile(here / "AREA2/files.bbs"));
    // Checked by value as well, because the comparison above would also hold if both runs had
    // sorted this list.
    EXPECT_EQ(ReadFile(named / "AREA2/files.bbs"), "b\na\n");
  }
  // The board where the run started is not the one it sorted.
  EXPECT_EQ(ReadFile(elsewhere / "AREA/FILES.BBS"), DosText({"B", "A"}));
}

TEST(CommandLineEndToEnd, AFolderThatCannotBeEnteredEndsTheRunBeforeTheBanner) {
  ScratchBoard board;
  WriteFile(board / "GRENDLIS.CTL", DosText({"AREA"}));
  WriteFile(board / "AREA/FILES.BBS", DosText({"B", "A"}));
  WriteFile(board / "a-file", "text");
  std::filesystem::create_directory(board / "closed");
  WriteFile(board / "closed/GRENDLIS.CTL", DosText({"AREA"}));
  // Nobody, who runs the case below, gets into the board but not into its folder "closed".
  std::filesystem::permissions(board.path(), std::filesystem::perms(0755));
  // Without the search bit the folder cannot be entered. The file inside is written first, since
  // an ordinary owner could not create it after this.
  std::filesystem::permissions(board / "closed", std::filesystem::perms(0600));
  struct Case {
    std::string folder;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"missing", "No such file or directory"},
      {"a-file", "Not a directory"},
      {"closed", "Permission denied"},
      {"\x1b[2J", "No such file or directory"},  // shown as its glyphs, never acting
  };
  for (const Case& c : cases) {
    Launch launch(board.path(), {"-C", c.folder, "-q"});
    // The superuser passes folder permission checks whatever the bits say, so "closed" would not
    // refuse it.
    launch.as_nobody = true;
    // Keeps standard error out of the screen, so that the screen can be checked to be empty and
    // the reason compared whole.
    launch.errors_apart = true;
    const Ending ending = RunProgram(launch);
    std::string shown = c.folder;
    // The escape byte is expected as a left arrow (three bytes in UTF-8), so the message cannot
    // clear the terminal it is shown on.
    if (shown.front() == '\x1b') shown = "\xE2\x86\x90[2J";
    EXPECT_EQ(ending.status(), 1) << c.folder << "\n" << ending.Describe();
    EXPECT_EQ(ending.screen, "") << c.folder;
    EXPECT_EQ(ending.errors, "kestrane: cannot enter " + shown + ": " + c.reason + "\n");
    // A folder that cannot be entered must not make the run fall back on the board it was started
    // in.
    EXPECT_EQ(ReadFile(board / "AREA/FILES.BBS"), DosText({"B", "A"}));
    EXPECT_EQ(NamesIn(board / "AREA"), std::vector<std::string>{"FILES.BBS"});
  }
}

TEST(CommandLineEndToEnd, WordsAfterTheOptionsAreTheDirection) {
  struct Case {
    std::vector<std::string> arguments;
    std::string sorted;
  };
  // Directions that read as 1 or 0.6 sort descending; -1 and words that read as no number sort
  // ascending.
  const std::vector<Case> cases = {
      {{}, DosText({"A", "B"})},
      {{"-1"}, DosText({"A", "B"})},  // a negative number, not an option
      {{"1"}, DosText({"B", "A"})},
      {{"0", ".6"}, DosText({"B", "A"})},  // joined as "0 .6", which reads as 0.6
      {{"-k", "1"}, DosText({"B", "A"})},
      {{"-&H1"}, DosText({"A", "B"})},  // a word that is no number, as "-1" is
      {{"-", "1"}, DosText({"A", "B"})},  // "- 1" reads as no number
      {{"--", "-k", "1"}, DosText({"A", "B"})},  // "-k 1" after "--": no number either
  };
  for (const Case& c : cases) {
    ScratchBoard board;
    WriteFile(board / "GRENDLIS.CTL", DosText({"AREA"}));
    // Already in ascending order, so B, A afterwards can only come from a descending sort.
    WriteFile(board / "AREA/FILES.BBS", DosText({"A", "B"}));
    const Ending ending = RunProgram({board.path(), c.arguments});
    // A direction that is no number is not an error: the run still ends with 0.
    EXPECT_EQ(ending.status(), 0) << ending.Describe();
    EXPECT_EQ(ReadFile(board / "AREA/FILES.BBS"), c.sorted) << ending.Describe();
  }
}

}  // namespace
}  // namespace kestrane::e2e
