// The built program with the options a board's nightly job uses: checking without writing,
// quiet runs, and both together, as cron and scripts see them.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "e2e/support.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;

/// Every file and folder under `root` with its bytes and modification time, to tell that a run
/// changed nothing at all: no byte, no time, no new file.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    struct stat info;
    // lstat reads a symbolic link itself, so a link whose target is gone is still recorded rather
    // than ending the snapshot with an error.
    if (lstat(entry.path().c_str(), &info) != 0) throw std::runtime_error("lstat");
    std::string what = std::to_string(info.st_mtim.tv_sec) + "." +
                       std::to_string(info.st_mtim.tv_nsec);
    // A folder adds only its time, but that time moves when an entry in it is made, removed or
    // renamed. A temporary file that came and went in a subfolder therefore still shows. The
    // root's own time is not in the map, since the iterator yields only what lies below it.
    if (entry.is_regular_file()) what += " " + ReadFile(entry.path());
    found[fs::relative(entry.path(), root).string()] = what;
  }
  return found;
}

/// The board of the nightly job: two areas in order, one out of order, one missing.
void LayOutBoard(const fs::path& board, bool with_unsorted, bool with_missing) {
  // The order here is the order of the run's rows: UTIL, then GAMES, then DOCS where it is asked
  // for. Tests that index rows or look at the last one depend on it.
  Rows areas = {"AREAS\\UTIL Utilities", "AREAS\\GAMES Games"};
  if (with_unsorted) areas.push_back("AREAS\\DOCS Documents");
  // No folder or list is made for this area, which is what makes its list impossible to open.
  if (with_missing) areas.push_back("AREAS\\UPLOADS New uploads");
  WriteFile(board / "GRENDLIS.CTL", DosText(areas));
  // The control file says AREAS\UTIL and the disk Areas/Util, so each run must also find names
  // that differ in case. The heading counts as a line: three lines here give "0003 In order".
  WriteFile(board / "Areas/Util/FILES.BBS", DosText({"-- Archivers", "ARJ.EXE", "ZIP.EXE"}));
  WriteFile(board / "Areas/Games/files.bbs", "chess.zip\ntetris.zip\n");
  // Written even when DOCS is not in the control file. The sorted board then still expects status
  // 0, so a list that no area names must not count.
  WriteFile(board / "Areas/Docs/FILES.BBS", DosText({"README.TXT", "FAQ.TXT"}));
}

TEST(CheckEndToEnd, StatusTellsWhetherAnythingWouldChangeAndNothingIsTouched) {
  struct Case {
    std::string name;
    bool unsorted;
    bool missing;
    int status;
    Rows quiet;
  };
  // Status 3 for a list that would change outranks status 2 for one that cannot be opened: the
  // board with both expects 3, and only the missing area alone gives 2.
  const std::vector<Case> cases = {
      {"a sorted board", false, false, 0, {}},
      {"an unsorted board", true, false, 3, {"areas\\docs\\files.bbs"}},
      {"an unsorted board with a missing area", true, true, 3,
       {"areas\\docs\\files.bbs", "Cant open areas\\uploads\\files.bbs to read"}},
      {"a sorted board with a missing area", false, true, 2,
       {"Cant open areas\\uploads\\files.bbs to read"}},
  };
  for (const Case& c : cases) {
    ScratchBoard board;
    LayOutBoard(board.path(), c.unsorted, c.missing);
    const auto before = Snapshot(board.path());

    const Ending check = RunProgram({board.path(), {"--check"}});
    EXPECT_EQ(check.status(), c.status) << c.name << "\n" << check.Describe();
    const Rows rows = check.Rows();
    // A shorter output ends the test here, before rows 10 and 11 are indexed; the ten rows ahead
    // of them are not about the lists.
    ASSERT_GE(rows.size(), 12u) << c.name;
    EXPECT_TRUE(rows[10].ends_with("0003 In order")) << rows[10];
    EXPECT_TRUE(rows[11].ends_with("0002 In order")) << rows[11];
    if (c.unsorted) {
      EXPECT_TRUE(rows[12].ends_with("0002 Would change")) << rows[12];
    }
    EXPECT_EQ(Snapshot(board.path()), before) << c.name;

    // Quiet, it names exactly the lists that would change and the failures, and ends alike.
    const Ending quiet = RunProgram({board.path(), {"-qc"}});
    EXPECT_EQ(quiet.status(), c.status) << c.name;
    EXPECT_EQ(quiet.Rows(), c.quiet) << c.name << "\n" << quiet.Describe();
    EXPECT_EQ(Snapshot(board.path()), before) << c.name;
  }
}

