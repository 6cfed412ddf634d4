// Whole runs with the options that change what a run does besides sorting: checking instead of
// writing, and the notes a quiet or verbose run prints. The screen is recorded; the lists are
// real files in a temporary board.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/run_notes.h"
#include "app/walk.h"
#include "app/walk_test_support.h"
#include "host/failure.h"
#include "testing/dos_text.h"
#include "testing/scratch_board.h"
#include "testing/scripted_keyboard.h"
#include "sort/line.h"

namespace kestrane {
namespace {

using testing::DosText;
using testing::ProgressColours;
using testing::ProgressRow;
using testing::RecordingNotes;
using testing::RowsAfterBanner;
using testing::RunKestrane;
using testing::RunResult;
using testing::ScriptedKeyboard;
using testing::BoardPlace;
using testing::ScratchBoard;

using Rows = std::vector<std::string>;

/// The host's file system, with every replace a test failure: a check must never write.
class ReadOnlyFiles : public FileSystem {
 public:
  // Reads go to the host with the `opened` callback passed on, so a checking run reaches its
  // progress text and its read failures by the same path as a writing run.
  LoadedFile Read(std::string_view board_path, const std::function<void()>& opened) override {
    return host_->Read(board_path, opened);
  }
  using FileSystem::Read;
  void Replace(const LoadedFile& original, const ListContents&) override {
    ADD_FAILURE() << "a check replaced " << original.host_path;
    // ADD_FAILURE records the failure but lets execution go on, so the throw keeps the run from
    // taking this call for a finished write.
    throw Failure(FailureNumber::kPermissionDenied, "no writing while checking");
  }

