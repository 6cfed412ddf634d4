/*
 * Checks ResolveBoardPath against small directory trees built on disk, comparing the host path or
 * the failure number it gives. Two table-driven tests pass PathCase rows to ExpectResolved, which
 * builds a new tree for the row, steps into it and answers drive lookups from a map. "{root}"
 * stands for the tree's directory, whose path is known only at run time. The other two tests need
 * what a row cannot express: a symbolic link and the real process environment. Rows whose entries
 * differ only in case need a file system that keeps such names apart.
 */
#include "host/posix_path.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/failure.h"
#include "testing/failure_number.h"
#include "testing/scratch_board.h"

namespace kestrane {
namespace {

using testing::FailureNumberOf;
using testing::ScratchBoard;
using testing::WorkingDirectory;
using testing::WriteFile;

// Replaces every "{root}" in `text` with `root`.
std::string WithRoot(std::string text, const std::string& root) {
  // The search restarts at the beginning after each replacement, so it ends only if `root` does
  // not itself contain "{root}".
  for (std::size_t at; (at = text.find("{root}")) != std::string::npos;) {
    text.replace(at, 6, root);
  }
  return text;
}

// One table row. `host_path` may hold "{root}" too, and rows that expect success leave out the
// last member.
struct PathCase {
  const char* what;
  // Made inside the scratch directory: a name ending in "/" is a directory, others are files.
  std::vector<std::string> entries;
  // The board path; relative ones are resolved from the scratch directory.
  std::string board_path;
  // The host path expected, or empty when `failure` is expected instead.
  std::string host_path;
  int failure = 0;
};

// Makes the case's entries in a new scratch directory and resolves its board path from there,
// with the drive variables `variables` (their "{root}" standing for that directory).
void ExpectResolved(const PathCase& c, const std::map<std::string, std::string>& variables) {
  SCOPED_TRACE(c.what);
  const ScratchBoard root;
  // A row may list just "A/B/F": the files' missing parent directories are expected to be made by
  // WriteFile.
  for (const std::string& entry : c.entries) {
    if (entry.ends_with('/')) {
      std::filesystem::create_directories(root / entry);
    } else {
      WriteFile(root / entry, "x");
    }
  }
  // A variable set to "" comes back as an empty string, not as nothing, so that the empty and the
  // unset variable reach the resolver as different inputs.
  const EnvironmentLookup environment = [&](const std::string& name) {
    const auto found = variables.find(name);
    return found == variables.end()
               ? std::nullopt
               : std::optional<std::string>(WithRoot(found->second, root.path().string()));
  };
  // Declared after `root`, so it is destroyed first and the process has left the scratch directory
  // by the time that is removed.
  const WorkingDirectory inside(root.path());
  const std::string board_path = WithRoot(c.board_path, root.path().string());
  if (c.failure != 0) {
    EXPECT_EQ(FailureNumberOf([&] { ResolveBoardPath(board_path, environment); }), c.failure);
  } else {
    // Assigned inside the lambda so that a Failure shows up as a number other than 0 next to the
    // case's name, instead of ending the test and the rows after it.
    std::string resolved;
    EXPECT_EQ(FailureNumberOf([&] { resolved = ResolveBoardPath(board_path, environment); }), 0);
    EXPECT_EQ(resolved, WithRoot(c.host_path, root.path().string()));
  }
}

TEST(ResolveBoardPath, MapsBoardPathsOntoTheHost) {
  const std::vector<std::string> area = {"AREA/", "AREA/FILES.BBS"};
  // The NUL row gives its length, 15, because a plain literal would end at the NUL and test
  // "AREA\FILES" instead. In the byte-order rows "FILES.BBS" precedes "Files.Bbs" since I (0x49)
  // is below i (0x69). The bracket and 0xAE rows use bytes exactly 0x20 apart, as [ (0x5B) and {
  // (0x7B) are, so folding by that bit alone would wrongly match them.
  const std::vector<PathCase> cases = {
      {"drive with a root separator", area, "C:\\AREA\\FILES.BBS", "{root}/AREA/FILES.BBS"},
      {"drive without a root separator", area, "C:AREA\\FILES.BBS", "{root}/AREA/FILES.BBS"},
      {"lower-case drive letter", area, "c:\\AREA\\FILES.BBS", "{root}/AREA/FILES.BBS"},
      {"drive root ending in a slash", {"d/X"}, "D:\\X", "{root}/d/X"},
      {"drive root alone", {}, "C:", "{root}"},
      {"drive without a variable", area, "Q:\\AREA\\FILES.BBS", "", 68},
      {"drive with an empty variable", area, "E:\\AREA\\FILES.BBS", "", 68},
      {"drive whose root is missing", {}, "M:\\FILES.BBS", "", 76},
      {"star", area, "C:\\AREA\\*.BBS", "", 64},
      {"question mark", area, "AREA\\FILES.BB?", "", 64},
      {"wildcard before an unmapped drive is looked at", {}, "Q:\\*", "", 64},
      {"NUL byte", area, std::string("AREA\\FILES\0.BBS", 15), "", 64},
      {"name too long for the host", area, "AREA\\" + std::string(300, 'N'), "", 64},
      {"forward slashes", area, "C:/AREA/FILES.BBS", "{root}/AREA/FILES.BBS"},
      {"both separators", {"A/B/F"}, "A/B\\F", "A/B/F"},
      {"doubled separators", area, "C:\\\\AREA\\\\FILES.BBS", "{root}/AREA/FILES.BBS"},
      {"absolute", area, "{root}\\AREA\\FILES.BBS", "{root}/AREA/FILES.BBS"},
      {"relative", area, "AREA\\FILES.BBS", "AREA/FILES.BBS"},
      {"empty directory before the list name", {}, "\\", "/"},
      {"dot parts pass through", area, "AREA\\.\\..\\AREA\\FILES.BBS", "AREA/./../AREA/FILES.BBS"},
      {"dot parts of an absolute path pass through", area, "{root}\\AREA\\..\\AREA\\FILES.BBS",
       "{root}/AREA/../AREA/FILES.BBS"},
      {"case of the last part", {"AREA/files.bbs"}, "AREA\\FILES.BBS", "AREA/files.bbs"},
      {"case of a directory part", {"Area/FILES.BBS"}, "AREA\\FILES.BBS", "Area/FILES.BBS"},
      {"case on a drive", {"AREA/Files.Bbs"}, "c:\\area\\files.bbs", "{root}/AREA/Files.Bbs"},
      {"exact spelling wins (upper)",
       {"AREA/FILES.BBS", "AREA/files.bbs"},
       "AREA\\FILES.BBS",
       "AREA/FILES.BBS"},
      {"exact spelling wins (lower)",
       {"AREA/FILES.BBS", "AREA/files.bbs"},
       "AREA\\files.bbs",
       "AREA/files.bbs"},
      {"first variant in byte order",
       {"AREA/files.bbs", "AREA/Files.Bbs", "AREA/FILES.BBS"},
       "AREA\\fILES.BBS",
       "AREA/FILES.BBS"},
      {"first variant in byte order, no upper-case one",
       {"AREA/files.bbs", "AREA/Files.Bbs"},
       "AREA\\FILES.BBS",
       "AREA/Files.Bbs"},
      // 0x8E and 0x84 are the upper- and lower-case A with diaeresis of code page 437.
      {"only A to Z fold", {"AREA/\x8E"}, "AREA\\\x84", "", 53},
      {"brackets are not letters", {"AREA/[X]"}, "AREA\\{x}", "", 53},
      {"bytes 0x20 apart beyond ASCII are not cases", {"AREA/\xAE"}, "AREA\\\x8E", "", 53},
      {"missing last part", area, "AREA\\NOPE.BBS", "", 53},
      {"missing directory part", area, "NOPE\\FILES.BBS", "", 76},
      {"path through a regular file", area, "AREA\\FILES.BBS\\X", "", 76},
      {"path through a regular file, by another case", area, "area\\files.bbs\\x", "", 76},
  };
  // Q is left out on purpose, E is set but empty, and M names a directory that no row makes: the
  // first two must give 68, the last 76. D ends in a slash to show that joining adds no second
  // one.
  const std::map<std::string, std::string> variables = {
      {"KESTRANE_DRIVE_C", "{root}"},
      {"KESTRANE_DRIVE_D", "{root}/d/"},
      {"KESTRANE_DRIVE_E", ""},
      {"KESTRANE_DRIVE_M", "{root}/missing"},
  };
  for (const PathCase& c : cases) ExpectResolved(c, variables);
}

TEST(ResolveBoardPath, DotPartsOnADriveAreResolvedOnTheTextAndStayOnTheDrive) {
  // Drive D's root is the folder d; OUTSIDE beside it is what a ".." above the root would reach.
  const std::vector<std::string> beside = {"d/", "d/OUTSIDE/F", "OUTSIDE/F"};
  // With both OUTSIDE folders present, an escape from the drive would find a real file and return
  // another path, not just fail. In "D:\OUTSIDE\..\..\..\OUTSIDE\F" the first ".." removes
  // OUTSIDE, the next two have nothing left to remove, and OUTSIDE\F is then taken from the root.
  // The row that leaves no parts expects the root as the variable spells it, slash included.
  const std::vector<PathCase> cases = {
      {"\"..\" at the root stays at the root", beside, "D:\\..\\OUTSIDE\\F", "{root}/d/OUTSIDE/F"},
      {"\"..\" at the root, drive-relative", beside, "D:..\\..\\OUTSIDE\\F", "{root}/d/OUTSIDE/F"},
      {"more \"..\" than parts", beside, "D:\\OUTSIDE\\..\\..\\..\\OUTSIDE\\F",
       "{root}/d/OUTSIDE/F"},
      {"\"..\" below the root takes one part away",
       {"d/A/", "d/B/F"},
       "D:\\A\\..\\B\\F",
       "{root}/d/B/F"},
      {"\"..\" after a part that does not exist", {"d/B/F"}, "D:\\NOPE\\..\\B\\F", "{root}/d/B/F"},
      {"\"..\" after a file", {"d/F"}, "D:\\F\\..\\F", "{root}/d/F"},
      {"\"..\" in another case of the path", {"d/Area/F"}, "d:\\area\\x\\..\\f", "{root}/d/Area/F"},
      {"\".\" parts are dropped", {"d/A/F"}, "D:.\\A\\.\\.\\F", "{root}/d/A/F"},
      {"only \"..\" and \".\": the root", {"d/"}, "D:\\..\\.\\..", "{root}/d/"},
      {"\"..\" up to the root, then a missing list", {"d/A/"}, "D:\\A\\..\\..\\F", "", 53},
  };
  for (const PathCase& c : cases) ExpectResolved(c, {{"KESTRANE_DRIVE_D", "{root}/d/"}});
}

TEST(ResolveBoardPath, DotDotAfterASymbolicLinkOnADriveGoesBackOnTheText) {
  // D:\LINK names a folder far from the drive's root; its ".." on the host would be that
  // folder's parent, where a list of the same name waits.
  const ScratchBoard root;
  std::filesystem::create_directories(root / "d" / "B");
  WriteFile(root / "d" / "B" / "F", "x");
  std::filesystem::create_directories(root / "far" / "deep" / "X");
  std::filesystem::create_directories(root / "far" / "B");
  WriteFile(root / "far" / "B" / "F", "x");
  // Followed by the host, d/LINK/.. is far, so far/B/F would be opened; worked out on the text,
  // LINK and ".." cancel and d/B/F is left.
  std::filesystem::create_directory_symlink(root / "far" / "deep", root / "d" / "LINK");
  const std::string drive_root = (root / "d").string();
  const EnvironmentLookup environment = [&](const std::string& name) {
    return name == "KESTRANE_DRIVE_D" ? std::optional<std::string>(drive_root) : std::nullopt;
  };
  EXPECT_EQ(ResolveBoardPath("D:\\LINK\\..\\B\\F", environment), drive_root + "/B/F");
  // The first two ".." remove X and LINK, and the third stays at the drive's root.
  EXPECT_EQ(ResolveBoardPath("D:LINK\\X\\..\\..\\..\\B\\F", environment), drive_root + "/B/F");
}

TEST(ResolveBoardPath, ReadsDriveRootsFromTheProcessEnvironment) {
  const ScratchBoard root;
  WriteFile(root / "files.bbs", "x");
  // An assertion, since nothing after it means anything without the variable. The board path's
  // lower-case k must still find the upper-case name.
  ASSERT_EQ(setenv("KESTRANE_DRIVE_K", root.path().string().c_str(), 1), 0);
  const std::string resolved = ResolveBoardPath("k:\\FILES.BBS", ProcessEnvironment);
  unsetenv("KESTRANE_DRIVE_K");
  EXPECT_EQ(resolved, root / "files.bbs");
  // The same path now fails, which shows that the variable is read at each call and that no
  // earlier root is remembered.
  EXPECT_EQ(FailureNumberOf([] { ResolveBoardPath("k:\\FILES.BBS", ProcessEnvironment); }), 68);
}

}  // namespace
}  // namespace kestrane
