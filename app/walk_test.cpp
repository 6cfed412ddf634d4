// Whole runs of Kestrane on boards in temporary directories: the screen rows with their colours
// and the bytes of every list afterwards.

#include "app/walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/walk_test_support.h"
#include "console/recording_backend.h"
#include "host/failure.h"
#include "testing/dos_text.h"
#include "testing/scratch_board.h"
#include "testing/scripted_keyboard.h"

namespace kestrane {
namespace {

using testing::BannerRows;
using testing::BoardPlace;
using testing::DosText;
using testing::ProgressColours;
using testing::ProgressRow;
using testing::RowsAfterBanner;
using testing::RunKestrane;
using testing::RunResult;
using testing::ScratchBoard;
using testing::ScriptedKeyboard;

using Rows = std::vector<std::string>;
using namespace std::literals;

/// A progress row ended by a key before any count was shown.
std::string AbortedRow(std::string_view shown_path, std::string_view tail) {
  // The fixed text takes 10 + 16 = 26 columns, so a path of up to 38 characters fits before column
  // 64. A longer one would be cut by the resize. The padding stands where the counter would have
  // been, and `tail` follows it directly.
  std::string row = "\xFE Opening " + std::string(shown_path) + " for sorting... ";
  row.resize(64, ' ');
  return row + std::string(tail);
}

// Both groups are already in descending order. An ascending run has to swap each pair, while a
// descending run must give back the same six lines.
const Rows kGroupedList = {"-- Utilities", "ZIP.EXE x",    "ARC.EXE y",
                           "-- Games",     "TETRIS.ZIP z", "CHESS.ZIP w"};

TEST(WalkTest, ShowsTheBannerInItsColoursAndPausesAfterTheCredits) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("GRENDLIS.CTL", DosText({"AREA one"}));
  board.Write("AREA/FILES.BBS", DosText({"B", "A"}));
  ScriptedKeyboard keyboard;
  const auto files = OpenHostFileSystem();
  const RunResult result = RunKestrane("", keyboard, *files);

  const Rows banner = BannerRows();
  // The range built from the first ten rows below is valid only if that many rows exist, so the
  // test stops here otherwise.
  ASSERT_GE(result.rows.size(), banner.size()) << result.transcript;
  EXPECT_EQ(Rows(result.rows.begin(), result.rows.begin() + 10), banner) << result.transcript;
  // This row has two colours: 15 cells of light red followed by 43 of white. The other rows
  // checked here have one colour over their whole length.
  EXPECT_EQ(result.colours[1], std::string(15, 'c') + std::string(43, 'f'));
  EXPECT_EQ(result.colours[2], std::string(banner[2].size(), 'a'));
  EXPECT_EQ(result.colours[3], std::string(banner[3].size(), 'a'));
  EXPECT_EQ(result.colours[4], std::string(banner[4].size(), 'a'));
  for (int row = 6; row <= 8; ++row) {
    EXPECT_EQ(result.colours[row], std::string(banner[row].size(), 'f'));
  }
  // The recording screen is no live display, so the console skips the wait itself.
  EXPECT_TRUE(keyboard.pauses().empty());
}

TEST(WalkTest, SortsEveryGroupBetweenHeadingsInBothDirections) {
  // An empty tail asks for ascending order and "1" for descending.
  struct Case {
    std::string tail;
    Rows sorted;
  };
  const std::vector<Case> cases = {
      {"", {"-- Utilities", "ARC.EXE y", "ZIP.EXE x", "-- Games", "CHESS.ZIP w", "TETRIS.ZIP z"}},
      {"1", {"-- Utilities", "ZIP.EXE x", "ARC.EXE y", "-- Games", "TETRIS.ZIP z", "CHESS.ZIP w"}},
  };
  for (const Case& c : cases) {
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    // The path ends at the first space; the rest of the control line is a description and takes no
    // part in finding the list.
    board.Write("GRENDLIS.CTL", DosText({"BBS\\UTIL Utilities for DOS"}));
    board.Write("BBS/UTIL/FILES.BBS", DosText(kGroupedList));
    const RunResult result = RunKestrane(c.tail);

    EXPECT_EQ(result.status, exit_status::kDone);
    EXPECT_EQ(board.Read("BBS/UTIL/FILES.BBS"), DosText(c.sorted)) << "tail " << c.tail;
    const std::string shown = "bbs\\util\\files.bbs";
    // The count is 6 because headings are counted along with the entries. The descending case
    // shows the same row although the list's bytes do not change: a run that is not checking
    // writes in either case.
    EXPECT_EQ(RowsAfterBanner(result), Rows{ProgressRow(shown, 6, " Writing Done")})
        << result.transcript;
    // The nine light red cells are " Writing " with both its spaces, and the four light green ones
    // are "Done".
    EXPECT_EQ(result.colours.back(), ProgressColours(shown, 6,
                                                     "ccccccccc"
                                                     "aaaa"));
    // Nothing but the list itself is left in its folder.
    EXPECT_EQ(board.Names("BBS/UTIL"), Rows{"FILES.BBS"});
  }
}

TEST(WalkTest, SortsByBytesWithHighBytesFirstAndUpperCaseBeforeLowerCase) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("GRENDLIS.CTL", DosText({"A"}));
  // The high byte is a literal of its own because a hex escape takes in all the hex digits after
  // it, and the 'C' of CRAN is one. The entry that starts with a space is no separator, since the
  // '-' must be the line's first character.
  board.Write("A/FILES.BBS", DosText({"b.zip", "ABCD", "", "ABD",
                                      "\x82"
                                      "CRAN",
                                      "Z", "ABC", " -indented entry", "a.zip"}));
  const RunResult result = RunKestrane("0");
  // Bytes compare as signed values: \x82 is -126 and comes before the space, which is 32. The
  // empty line comes before everything, and a shorter line before one that continues it, so ABC
  // precedes ABCD. ABCD precedes ABD because the third characters decide.
  EXPECT_EQ(board.Read("A/FILES.BBS"),
            DosText({"",
                     "\x82"
                     "CRAN",
                     " -indented entry", "ABC", "ABCD", "ABD", "Z", "a.zip", "b.zip"}));
  EXPECT_EQ(result.status, exit_status::kDone);
}