 private:
  std::unique_ptr<FileSystem> host_ = OpenHostFileSystem();
};

// One colour letter stands for one screen cell, the leading space included: " In order" takes 1 +
// 2 + 1 + 5 = 9 cells and " Would change" takes 1 + 5 + 1 + 6 = 13. A change to either word needs
// a new length here.
const std::string kInOrderColours(9, 'a');       // light green
const std::string kWouldChangeColours(13, 'e');  // yellow

TEST(CheckTest, TellsOfEveryListWhetherWritingWouldChangeItAndWritesNothing) {
  // `areas` gives the order of the control lines, which the map cannot do because it sorts its
  // keys. Keeping the two apart also lets a case name an area that has no list, such as GONE.
  struct Case {
    std::string name;
    std::map<std::string, std::string> lists;  // by area; areas missing here have no list
    Rows areas;
    int status;
    Rows rows;
    Rows notes;
    std::string tail = "";
    std::vector<ScriptedKeyboard::Press> keys = {};  // Enter and Escape work as in a writing run
  };
  // The heading starts with '-' and stays in place, but it still counts as a line, so both of
  // these lists show a count of 3.
  const std::string sorted = DosText({"-- Head", "ARJ.EXE", "ZIP.EXE"});
  const std::string unsorted = DosText({"-- Head", "ZIP.EXE", "ARJ.EXE"});
  // A check compares the list's bytes with the bytes a write would produce, so a list whose lines
  // are already sorted can still change: a missing last line end would be added, and a dropped NUL
  // or trailing Ctrl-Z would shorten the file. The status of a would-be change outranks that of a
  // skipped list, as the case with both shows. The strings that hold a NUL give their length, 7
  // and 8 bytes, because a plain literal would be cut at the NUL.
  const std::vector<Case> cases = {
      {"a sorted board",
       {{"A", sorted}, {"B", "a\nb\n"}},
       {"A", "B"},
       exit_status::kDone,
       {ProgressRow("a\\files.bbs", 3, " In order"), ProgressRow("b\\files.bbs", 2, " In order")},
       {}},
      {"an unsorted list",
       {{"A", sorted}, {"B", unsorted}},
       {"A", "B"},
       exit_status::kWouldChange,
       {ProgressRow("a\\files.bbs", 3, " In order"),
        ProgressRow("b\\files.bbs", 3, " Would change")},
       {"b\\files.bbs"}},
      {"an unsorted list and a missing area",
       {{"A", unsorted}},
       {"A", "GONE"},
       exit_status::kWouldChange,
       {ProgressRow("a\\files.bbs", 3, " Would change"), "", "Cant open gone\\files.bbs to read"},
       {"a\\files.bbs", "Cant open gone\\files.bbs to read"}},
      {"a sorted list and a missing area",
       {{"A", sorted}},
       {"GONE", "A"},
       exit_status::kSomeSkipped,
       {"", "Cant open gone\\files.bbs to read", ProgressRow("a\\files.bbs", 3, " In order")},
       {"Cant open gone\\files.bbs to read"}},
      {"a last line without its line end",
       {{"A", "A\r\nB"}},
       {"A"},
       exit_status::kWouldChange,
       {ProgressRow("a\\files.bbs", 2, " Would change")},
       {"a\\files.bbs"}},
      {"a trailing Ctrl-Z, which is dropped",
       {{"A", DosText({"A", "B"}) + "\x1A"}},
       {"A"},
       exit_status::kWouldChange,
       {ProgressRow("a\\files.bbs", 2, " Would change")},
       {"a\\files.bbs"}},
      {"text after a Ctrl-Z, which is kept",
       {{"A", DosText({"A", "B"}) + "\x1A"
                                    "old"}},
       {"A"},
       exit_status::kDone,
       {ProgressRow("a\\files.bbs", 2, " In order")},
       {}},
      {"a NUL, which is dropped",
       {{"A", std::string("A\r\n\0B\r\n", 7)}},
       {"A"},
       exit_status::kWouldChange,
       {ProgressRow("a\\files.bbs", 2, " Would change")},
       {"a\\files.bbs"}},
      {"a NUL after a kept Ctrl-Z",
       {{"A", std::string("A\r\nB\r\n\x1A\0", 8)}},
       {"A"},
       exit_status::kDone,
       {ProgressRow("a\\files.bbs", 2, " In order")},
       {}},
      {"descending",
       {{"A", unsorted}, {"B", sorted}},
       {"A", "B"},
       exit_status::kWouldChange,
       {ProgressRow("a\\files.bbs", 3, " In order"),
        ProgressRow("b\\files.bbs", 3, " Would change")},
       {"b\\files.bbs"},
       "1"},
      {"Enter",
       {{"FIRST", DosText({"B", "A"})}, {"SECOND", DosText({"D", "C"})}},
       {"FIRST", "SECOND"},
       exit_status::kWouldChange,
       {ProgressRow("first\\files.bbs", 1, " File Aborted"),
        ProgressRow("second\\files.bbs", 2, " Would change")},
       {"first\\files.bbs File Aborted", "second\\files.bbs"},
       "",
       {{1, Key{kEnterKey, 0}}}},
      {"Escape",
       {{"FIRST", DosText({"B", "A"})}, {"SECOND", DosText({"D", "C"})}},
       {"FIRST", "SECOND"},
       exit_status::kDone,
       {ProgressRow("first\\files.bbs", 1, " All Aborted")},
       {"first\\files.bbs All Aborted"},
       "",
       {{1, Key{kEscapeKey, 0}}}},
  };
  for (const Case& c : cases) {
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    std::string control;
    // Each area becomes one control line without a description, in the order of the case, whether
    // or not a list is written for it below.
    for (const std::string& area : c.areas) control += area + "\r\n";
    board.Write("GRENDLIS.CTL", control);
    for (const auto& [area, bytes] : c.lists) board.Write(area + "/FILES.BBS", bytes);
    WalkOptions options;
    options.check = true;
    // `command_tail` is a view, so the string behind it must outlive the run; here it belongs to
    // `cases`.
    options.command_tail = c.tail;
    // Polls count from 0 and come once per line. A key at poll 1 therefore arrives after one line
    // has been counted, which is why the aborted rows show 1. An aborted list is not compared, so
    // Escape in the first list ends with kDone although that list is unsorted.
    ScriptedKeyboard keyboard(c.keys);
    ReadOnlyFiles files;
    RecordingNotes notes;
    const RunResult result = RunKestrane(options, keyboard, files, notes);

    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(RowsAfterBanner(result), c.rows) << c.name << "\n" << result.transcript;
    EXPECT_EQ(notes.lines, c.notes) << c.name;
    // Comparing the bytes shows that the list was left alone, and comparing the folder's names
    // shows that no helper file stayed beside it.
    for (const auto& [area, bytes] : c.lists) {
      EXPECT_EQ(board.Read(area + "/FILES.BBS"), bytes) << c.name;
      EXPECT_EQ(board.Names(area), Rows{"FILES.BBS"}) << c.name;
    }
    // The counter in yellow, then the word in its colour.
    for (std::size_t row = 0; row < result.rows.size(); ++row) {
      // Rows are picked by their ending because their number and positions differ from case to
      // case. Blank rows, messages and aborted rows match neither word and get no colour check
      // here.
      const std::string& text = result.rows[row];
      if (text.ends_with(" In order")) {
        EXPECT_TRUE(result.colours[row].ends_with("eeee" + kInOrderColours)) << c.name;
      } else if (text.ends_with(" Would change")) {
        EXPECT_TRUE(result.colours[row].ends_with("eeee" + kWouldChangeColours)) << c.name;
      }
    }
  }
}

TEST(CheckTest, RowsAndColoursAreThoseOfTheWriteUpToTheCounter) {
  const ScratchBoard board(BoardPlace::kCurrentDirectory);
  board.Write("GRENDLIS.CTL", DosText({"AREAS\\UTIL", "AREAS\\GAMES"}));
  board.Write("AREAS/UTIL/FILES.BBS", DosText({"B", "A"}));
  board.Write("AREAS/GAMES/FILES.BBS", DosText({"A", "B", "C"}));
  WalkOptions options;
  options.check = true;
  NoKeyboard keyboard;
  ReadOnlyFiles files;
  NoNotes notes;
  const RunResult result = RunKestrane(options, keyboard, files, notes);

  EXPECT_EQ(result.status, exit_status::kWouldChange);
  EXPECT_EQ(RowsAfterBanner(result),
            (Rows{ProgressRow("areas\\util\\files.bbs", 2, " Would change"),
                  ProgressRow("areas\\games\\files.bbs", 3, " In order")}))
      << result.transcript;
  // Ten banner rows come first, so the two lists stand in rows 10 and 11. The assertion stops the
  // test before those indexes could run past the end.
  ASSERT_EQ(result.colours.size(), 12u) << result.transcript;
  EXPECT_EQ(result.colours[10], ProgressColours("areas\\util\\files.bbs", 2, kWouldChangeColours));
  EXPECT_EQ(result.colours[11], ProgressColours("areas\\games\\files.bbs", 3, kInOrderColours));
  // Both words fit before column 80: the row never wraps.
  EXPECT_LE(result.rows[10].size(), 79u);
}

TEST(NotesTest, EveryFailureTextAndKeyStopIsANoteAndNothingElseIs) {
  struct Case {
    std::string name;
    // A function rather than a map of files, because one case also sets permissions and another
    // must leave the board without a control file.
    std::function<void(const ScratchBoard&)> make;
    int status;
    Rows notes;
  };
  // The last case expects a note of 10 + 90 + 18 = 118 characters. It is wider than a screen row,
  // so the note has to carry the whole text and not what one row can hold.
  const std::vector<Case> cases = {
      {"a clean run",
       [](const ScratchBoard& board) {
         board.Write("GRENDLIS.CTL", DosText({"A"}));
         board.Write("A/FILES.BBS", DosText({"B", "A"}));
       },
       exit_status::kDone,
       {}},
      {"an empty list, which counts for nothing",
       [](const ScratchBoard& board) {
         board.Write("GRENDLIS.CTL", DosText({"A"}));
         board.Write("A/FILES.BBS", "");
       },
       exit_status::kDone,
       {}},
      {"a missing list",
       [](const ScratchBoard& board) {
         board.Write("GRENDLIS.CTL", DosText({"GONE", "A"}));
         board.Write("A/FILES.BBS", DosText({"B", "A"}));
       },
       exit_status::kSomeSkipped,
       {"Cant open gone\\files.bbs to read"}},
      {"a read-only list",
       [](const ScratchBoard& board) {
         board.Write("GRENDLIS.CTL", DosText({"RO"}));
         board.Write("RO/FILES.BBS", DosText({"B", "A"}));
         std::filesystem::permissions(board.path() / "RO/FILES.BBS", std::filesystem::perms(0444));
       },
       exit_status::kFailed,
       {"Cant open ro\\files.bbs to write"}},
      {"no control file",
       [](const ScratchBoard&) {},
       exit_status::kFailed,
       {"Make sure you run this where GRENDLIS.CTL is in the current path"}},
      {"a path longer than the screen's row",
       [](const ScratchBoard& board) { board.Write("GRENDLIS.CTL", DosText({std::string(90, 'X')})); },
       exit_status::kSomeSkipped,
       {"Cant open " + std::string(90, 'x') + "\\files.bbs to read"}},
  };
  for (const Case& c : cases) {
    const ScratchBoard board(BoardPlace::kCurrentDirectory);
    // The board must be filled before the run starts, since the run looks for the control file
    // right after its banner.
    c.make(board);
    NoKeyboard keyboard;
    const auto files = OpenHostFileSystem();
    RecordingNotes notes;
    const RunResult result = RunKestrane(WalkOptions{}, keyboard, *files, notes);
    EXPECT_EQ(result.status, c.status) << c.name << "\n" << result.transcript;
    // The whole vector is compared, so a surplus note fails as surely as a missing one. A clean
    // run and an empty list must both leave it empty.
    EXPECT_EQ(notes.lines, c.notes) << c.name;
  }
}

TEST(IgnoreCaseTest, EveryRunSortsEachGroupCaseBlindAndASecondRunChangesNothing) {
  // The fixed seed makes a failure repeatable with the same standard library.
  std::mt19937 random(1322);
  // The letters come in both cases. '_' lies between 'Z' and 'a' in ASCII, so its place shows
  // which way the letters are folded: as capitals they all sort before it. A leading '-' makes a
  // separator, a leading space a description line, and \xE9 is a byte above 127.
  const std::string alphabet = "aAbBzZ_ -\xE9";
  for (int list = 0; list < 40; ++list) {
    Rows lines(std::uniform_int_distribution<int>(1, 40)(random));
    for (std::string& line : lines) {
      // With at most four characters from a small alphabet, empty lines and lines that differ just
      // in case turn up often.
      line.resize(std::uniform_int_distribution<std::size_t>(0, 4)(random));
      for (char& c : line) {
        c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
      }
    }
    // Each random list goes through all four pairings of description handling and direction, on a
    // new board each time.
    for (const bool keep_descriptions : {false, true}) {
      for (const std::string_view tail : {"", "1"}) {
        const ScratchBoard board(BoardPlace::kCurrentDirectory);
        board.Write("GRENDLIS.CTL", DosText({"AREA"}));
        board.Write("AREA/FILES.BBS", DosText(lines));
        WalkOptions options;
        options.command_tail = tail;
        options.keep_descriptions = keep_descriptions;
        options.ignore_case = true;
        NoKeyboard keyboard;
        const auto files = OpenHostFileSystem();
        NoNotes notes;
        ASSERT_EQ(RunKestrane(options, keyboard, *files, notes).status, exit_status::kDone);
        // These bytes are both the reference for the second run and the text whose order is
        // checked below.
        const std::string once = board.Read("AREA/FILES.BBS");
        ASSERT_EQ(RunKestrane(options, keyboard, *files, notes).status, exit_status::kDone);
        EXPECT_EQ(board.Read("AREA/FILES.BBS"), once) << "a second run changed the list";

        // Each group's entries (each block's first line, with -k) in the case-blind order.
        Rows heads;
        // Checks the entries gathered since the last separator and empties the list for the next
        // group. An empty group passes, as between two neighbouring separators.
        const auto check_group = [&] {
          // The comparison is strict in both directions, so neighbours that compare equal are
          // accepted by is_sorted.
          const auto before = [&](const std::string& a, const std::string& b) {
            const int order = CompareLinesIgnoringCase(a, b);
            return tail.empty() ? order < 0 : order > 0;
          };
          EXPECT_TRUE(std::is_sorted(heads.begin(), heads.end(), before)) << once;
          heads.clear();
        };
        std::size_t start = 0;
        while (start < once.size()) {
          // This relies on CR LF after each line, the last one included; that also makes `end + 2`
          // the start of the next line or the end of the text.
          const std::size_t end = once.find("\r\n", start);
          const std::string line = once.substr(start, end - start);
          start = end + 2;
          // Testing for a space is enough because the alphabet has no tab.
          const bool description = !line.empty() && line[0] == ' ';
          if (line.starts_with('-')) {
            check_group();
          } else if (!keep_descriptions || !description) {
            // Without kept descriptions an indented line is sorted like the others and so belongs
            // in the check.
            heads.push_back(line);
          }
        }
        // No separator follows the last group, so it has to be checked after the loop.
        check_group();
      }
    }
  }
}

}  // namespace
}  // namespace kestrane