TEST(CheckEndToEnd, AnImmutableListIsCheckedLikeAnyOther) {
  ScratchBoard board;
  LayOutBoard(board.path(), true, false);
  // Declared after the board, so it is destroyed first, while the file it refers to is still
  // there.
  const Immutable locked(board / "Areas/Docs/FILES.BBS");
  ASSERT_TRUE(locked.set()) << "the file system takes no immutable attribute: " << locked.error();
  const Ending ending = RunProgram({board.path(), {"-c"}});
  EXPECT_EQ(ending.status(), 3) << ending.Describe();
  // DOCS is the last area in the control file, so its row is the last of the run.
  EXPECT_TRUE(ending.Rows().back().ends_with(" Would change")) << ending.Describe();
  // The message for a list that cannot be written ends in "to write"; its absence shows that the
  // check did not fail on opening the list for writing.
  EXPECT_EQ(ending.screen.find("to write"), std::string::npos) << ending.Describe();
}

// Every list on this board is already in order, so status 3 can come only from what the case
// leaves behind.
TEST(CheckEndToEnd, AListWithARewriteLeftUnsettledWouldChangeAndIsLeftAsItIs) {
  struct Case {
    std::string name;
    std::function<bool(const fs::path& list)> leave;  // false when it cannot be made here
  };
  const std::vector<Case> cases = {
      {"a journal beside it",
       [](const fs::path& list) {
         // The journal's name is the list's own name with a dot before it and ".kestrane.journal"
         // after it, in the same folder.
         WriteFile(list.parent_path() / ".FILES.BBS.kestrane.journal", "left by a killed run");
         return true;
       }},
      {"the mark of a journal",
       [](const fs::path& list) {
         const std::string journal = "/nowhere/journal";
         return setxattr(list.c_str(), "user.kestrane.journal", journal.data(), journal.size(),
                         0) == 0;
       }},
  };
  for (const Case& c : cases) {
    ScratchBoard board;
    LayOutBoard(board.path(), false, false);
    ASSERT_TRUE(c.leave(board / "Areas/Util/FILES.BBS"))
        << c.name << ": " << std::strerror(errno);
    const auto before = Snapshot(board.path());
    const Ending ending = RunProgram({board.path(), {"-qc"}});
    EXPECT_EQ(ending.status(), 3) << c.name << "\n" << ending.Describe();
    EXPECT_EQ(ending.Rows(), Rows{"areas\\util\\files.bbs"}) << c.name;
    EXPECT_EQ(Snapshot(board.path()), before) << c.name << ": nothing settled";
    // The snapshot holds no extended attributes, so the mark needs its own look. With a null
    // buffer and size 0, getxattr returns the value's length, or -1 when there is no such
    // attribute: the mark must still be there in the second case and must not have appeared in the
    // first.
    EXPECT_EQ(getxattr((board / "Areas/Util/FILES.BBS").c_str(), "user.kestrane.journal", nullptr,
                       0) >= 0,
              c.name == "the mark of a journal")
        << c.name << ": the mark stays as it was";
  }
}