TEST(WalkTest, SeparatorsNeverMoveAndBoundTheirRuns) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("GRENDLIS.CTL", DosText({"A"}));
  // The separators leave the runs C B, Z Y and D, with nothing between "-one" and "-two" and
  // nothing after "-last". Runs of no lines and of one line must both pass through unharmed, and a
  // bare "-" separates like a full heading.
  board.Write("A/FILES.BBS", DosText({"C", "B", "-one", "-two", "Z", "Y", "-", "D", "-last"}));
  RunKestrane();
  EXPECT_EQ(board.Read("A/FILES.BBS"),
            DosText({"B", "C", "-one", "-two", "Y", "Z", "-", "D", "-last"}));
}

TEST(WalkTest, MissingListIsReportedAndTheWalkGoesOn) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("GRENDLIS.CTL",
              DosText({"AREA9 missing", "AREA8\\ missing too", "GOOD present", "LAST\\"}));
  board.Write("GOOD/FILES.BBS", DosText({"B", "A"}));
  const RunResult result = RunKestrane();

  // One skipped list is enough for this status, even though GOOD was sorted and written.
  EXPECT_EQ(result.status, exit_status::kSomeSkipped);
  EXPECT_EQ(board.Read("GOOD/FILES.BBS"), DosText({"A", "B"}));
  // A list that cannot be opened has no progress text, so its message follows a blank row. The
  // paths given with a trailing backslash are shown with a single one before the file name.
  EXPECT_EQ(RowsAfterBanner(result), (Rows{
                                         "",
                                         "Cant open area9\\files.bbs to read",
                                         "",
                                         "Cant open area8\\files.bbs to read",
                                         ProgressRow("good\\files.bbs", 2, " Writing Done"),
                                         "",
                                         "Cant open last\\files.bbs to read",
                                     }))
      << result.transcript;
  // Rows 0 to 9 are the banner and row 10 is blank, which puts the first message in row 11 and the
  // progress row of GOOD in row 14.
  EXPECT_EQ(result.colours.at(11), std::string(result.rows[11].size(), 'c'));
  EXPECT_EQ(result.colours.at(14), ProgressColours("good\\files.bbs", 2,
                                                   "ccccccccc"
                                                   "aaaa"));
}

// An empty list is reported but leaves the status alone; a list that cannot be read counts as
// skipped. Either is reported after its progress text and left as it was, and the walk goes on.
TEST(WalkTest, ListThatIsEmptyOrCannotBeReadIsReportedAfterItsProgressTextAndLeftAlone) {
  struct Case {
    std::string name;
    std::string contents;
    int status;
  };
  // The first four lists have no lines left once NULs are dropped and the text stops at the
  // Ctrl-Z, and their status stays kDone. The last three hold a line of 32,767 bytes, which is too
  // long to be read however it ends, and they count as skipped. The `s` suffix and the explicit
  // count keep the NULs in the strings.
  const std::vector<Case> cases = {
      {"empty", "", exit_status::kDone},
      {"a Ctrl-Z and a tail",
       "\x1A"
       "A\r\n",
       exit_status::kDone},
      {"NULs, a Ctrl-Z and a tail of NULs", "\0\x1A\0\0"s, exit_status::kDone},
      {"NUL only", std::string(5, '\0'), exit_status::kDone},
      {"a line of 32,767 bytes", DosText({"B", std::string(32767, 'x'), "A"}),
       exit_status::kSomeSkipped},
      {"a line of 32,767 bytes ended by a lone LF", "B\n" + std::string(32767, 'x') + "\nA\n",
       exit_status::kSomeSkipped},
      {"a line of 32,767 bytes cut by a Ctrl-Z",
       "B\r\n" + std::string(32767, 'x') + "\x1A" + "A\r\n", exit_status::kSomeSkipped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    board.Write("GRENDLIS.CTL", DosText({"AREA", "NEXT"}));
    board.Write("AREA/FILES.BBS", c.contents);
    board.Write("NEXT/FILES.BBS", DosText({"2", "1"}));
    const RunResult result = RunKestrane();

    EXPECT_EQ(result.status, c.status);
    // The list must come back with the same bytes, NULs and tail included: a list that yields no
    // lines is not rewritten.
    EXPECT_EQ(board.Read("AREA/FILES.BBS"), c.contents);
    EXPECT_EQ(board.Read("NEXT/FILES.BBS"), DosText({"1", "2"}));
    // These lists can be opened, so the progress text is already on the screen when reading fails.
    // The message then starts the next row, without the blank row that a missing list gets.
    EXPECT_EQ(RowsAfterBanner(result), (Rows{"\xFE Opening area\\files.bbs for sorting...",
                                             "Cant open area\\files.bbs to read",
                                             ProgressRow("next\\files.bbs", 2, " Writing Done")}))
        << result.transcript;
  }
}

TEST(WalkTest, ListThatIsAFolderIsReportedWithoutStoppingTheWalk) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("GRENDLIS.CTL", DosText({"ODD", "NEXT"}));
  // The list's own name becomes a directory, so the name is found but there is no file to read.
  std::filesystem::create_directories(board.path() / "ODD" / "FILES.BBS");
  board.Write("NEXT/FILES.BBS", DosText({"2", "1"}));
  const RunResult result = RunKestrane();
  EXPECT_EQ(result.status, exit_status::kSomeSkipped);
  // Row 1 holds the message whether the row before it is blank, as after a failed open, or holds
  // the progress text, as after a failed read. Row 0 is left out of the comparison.
  EXPECT_EQ(RowsAfterBanner(result)[1], "Cant open odd\\files.bbs to read");
  EXPECT_EQ(board.Read("NEXT/FILES.BBS"), DosText({"1", "2"}));
}

