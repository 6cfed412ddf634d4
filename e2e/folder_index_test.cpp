// The built program looks into each folder of a board once a run, however many areas share the
// folder and however many steps of each pass resolve the list's path: every lookup that ignores
// case goes through the run's folder index.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support.h"
#include "e2e/syscall_stop.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kAreas = 8;

// Sets the folder's modification time an hour back: a folder long unchanged, whose one listing
// the run may trust.
bool LongUnchanged(const fs::path& folder) {
  timespec times[2];
  clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= 3600;
  times[1] = times[0];
  return utimensat(AT_FDCWD, folder.c_str(), times, 0) == 0;
}

// How many times the run opened `folder`.
long TimesOpened(const std::vector<std::string>& listed, const std::string& folder) {
  return std::count(listed.begin(), listed.end(), folder);
}

TEST(FolderIndexEndToEnd, EachFolderAboveTheListsIsListedOnceARun) {
  std::string why;
  if (!CanStopAtSystemCalls(&why)) GTEST_SKIP() << why;
  const std::optional<std::string> env = ToolPath("env");
  if (!env) GTEST_SKIP() << "env is not installed";
  // Each a run that takes other steps for every list: writing it, checking it (which, for a
  // list in order, also looks for an unsettled rewrite), failing to find it (which names the
  // folder it looked in).
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::optional<std::vector<std::string>> list;  // each area's; none: the areas have none
    int status;
  };
  const std::vector<Case> cases = {
      {"a writing run", {}, {{"B", "A"}}, 0},
      {"a check of lists in order", {"-c"}, {{"A", "B"}}, 0},
      {"a check of lists out of order", {"-c"}, {{"B", "A"}}, 3},
      {"lists that are missing", {}, std::nullopt, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchBoard board;
    // Control lines in another case than the folders, so that every step of every pass looks
    // the names up ignoring case.
    std::string control;
    std::vector<fs::path> folders = {board.path(), board / "Areas"};
    for (int k = 1; k <= kAreas; ++k) {
      control += "AREAS\\UTIL" + std::to_string(k) + " Utilities\r\n";
      const fs::path area = board / ("Areas/Util" + std::to_string(k));
      fs::create_directories(area);
      if (c.list) WriteFile(area / "FILES.BBS", DosText(*c.list));
      folders.push_back(area);
    }
    WriteFile(board / "GRENDLIS.CTL", control);
    for (const fs::path& folder : folders) {
      ASSERT_TRUE(LongUnchanged(folder)) << folder << ": " << std::strerror(errno);
    }

    Launch launch(board.path(), c.arguments);
    launch.traced = true;
    // LeakSanitizer, in an instrumented build, cannot work under a tracer; every other run of
    // the program checks for leaks.
    const char* asan = std::getenv("ASAN_OPTIONS");
    launch.wrapper = {*env, "ASAN_OPTIONS=" + (asan != nullptr ? std::string(asan) + ":" : "") +
                                "detect_leaks=0"};
    ProgramRun run(launch);
    const std::vector<std::string> listed = FoldersOpenedBy(run);
    const Ending ending = run.Wait();
    EXPECT_EQ(ending.status(), c.status) << ending.Describe();
    // The board's folder and the folder of the areas, opened only to be listed, hold every
    // list's path; the folders of the lists themselves are also opened to be swept and flushed.
    EXPECT_EQ(TimesOpened(listed, "."), 1);
    EXPECT_EQ(TimesOpened(listed, "Areas"), 1);
  }
}

}  // namespace
}  // namespace kestrane::e2e