TEST(CheckEndToEnd, ABoardFolderNamedWithDashCIsCheckedWithoutAWrite) {
  ScratchBoard board;
  LayOutBoard(board.path(), true, true);
  ScratchBoard elsewhere;
  const auto before = Snapshot(board.path());
  // The run starts in an empty folder, and the C that ends the joined options takes the next
  // argument as the board. A run that ignored it would find no control file and end with 1.
  const Ending ending = RunProgram({elsewhere.path(), {"-qcC", board.path().string()}});
  EXPECT_EQ(ending.status(), 3) << ending.Describe();
  EXPECT_EQ(ending.Rows(),
            (Rows{"areas\\docs\\files.bbs", "Cant open areas\\uploads\\files.bbs to read"}));
  EXPECT_EQ(Snapshot(board.path()), before);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(CheckEndToEnd, ABoardOnAReadOnlyFileSystemIsChecked) {
  ScratchBoard scratch;
  const fs::path disk = scratch / "disk";
  ChildReport report;
  const int ended = InChildOnTmpfs(
      disk, "size=1m",
      [&](ChildReport& found) {
        // The board has to be laid out before the remount, after which nothing can be written to
        // the disk.
        LayOutBoard(disk, true, false);
        Require(mount(nullptr, disk.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr),
                "remount read-only");
        const Ending check = RunProgram({disk, {"-qc"}});
        const Ending write = RunProgram({disk, {"-q"}});
        // The outcomes are only recorded here and are checked from the report once the child has
        // ended.
        found.Set("check", check.screen);
        found.Set("check status", check.status());
        found.Set("write", write.screen);
        found.Set("write status", write.status());
      },
      report);
  ASSERT_EQ(ended, 0) << report.error();
  EXPECT_EQ(report.Number("check status"), 3);
  EXPECT_EQ(report.Text("check"), "areas\\docs\\files.bbs\n");
  // The same board cannot be written there: the check is what made it work.
  EXPECT_EQ(report.Number("write status"), 1);
  // UTIL is already in order, yet the run stops at it with status 1 and prints nothing about the
  // later areas. A list that cannot be written ends the run, while a missing one is passed over
  // with status 2.
  EXPECT_EQ(report.Text("write"), "Cant open areas\\util\\files.bbs to write\n");
}

TEST(QuietEndToEnd, PrintsOnlyWhatNeedsReading) {
  struct Case {
    std::string name;
    std::function<void(const ScratchBoard&)> make;
    std::vector<std::string> arguments;
    int status;
    std::string screen;
  };
  const std::vector<Case> cases = {
      {"a clean run",
       [](const ScratchBoard& board) { LayOutBoard(board.path(), true, false); }, {"-q"}, 0,
       ""},
      {"an empty list",
       [](const ScratchBoard& board) {
         WriteFile(board / "GRENDLIS.CTL", DosText({"AREA"}));
         WriteFile(board / "AREA/FILES.BBS", "");
       },
       {"--quiet"}, 0, ""},
      {"a missing list",
       [](const ScratchBoard& board) { LayOutBoard(board.path(), true, true); }, {"-q", "1"}, 2,
       "Cant open areas\\uploads\\files.bbs to read\n"},
      {"no control file", [](const ScratchBoard&) {}, {"-q"}, 1,
       "Make sure you run this where GRENDLIS.CTL is in the current path\n"},
      {"a name that is longer than a row and holds control bytes",
       [](const ScratchBoard& board) {
         // The expected row keeps all 70 letters, in lower case, and shows the escape byte as a
         // left arrow and the bell as a bullet, so neither reaches the terminal as a control.
         WriteFile(board / "GRENDLIS.CTL", DosText({std::string(70, 'X') + "\x1b[2J\x07"}));
       },
       {"-q"}, 2,
       "Cant open " + std::string(70, 'x') + "\xE2\x86\x90[2j\xE2\x80\xA2\\files.bbs to read\n"},
  };
  for (const Case& c : cases) {
    ScratchBoard board;
    c.make(board);
    const Ending ending = RunProgram({board.path(), c.arguments});
    EXPECT_EQ(ending.status(), c.status) << c.name << "\n" << ending.Describe();
    EXPECT_EQ(ending.screen, c.screen) << c.name;
  }
}

TEST(IgnoreCaseEndToEnd, LowerCaseNamesAreFiledAmongTheUpperCaseOnes) {
  struct Case {
    std::vector<std::string> arguments;
    std::string sorted;
  };
  // Without -f, capitals come before small letters, so lha.exe follows ZIP.EXE. With -f it falls
  // between ARJ and ZIP, and names equal but for case keep capitals first, although zip.exe stood
  // first in the list. The argument 1 reverses the whole order, that tie included.
  const std::vector<Case> cases = {
      {{}, DosText({"ARJ.EXE", "ZIP.EXE", "lha.exe", "zip.exe"})},
      {{"-f"}, DosText({"ARJ.EXE", "lha.exe", "ZIP.EXE", "zip.exe"})},
      {{"--ignore-case", "1"}, DosText({"zip.exe", "ZIP.EXE", "lha.exe", "ARJ.EXE"})},
  };
  for (const Case& c : cases) {
    ScratchBoard board;
    WriteFile(board / "GRENDLIS.CTL", DosText({"AREA"}));
    WriteFile(board / "AREA/FILES.BBS", DosText({"zip.exe", "lha.exe", "ZIP.EXE", "ARJ.EXE"}));
    const Ending ending = RunProgram({board.path(), c.arguments});
    EXPECT_EQ(ending.status(), 0) << ending.Describe();
    EXPECT_EQ(ReadFile(board / "AREA/FILES.BBS"), c.sorted);
    // A check with the same options finds nothing more to do.
    std::vector<std::string> check = c.arguments;
    check.push_back("-qc");
    const Ending again = RunProgram({board.path(), check});
    // A list left in any other order than the one these options ask for would give 3 here.
    EXPECT_EQ(again.status(), 0) << again.Describe();
  }
}

TEST(VerboseEndToEnd, EveryFailureHasItsReasonOnStandardErrorAndTheScreenStaysAsItIs) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    std::vector<std::string> without_verbose;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {"verbose", {"-v"}, {},
       "kestrane: Areas/Docs/FILES.BBS: line of 32,767 bytes or more\n"
       "kestrane: AREAS/UPLOADS/FILES.BBS: No such file or directory\n"},
      {"quiet and verbose", {"-qv"}, {"-q"},
       "kestrane: Areas/Docs/FILES.BBS: line of 32,767 bytes or more\n"
       "kestrane: AREAS/UPLOADS/FILES.BBS: No such file or directory\n"},
      {"checking, verbose", {"--check", "--verbose"}, {"--check"},
       "kestrane: Areas/Docs/FILES.BBS: line of 32,767 bytes or more\n"
       "kestrane: AREAS/UPLOADS/FILES.BBS: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    // The same run with and without -v, each on a fresh copy of the board.
    std::vector<Ending> endings;
    // The order matters below: endings[0] is the run with -v and endings[1] the one without.
    for (const auto& options : {c.options, c.without_verbose}) {
      ScratchBoard board;
      LayOutBoard(board.path(), true, true);
      // Replaces the unsorted list with one whose second line, at 40,000 bytes, is past the limit
      // of 32,767. DOCS now fails instead of being sorted, so even the check ends with 2 and not
      // 3.
      WriteFile(board / "Areas/Docs/FILES.BBS", DosText({"A", std::string(40000, 'x')}));
      Launch launch(board.path(), options);
      launch.errors_apart = true;
      endings.push_back(RunProgram(launch));
    }
    EXPECT_EQ(endings[0].status(), 2) << c.name << "\n" << endings[0].Describe();
    EXPECT_EQ(endings[0].errors, c.errors) << c.name;
    EXPECT_EQ(endings[1].errors, "") << c.name;
    // With standard error kept apart, equal screens show that -v adds its reasons there and alters
    // no row.
    EXPECT_EQ(endings[0].screen, endings[1].screen) << c.name;
    EXPECT_EQ(endings[0].status(), endings[1].status()) << c.name;
  }
}

TEST(VerboseEndToEnd, AReadOnlyListAndANameWithControlBytes) {
  ScratchBoard board;
  // No folder is made for the first area. Its reason keeps the capitals of the control file,
  // unlike the rows on the screen, but the escape byte is still replaced by an arrow.
  WriteFile(board / "GRENDLIS.CTL", DosText({"BAD\x1b[31m", "RO"}));
  WriteFile(board / "RO/FILES.BBS", DosText({"B", "A"}));
  fs::permissions(board / "RO/FILES.BBS", fs::perms(0444));
  Launch launch(board.path(), {"-v"});
  launch.errors_apart = true;
  const Ending ending = RunProgram(launch);
  // The missing list alone would give 2; the read-only one after it raises the outcome to 1. Both
  // reasons are expected, in the order of the areas.
  EXPECT_EQ(ending.status(), 1) << ending.Describe();
  EXPECT_EQ(ending.errors,
            "kestrane: BAD\xE2\x86\x90[31m/FILES.BBS: No such file or directory\n"
            "kestrane: RO/FILES.BBS: read-only: nobody may write it\n");
}

}  // namespace
}  // namespace kestrane::e2e