TEST(WalkTest, ReadOnlyListIsSortedButNotWrittenAndTheRunEnds) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("GRENDLIS.CTL", DosText({"RO", "NEXT"}));
  board.Write("RO/FILES.BBS", DosText({"B", "A"}));
  board.Write("NEXT/FILES.BBS", DosText({"2", "1"}));
  // Setting permissions replaces the old ones by default, so leaving out the write bits takes them
  // away.
  std::filesystem::permissions(board.path() / "RO" / "FILES.BBS",
                               std::filesystem::perms::owner_read |
                                   std::filesystem::perms::group_read |
                                   std::filesystem::perms::others_read);
  const RunResult result = RunKestrane();

  // A list that cannot be written ends the run, unlike one that cannot be read. NEXT therefore
  // keeps its unsorted lines, and the row of RO stops at "Writing" without "Done".
  EXPECT_EQ(result.status, exit_status::kFailed);
  EXPECT_EQ(board.Read("RO/FILES.BBS"), DosText({"B", "A"}));
  EXPECT_EQ(board.Read("NEXT/FILES.BBS"), DosText({"2", "1"}));
  EXPECT_EQ(RowsAfterBanner(result),
            (Rows{ProgressRow("ro\\files.bbs", 2, " Writing"), "Cant open ro\\files.bbs to write"}))
      << result.transcript;
  // A failed write must not leave a helper file beside the list.
  EXPECT_EQ(board.Names("RO"), Rows{"FILES.BBS"});
}

TEST(WalkTest, ControlFileThatCannotBeUsedEndsTheRunAfterTheBanner) {
  struct Case {
    std::string name;
    // No value means that no control file is created, which differs from the empty string, an
    // existing file of no bytes.
    std::optional<std::string> control;
  };
  // All four cases end with the same message, because none of them yields a first control line.
  // The over-long line stops the run even though a usable line follows it.
  const std::vector<Case> cases = {
      {"missing", std::nullopt},
      {"empty", ""},
      {"Ctrl-Z first",
       "\x1A"
       "AREA\r\n"},
      {"a first line of 32,767 bytes", DosText({std::string(32767, 'A'), "AREA"})},
  };
  for (const Case& c : cases) {
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    if (c.control) board.Write("GRENDLIS.CTL", *c.control);
    board.Write("AREA/FILES.BBS", DosText({"B", "A"}));
    const RunResult result = RunKestrane();

    EXPECT_EQ(result.status, exit_status::kFailed) << c.name;
    EXPECT_EQ(RowsAfterBanner(result),
              (Rows{"", "Make sure you run this where GRENDLIS.CTL is in the current path"}))
        << c.name << "\n"
        << result.transcript;
    EXPECT_EQ(result.colours.back(), std::string(result.rows.back().size(), 'c')) << c.name;
    // AREA has an unsorted list that could have been sorted, so its unchanged bytes show that the
    // run ended before any list was touched.
    EXPECT_EQ(board.Read("AREA/FILES.BBS"), DosText({"B", "A"})) << c.name;
  }
}

TEST(WalkTest, ControlFilesOfEveryShapeNameTheirAreas) {
  struct Case {
    const char* name;
    std::string control;
    Rows rows;
    Rows sorted;  // the areas sorted; the others of ONE, TWO and THREE are left alone
  };
  // Each list on this board has two lines, so the count is the same in every row.
  const auto done = [](const char* shown_path) {
    return ProgressRow(shown_path, 2, " Writing Done");
  };
  // An empty control line is passed over without a message or a change of status. Text after a
  // Ctrl-Z names no area: TWO follows one in the last case and its list must stay unsorted.
  const std::vector<Case> cases = {
      {"an empty line between areas, lines that are all path, a last line without a line end",
       "ONE\r\n\r\nTWO\r\nTHREE",
       {done("one\\files.bbs"), done("two\\files.bbs"), done("three\\files.bbs")},
       {"ONE", "TWO", "THREE"}},
      {"an area appended by echo, its line ended by LF alone",
       "ONE first area\r\nTWO second area\r\nTHREE\n",
       {done("one\\files.bbs"), done("two\\files.bbs"), done("three\\files.bbs")},
       {"ONE", "TWO", "THREE"}},
      {"a Ctrl-Z ends the control file", "ONE\r\n\x1ATWO\r\n", {done("one\\files.bbs")}, {"ONE"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    board.Write("GRENDLIS.CTL", c.control);
    const std::vector<std::pair<std::string, Rows>> lists = {
        {"ONE", {"B", "A"}}, {"TWO", {"D", "C"}}, {"THREE", {"F", "E"}}};
    for (const auto& [area, lines] : lists) board.Write(area + "/FILES.BBS", DosText(lines));
    const RunResult result = RunKestrane();

    EXPECT_EQ(result.status, exit_status::kDone) << result.transcript;
    EXPECT_EQ(RowsAfterBanner(result), c.rows) << result.transcript;
    for (const auto& [area, lines] : lists) {
      // Starting from the written order and sorting just the areas that the case names lets one
      // comparison cover both the sorted lists and those left alone.
      Rows expected = lines;
      if (std::find(c.sorted.begin(), c.sorted.end(), area) != c.sorted.end()) {
        std::sort(expected.begin(), expected.end());
      }
      EXPECT_EQ(board.Read(area + "/FILES.BBS"), DosText(expected)) << area;
    }
  }
}

TEST(WalkTest, UnreadableControlLineAfterAListIsReportedUnderTheStageInForce) {
  // The stage is never set back: after a list that could not be read, a control line that
  // cannot be read is reported with that list's directory, and the walk goes on; after a list
  // that was written, it ends the run.
  struct Case {
    std::string name;
    // Decides which stage the over-long control line finds in force: absent, the last list failed
    // while being read; present, it was written.
    bool first_list_present;
    Rows rows;
    int status;
    bool last_sorted;
  };
  const std::string long_line(32767, 'L');
  // In the first case the same message appears twice, once for the missing list and once for the
  // control line after it. In the second the control line is reported as a failed write, although
  // FIRST was written in full, and the run ends before LAST.
  const std::vector<Case> cases = {
      {"after a list that could not be read",
       false,
       {"", "Cant open first\\files.bbs to read", "", "Cant open first\\files.bbs to read",
        ProgressRow("last\\files.bbs", 2, " Writing Done")},
       exit_status::kSomeSkipped,
       true},
      {"after a written list",
       true,
       {ProgressRow("first\\files.bbs", 2, " Writing Done"), "",
        "Cant open first\\files.bbs to write"},
       exit_status::kFailed,
       false},
  };
  for (const Case& c : cases) {
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    board.Write("GRENDLIS.CTL", DosText({"FIRST", long_line, "LAST"}));
    if (c.first_list_present) board.Write("FIRST/FILES.BBS", DosText({"2", "1"}));
    board.Write("LAST/FILES.BBS", DosText({"B", "A"}));
    const RunResult result = RunKestrane();
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(RowsAfterBanner(result), c.rows) << c.name << "\n" << result.transcript;
    EXPECT_EQ(board.Read("LAST/FILES.BBS"),
              DosText(c.last_sorted ? Rows{"A", "B"} : Rows{"B", "A"}))
        << c.name;
  }
}

TEST(WalkTest, EnterSkipsTheCurrentListAndEscapeStopsTheRun) {
  struct Case {
    std::string name;
    // Polls are numbered from 0 over the whole run, not for each list, and a pass makes one before
    // it counts each line.
    int at_poll;
    std::uint8_t key;
    Rows rows;
    bool first_written;
    bool second_written;
    int status;
  };
  const std::string first = "first\\files.bbs";
  const std::string second = "second\\files.bbs";
  // Each list has three lines, so the first uses polls 0 to 2. A key at poll 0 comes before any
  // count is shown, hence AbortedRow. One at poll 2 finds two lines counted. Poll 4 is the second
  // one of the second list, whose row therefore stops at 1. A key that stops a list leaves the
  // status at kDone.
  const std::vector<Case> cases = {
      {"Enter already queued",
       0,
       kEnterKey,
       {AbortedRow(first, " File Aborted"), ProgressRow(second, 3, " Writing Done")},
       false,
       true,
       exit_status::kDone},
      {"Enter at the third line",
       2,
       kEnterKey,
       {ProgressRow(first, 2, " File Aborted"), ProgressRow(second, 3, " Writing Done")},
       false,
       true,
       exit_status::kDone},
      {"Escape already queued",
       0,
       kEscapeKey,
       {AbortedRow(first, " All Aborted")},
       false,
       false,
       exit_status::kDone},
      {"Escape in the second list",
       4,
       kEscapeKey,
       {ProgressRow(first, 3, " Writing Done"), ProgressRow(second, 1, " All Aborted")},
       true,
       false,
       exit_status::kDone},
      {"another key is dropped",
       0,
       'x',
       {ProgressRow(first, 3, " Writing Done"), ProgressRow(second, 3, " Writing Done")},
       true,
       true,
       exit_status::kDone},
      {"Ctrl-C is an ordinary key",
       1,
       3,
       {ProgressRow(first, 3, " Writing Done"), ProgressRow(second, 3, " Writing Done")},
       true,
       true,
       exit_status::kDone},
  };
  for (const Case& c : cases) {
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    board.Write("GRENDLIS.CTL", DosText({"FIRST", "SECOND"}));
    const std::string unsorted = DosText({"C", "B", "A"});
    const std::string sorted = DosText({"A", "B", "C"});
    board.Write("FIRST/FILES.BBS", unsorted);
    board.Write("SECOND/FILES.BBS", unsorted);
    // The first field of a key is its character and the second its scan code, which is 0 for the
    // keys used here.
    ScriptedKeyboard keyboard({{c.at_poll, Key{c.key, 0}}});
    const auto files = OpenHostFileSystem();
    const RunResult result = RunKestrane("", keyboard, *files);

    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(RowsAfterBanner(result), c.rows) << c.name << "\n" << result.transcript;
    // An aborted list keeps its bytes exactly, since nothing is written until its pass is
    // complete.
    EXPECT_EQ(board.Read("FIRST/FILES.BBS"), c.first_written ? sorted : unsorted) << c.name;
    EXPECT_EQ(board.Read("SECOND/FILES.BBS"), c.second_written ? sorted : unsorted) << c.name;
  }
}

TEST(WalkTest, AKeyPressedWhileAListSortsCountsForThatList) {
  // The pass polls once per line, so the poll after the last line's can only come from the
  // sort, which polls between its partitions.
  constexpr int kLines = 100000;
  Rows lines;
  // The names run from FILE200000 down to FILE100001. They all have six digits, so their order as
  // text is their order as numbers, and the whole list has to be turned round.
  for (int k = kLines; k >= 1; --k) lines.push_back("FILE" + std::to_string(100000 + k));
  const std::string unsorted = DosText(lines);
  std::sort(lines.begin(), lines.end());
  const std::string sorted = DosText(lines);
  struct Case {
    std::uint8_t key;
    Rows rows;
    bool second_written;
  };
  // Both rows show the full count, because the key arrives after the last line was counted. That
  // sets this abort apart from one during the pass, whose row shows a smaller number.
  const std::string first = "first\\files.bbs";
  const std::string second = "second\\files.bbs";
  const std::vector<Case> cases = {
      {kEnterKey,
       {ProgressRow(first, kLines, " File Aborted"), ProgressRow(second, kLines, " Writing Done")},
       true},
      {kEscapeKey, {ProgressRow(first, kLines, " All Aborted")}, false},
  };
  for (const Case& c : cases) {
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    board.Write("GRENDLIS.CTL", DosText({"FIRST", "SECOND"}));
    board.Write("FIRST/FILES.BBS", unsorted);
    board.Write("SECOND/FILES.BBS", unsorted);
    // The pass uses polls 0 to 99,999 for its 100,000 lines, so poll 100,000 is the first one
    // after it.
    ScriptedKeyboard keyboard({{kLines, Key{c.key, 0}}});
    const auto files = OpenHostFileSystem();
    const RunResult result = RunKestrane("", keyboard, *files);

    EXPECT_EQ(result.status, exit_status::kDone);
    EXPECT_EQ(RowsAfterBanner(result), c.rows) << result.transcript;
    // Comparing to a truth value keeps a failure from printing two lists of 100,000 lines.
    EXPECT_TRUE(board.Read("FIRST/FILES.BBS") == unsorted) << "the list is left untouched";
    EXPECT_TRUE(board.Read("SECOND/FILES.BBS") == (c.second_written ? sorted : unsorted));
  }
}

TEST(WalkTest, AScreenNobodyWatchesEndsAsAWatchedOne) {
  // Unwatched, the counter prints only the values that can still be seen; the rows, their
  // colours and the cursor must end as on a watched screen, where every value is printed.
  struct Case {
    std::string name;
    std::vector<int> runs;  // lines in each run, a separator between runs
    std::vector<ScriptedKeyboard::Press> presses;
  };
  // Separators count as lines. In the second case 9,998 lines and a heading make 9,999, so the
  // single line of the next run is the one that brings the fifth digit. The third reaches 10,000
  // on its last line. In the fourth the key comes when 10,001 lines are counted, and in the sixth
  // poll 60,000 falls after the pass, while the run sorts. Both keys of the last case come within
  // the 25 lines of the first list.
  const std::vector<Case> cases = {
      {"short runs", {3, 1, 7}, {}},
      {"around the fifth digit", {9998, 1, 1, 3}, {}},
      {"a run ending on 10,000 lines", {10000}, {}},
      {"Enter just past 10,000 lines", {10500}, {{10001, Key{kEnterKey, 0}}}},
      {"Escape at the first line", {40}, {{0, Key{kEscapeKey, 0}}}},
      {"Enter while a long run sorts", {60000}, {{60000, Key{kEnterKey, 0}}}},
      {"other keys on the way", {12, 12}, {{5, Key{'x', 0}}, {20, Key{3, 0}}}},
  };
  for (const Case& c : cases) {
    // Index 0 holds the unwatched run and index 1 the watched one. Both get a new board and
    // keyboard, because a run changes the lists and uses up the key presses.
    RunResult results[2];
    for (const bool watched : {false, true}) {
      const ScratchBoard board(BoardPlace::kCurrentDirectory);
      // The second list shows where the cursor was left by the first. Its path of 43 characters
      // makes the progress text 69 columns long, beyond column 64.
      board.Write("GRENDLIS.CTL", DosText({"FIRST", "A\\RATHER\\DEEP\\FOLDER\\OF\\THE\\BOARD"}));
      Rows lines;
      int number = 0;
      for (const int run : c.runs) {
        if (!lines.empty()) lines.push_back("-- heading");
        // `number` goes on through all the runs, so no two names are equal. The names fall from
        // F899999 and keep six digits, so each run of more than one line starts out in descending
        // order and has to be sorted.
        for (int k = 0; k < run; ++k) lines.push_back("F" + std::to_string(900000 - ++number));
      }
      board.Write("FIRST/FILES.BBS", DosText(lines));
      board.Write("A/RATHER/DEEP/FOLDER/OF/THE/BOARD/FILES.BBS", DosText({"B", "A"}));
      ScriptedKeyboard keyboard(c.presses);
      const auto files = OpenHostFileSystem();
      WalkOptions options;
      NoNotes notes;
      results[watched ? 1 : 0] = RunKestrane(options, keyboard, *files, notes, watched);
    }
    // The rows are compared as the screen holds them at the end, so values that were printed and
    // then overwritten make no difference.
    EXPECT_EQ(results[0].rows, results[1].rows) << c.name << "\n" << results[0].transcript;
    EXPECT_EQ(results[0].colours, results[1].colours) << c.name;
    EXPECT_EQ(results[0].transcript, results[1].transcript) << c.name;
  }
}

TEST(WalkTest, ExtendedKeysNeverCountAsEnterOrEscape) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("GRENDLIS.CTL", DosText({"A"}));
  board.Write("A/FILES.BBS", DosText({"B", "A"}));
  // Scan codes 13 and 27 of extended keys come with character 0.
  ScriptedKeyboard keyboard({{0, Key{0, 27}}, {1, Key{0, 13}}});
  // The two keys fall on the polls of the list's two lines. If the scan code were taken for the
  // character, the first would stop the run and leave the list unsorted.
  const auto files = OpenHostFileSystem();
  const RunResult result = RunKestrane("", keyboard, *files);
  EXPECT_EQ(board.Read("A/FILES.BBS"), DosText({"A", "B"}));
  EXPECT_EQ(result.status, exit_status::kDone);
}

TEST(WalkTest, LongListsAreSortedWithTheirCounter) {
  struct Case {
    int lines;
    std::string count;
  };
  // One count fills the counter's four digits exactly and the other needs a fifth.
  for (const Case& c : std::vector<Case>{{5000, "5000"}, {12345, "12345"}}) {
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    board.Write("GRENDLIS.CTL", DosText({"BIG"}));
    Rows lines;
    for (int k = c.lines; k >= 1; --k) lines.push_back("FILE" + std::to_string(100000 + k));
    board.Write("BIG/FILES.BBS", DosText(lines));
    const RunResult result = RunKestrane();

    std::sort(lines.begin(), lines.end());
    // Compared as one truth value: a dump of thousands of lines would hide the rest.
    EXPECT_TRUE(board.Read("BIG/FILES.BBS") == DosText(lines)) << c.lines << " lines";
    // For 12345 the text compared starts at 64 - 5 = 59 and is 5 + 9 = 14 characters long; for
    // 5000 it starts at 60 and has 13. The 9 stands for " Writing " with both spaces.
    const std::string row = RowsAfterBanner(result).at(0);
    // The count always ends in column 64, however many digits it has.
    EXPECT_EQ(row.substr(64 - c.count.size(), c.count.size() + 9), c.count + " Writing ");
  }
}

TEST(WalkTest, OneLineListShowsTheCountOne) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("GRENDLIS.CTL", DosText({"ONE"}));
  board.Write("ONE/FILES.BBS", "ONLY.ZIP  the only file");  // and no line end
  const RunResult result = RunKestrane();
  EXPECT_EQ(RowsAfterBanner(result), Rows{ProgressRow("one\\files.bbs", 1, " Writing Done")});
  // Counts below 1,000 are filled up with zeros to four digits, which take the columns 60 to 63.
  EXPECT_EQ(result.rows.back().substr(60, 4), "0001");
  // The line gains the line end it lacked, so even a list of one line can change.
  EXPECT_EQ(board.Read("ONE/FILES.BBS"), DosText({"ONLY.ZIP  the only file"}));
}

TEST(WalkTest, NulBytesAreDroppedAndWhatFollowsACtrlZIsKeptWhenTheListIsWritten) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("GRENDLIS.CTL", DosText({"A"}));
  // The `sv` suffix takes the length from the literal; without it the text would end at its first
  // NUL.
  board.Write("A/FILES.BBS",
              "C\0C\r\nB\r\n\0A\r\n\x1A"
              "junk after the end\r\n"sv);
  RunKestrane();
  // "C", a NUL and "C" join to "CC", and the NUL before the A is gone before sorting, so A comes
  // first. From the Ctrl-Z on the bytes are copied as they were and not sorted.
  EXPECT_EQ(board.Read("A/FILES.BBS"), DosText({"A", "B", "CC"}) + "\x1Ajunk after the end\r\n");
}

TEST(WalkTest, TrailingBackslashOpensTheSameList) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  // The backslash at the end must not be doubled when the file name is added, neither in the path
  // that is opened nor in the one on the screen.
  board.Write("GRENDLIS.CTL", DosText({"BBS\\UTIL\\ with a trailing backslash"}));
  board.Write("BBS/UTIL/FILES.BBS", DosText({"B", "A"}));
  const RunResult result = RunKestrane();
  EXPECT_EQ(board.Read("BBS/UTIL/FILES.BBS"), DosText({"A", "B"}));
  EXPECT_EQ(RowsAfterBanner(result), Rows{ProgressRow("bbs\\util\\files.bbs", 2, " Writing Done")});
}

TEST(WalkTest, NamesAreFoundWhateverTheirCaseAndKeepTheirOwnSpelling) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("grendlis.ctl", DosText({"BBS\\UTIL Utilities"}));
  // Folder and file differ in case from both the control line and the usual FILES.BBS, so a host
  // that tells case apart has to search for each part of the path.
  board.Write("Bbs/Util/files.bbs", DosText({"B", "A"}));
  const RunResult result = RunKestrane();
  EXPECT_EQ(result.status, exit_status::kDone) << result.transcript;
  EXPECT_EQ(board.Read("Bbs/Util/files.bbs"), DosText({"A", "B"}));
  // One name in its old spelling shows that the write replaced the file it had read and did not
  // add a second one in capitals.
  EXPECT_EQ(board.Names("Bbs/Util"), Rows{"files.bbs"});
}

TEST(WalkTest, UnixTextFilesAreReadByLinesAndKeepTheirLineEnds) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  // The control file too is read with lone LFs, and both areas must be found.
  board.Write("GRENDLIS.CTL", "ONE first area\nTWO second area\n");
  board.Write("ONE/FILES.BBS", "-- Heading\nB\nA\n");
  // Two of the three lines end in CR LF, so the lone LF after C is written as CR LF. The list
  // above has LF alone and keeps it.
  board.Write("TWO/FILES.BBS", "D\r\nC\nX\r\n");  // mostly CR LF: written with CR LF
  const RunResult result = RunKestrane();
  EXPECT_EQ(result.status, exit_status::kDone) << result.transcript;
  EXPECT_EQ(board.Read("ONE/FILES.BBS"), "-- Heading\nA\nB\n");
  EXPECT_EQ(board.Read("TWO/FILES.BBS"), "C\r\nD\r\nX\r\n");
}

// Each list is sorted by the line rules, and a second run leaves every byte as the first wrote it.
TEST(WalkTest, LinesEndedEveryWayAreSortedAndASecondRunChangesNothing) {
  struct Case {
    const char* name;
    std::string tail;
    std::string before;
    std::string after;
  };
  // The commoner line end is used for all lines: three CR LF against two LF give CR LF, and two LF
  // against one CR LF give LF. LF followed by CR is two line ends, so "B\n\rA\r\n" holds B, an
  // empty line and A. A tail from the Ctrl-Z on keeps its own bytes, and a last line without a
  // line end gets one before the tail.
  const std::vector<Case> cases = {
      {"a line appended by echo to a CR LF list", "", "ZIP.EXE x\r\nARC.EXE y\r\nNEW.ZIP z\n",
       "ARC.EXE y\r\nNEW.ZIP z\r\nZIP.EXE x\r\n"},
      {"two lines appended by echo, descending", "1",
       "ZIP.EXE x\r\nARC.EXE y\r\nMOD.ZIP w\r\nNEW.ZIP z\nBAK.ZIP v\n",
       "ZIP.EXE x\r\nNEW.ZIP z\r\nMOD.ZIP w\r\nBAK.ZIP v\r\nARC.EXE y\r\n"},
      {"LF CR: a line, then an empty line", "", "B\n\rA\r\n", "\r\nA\r\nB\r\n"},
      {"a Unix list with one CR LF line", "", "C\nB\r\nA\n", "A\nB\nC\n"},
      {"a Unix list with a Ctrl-Z tail", "",
       "-- Heading\nB\nA\n\x1A"
       "B\nA\n",
       "-- Heading\nA\nB\n\x1A"
       "B\nA\n"},
      {"a tail after a last line without a line end", "", "B\r\nA\x1A\0\0\x1A"s,
       "A\r\nB\r\n\x1A\0\0\x1A"s},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    board.Write("GRENDLIS.CTL", DosText({"AREA"}));
    board.Write("AREA/FILES.BBS", c.before);
    const RunResult first = RunKestrane(c.tail);
    EXPECT_EQ(first.status, exit_status::kDone) << first.transcript;
    EXPECT_EQ(board.Read("AREA/FILES.BBS"), c.after);
    // The first run has made the line ends uniform, so the second has nothing left to convert, add
    // or move.
    const RunResult second = RunKestrane(c.tail);
    EXPECT_EQ(second.status, exit_status::kDone) << second.transcript;
    EXPECT_EQ(board.Read("AREA/FILES.BBS"), c.after);
  }
}

TEST(WalkTest, LinesEndedByCrAloneAreWrittenWithCrLf) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("GRENDLIS.CTL", DosText({"A"}));
  // Two CRs in a row enclose an empty line, which sorts first. CR alone is accepted when reading
  // but not kept when writing.
  board.Write("A/FILES.BBS", "B\rA\r\rC");
  RunKestrane();
  EXPECT_EQ(board.Read("A/FILES.BBS"), DosText({"", "A", "B", "C"}));
}

TEST(WalkTest, KeepingDescriptionsSortsFilesWithTheLinesBelowThem) {
  const Rows list = {"-- Archivers",
                     "ZIP204G.EXE  PKZIP compatible archiver",
                     "             | Creates and unpacks .ZIP files",
                     "ARJ241A.EXE  ARJ archiver",
                     "             | Multi-volume archives",
                     "             | Needs DOS 3.0",
                     "-- Converters",
                     "   ----- Archive Converter -----",
                     "CONVERT.ZIP  Converts between archive kinds",
                     "\tTab-indented note",
                     "ARCONV.ZIP   Older converter"};
  struct Case {
    std::string name;
    bool keep_descriptions;
    std::string tail;
    Rows sorted;
  };
  const std::vector<Case> cases = {
      {"kept, ascending",
       true,
       "0",
       {"-- Archivers", list[3], list[4], list[5], list[1], list[2], "-- Converters", list[7],
        list[10], list[8], list[9]}},
      {"kept, descending",
       true,
       "1",
       {"-- Archivers", list[1], list[2], list[3], list[4], list[5], "-- Converters", list[7],
        list[8], list[9], list[10]}},
      {"line by line, ascending",
       false,
       "0",
       {"-- Archivers", list[2], list[4], list[5], list[3], list[1], "-- Converters", list[9],
        list[7], list[10], list[8]}},
  };
  for (const Case& c : cases) {
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    board.Write("GRENDLIS.CTL", DosText({"AREA"}));
    board.Write("AREA/FILES.BBS", DosText(list));
    NoKeyboard keyboard;
    const auto files = OpenHostFileSystem();
    RecordingBackend backend;
    // The console works on the recording backend, so the screen can be read from `backend` once
    // the run is over.
    Console console(backend, keyboard);
    // This calls the short form of WalkBoard directly, which takes the direction and the flag
    // instead of a WalkOptions.
    EXPECT_EQ(WalkBoard(c.tail, console, *files, c.keep_descriptions), exit_status::kDone);
    EXPECT_EQ(board.Read("AREA/FILES.BBS"), DosText(c.sorted)) << c.name;
    // The counter still counts lines.
    EXPECT_EQ(backend.Text(10), ProgressRow("area\\files.bbs", 11, " Writing Done")) << c.name;
  }
}

/// Wraps the host's file system so that another program seems to change a list between its
/// read and its replacement.
class MeddlingFileSystem : public FileSystem {
 public:
  // The function is moved in because it may hold captures; whatever it captures by reference must
  // live as long as this object is used.
  explicit MeddlingFileSystem(std::function<void(const LoadedFile&)> meddle)
      : host_(OpenHostFileSystem()), meddle_(std::move(meddle)) {}

  LoadedFile Read(std::string_view board_path, const std::function<void()>& opened) override {
    return host_->Read(board_path, opened);
  }

  void Replace(const LoadedFile& original, const ListContents& contents) override {
    // The change must come before the host's Replace. That call then finds a file that no longer
    // matches `original`, the state read earlier, and has to refuse.
    meddle_(original);
    host_->Replace(original, contents);
  }

 private:
  std::unique_ptr<FileSystem> host_;
  std::function<void(const LoadedFile&)> meddle_;
};

/// A file system whose lists open but cannot be read, as on a failing disk.
class FailingDiskFileSystem : public FileSystem {
 public:
  LoadedFile Read(std::string_view board_path, const std::function<void()>& opened) override {
    // The control file still has to be readable, because the run would otherwise end after the
    // banner without reaching a list.
    if (board_path == "GRENDLIS.CTL") return host_->Read(board_path, opened);
    // Calling `opened` before the throw is what tells this apart from a missing list: the progress
    // text appears first, and the message then follows without a blank row.
    opened();
    throw Failure(FailureNumber::kDeviceIoError, "the disk failed");
  }
  // An unread list has no contents to write back, so reaching this is a test failure in itself.
  void Replace(const LoadedFile&, const ListContents&) override {
    ADD_FAILURE() << "nothing was read, so nothing may be written";
  }

 private:
  std::unique_ptr<FileSystem> host_ = OpenHostFileSystem();
};

TEST(WalkTest, ListThatOpensButCannotBeReadShowsItsProgressTextFirst) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  // Neither area has a list on the board. None is needed, since the file system above throws for
  // any path but the control file's.
  board.Write("GRENDLIS.CTL", DosText({"BAD", "WORSE"}));
  FailingDiskFileSystem files;
  NoKeyboard keyboard;
  const RunResult result = RunKestrane("", keyboard, files);
  // Both lists are reported, so a read error on the first does not keep the run from trying the
  // second.
  EXPECT_EQ(result.status, exit_status::kSomeSkipped);
  EXPECT_EQ(
      RowsAfterBanner(result),
      (Rows{"\xFE Opening bad\\files.bbs for sorting...", "Cant open bad\\files.bbs to read",
            "\xFE Opening worse\\files.bbs for sorting...", "Cant open worse\\files.bbs to read"}))
      << result.transcript;
}

TEST(WalkTest, ListChangedOrRemovedByAnotherProgramIsLeftAsThatProgramLeftIt) {
  struct Case {
    std::string name;
    std::function<void(const ScratchBoard&)> meddle;
    // What the other program left in the list, or no value if it removed the file.
    std::optional<std::string> left;
  };
  const std::vector<Case> cases = {
      {"a line appended",
       [](const ScratchBoard& board) {
         board.Write("A/FILES.BBS", DosText({"B", "A", "NEW.ZIP upload"}));
       },
       DosText({"B", "A", "NEW.ZIP upload"})},
      {"removed",
       [](const ScratchBoard& board) { std::filesystem::remove(board.path() / "A" / "FILES.BBS"); },
       std::nullopt},
  };
  for (const Case& c : cases) {
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    board.Write("GRENDLIS.CTL", DosText({"A", "B"}));
    board.Write("A/FILES.BBS", DosText({"B", "A"}));
    board.Write("B/FILES.BBS", DosText({"2", "1"}));
    // The lambda holds references to the case and the board, both of which outlive `files` in this
    // round of the loop.
    MeddlingFileSystem files([&](const LoadedFile&) { c.meddle(board); });
    NoKeyboard keyboard;
    const RunResult result = RunKestrane("", keyboard, files);

    EXPECT_EQ(result.status, exit_status::kFailed) << c.name;
    // The change is noticed at the replacement, after the whole pass, so the row already has its
    // full count and "Writing" and then lacks "Done".
    EXPECT_EQ(RowsAfterBanner(result),
              (Rows{ProgressRow("a\\files.bbs", 2, " Writing"), "Cant open a\\files.bbs to write"}))
        << c.name << "\n"
        << result.transcript;
    if (c.left) {
      EXPECT_EQ(board.Read("A/FILES.BBS"), *c.left) << c.name;
      EXPECT_EQ(board.Names("A"), Rows{"FILES.BBS"}) << c.name;
    } else {
      // A removed list must not come back, so the folder has to be empty.
      EXPECT_TRUE(board.Names("A").empty()) << c.name;
    }
    // The failed write ended the run, so B was not reached and keeps its order.
    EXPECT_EQ(board.Read("B/FILES.BBS"), DosText({"2", "1"})) << c.name;
  }
}

}  // namespace
}  // namespace kestrane
