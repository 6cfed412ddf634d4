// The built program's new files: unnamed until just before they replace their list, locked by
// their writer, and swept by a later run when a run that could not finish left one; two runs
// at once on one board; and a FAT file system, which keeps no modes, owners or attributes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/folder_watch.h"
#include "e2e/support.h"
#include "testing/list_model.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Names = std::vector<std::string>;

constexpr uid_t kNobody = 65534;
constexpr const char* kLeftover = ".FILES.BBS.kestrane-Ab12Cd";

const std::string kUnsorted = DosText({"ZIP.EXE an archiver", "ARC.EXE another", "LHA.EXE"});
const std::string kSorted = DosText({"ARC.EXE another", "LHA.EXE", "ZIP.EXE an archiver"});

ino_t InodeOf(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

bool IsNewFileName(const std::string& name) { return name.starts_with(".FILES.BBS.kestrane-"); }

// Writes a board whose areas are the folders `folders`, each with the list `list`, under `root`.
void WriteBoard(const fs::path& root, const Names& folders, const std::string& list) {
  std::string control;
  for (const std::string& folder : folders) {
    control += folder + " an area\r\n";
    WriteFile(root / folder / "FILES.BBS", list);
  }
  WriteFile(root / "GRENDLIS.CTL", control);
}

// Waits for a run's end, at most `limit`; a run still going then is killed, and the test fails.
// `text` with A-Z in lower case, as the screen shows a folder.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

Ending WaitAtMost(ProgramRun& run, std::chrono::seconds limit) {
  const Clock::time_point give_up = Clock::now() + limit;
  while (!run.Ended() && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!run.Ended()) {
    ADD_FAILURE() << "the run was still going after " << limit.count() << " s";
    run.Signal(SIGKILL);
  }
  return run.Wait();
}

// The events on the new files of a folder, in order, as the letters C (made or linked), W
// (written), M (moved away).
std::string NewFileEvents(FolderWatch& watch) {
  std::string events;
  while (const std::optional<FolderEvent> event = watch.Next(std::chrono::milliseconds(0))) {
    if (!IsNewFileName(event->name)) continue;
    if ((event->mask & IN_CREATE) != 0) events += 'C';
    if ((event->mask & (IN_MODIFY | IN_CLOSE_WRITE)) != 0) events += 'W';
    if ((event->mask & IN_MOVED_FROM) != 0) events += 'M';
  }
  return events;
}

TEST(NewFile, IsWrittenWithoutANameAndNamedOnlyToBeRenamed) {
  // As the superuser and as a user without privileges, whom a link through /proc/self/fd
  // serves as well, the new file appears in the folder only to be renamed over the list, its
  // bytes all written by then. Without /proc/self/fd it cannot be named so: it is named from the
  // start.
  enum class Runner { kSelf, kNobody, kWithoutProcFd };
  struct Case {
    const char* what;
    Runner runner;
  };
  const std::optional<std::string> setpriv = ToolPath("setpriv");
  const std::optional<std::vector<std::string>> without_proc_fd = WithoutProcFd();
  for (const Case c :
       {Case{"the running user", Runner::kSelf}, Case{"nobody, unprivileged", Runner::kNobody},
        Case{"without /proc/self/fd", Runner::kWithoutProcFd}}) {
    SCOPED_TRACE(c.what);
    if ((c.runner == Runner::kNobody && (!RunningAsRoot() || !setpriv)) ||
        (c.runner == Runner::kWithoutProcFd && (!RunningAsRoot() || !without_proc_fd))) {
      std::cout << "[ skipped  ] " << c.what << ": needs root, setpriv and unshare\n";
      continue;
    }
    const ScratchBoard scratch;
    WriteBoard(scratch.path(), {"AREA"}, kUnsorted);
    Launch launch(scratch.path());
    if (c.runner == Runner::kNobody) {
      for (const fs::path& path : {scratch.path(), scratch / "AREA", scratch / "GRENDLIS.CTL",
                                   scratch / "AREA/FILES.BBS"}) {
        ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0) << std::strerror(errno);
      }
      launch.wrapper = {*setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    if (c.runner == Runner::kWithoutProcFd) {
      launch.wrapper = *without_proc_fd;
    }
    const ino_t inode = InodeOf(scratch / "AREA/FILES.BBS");
    FolderWatch watch;
    watch.Add(scratch / "AREA", IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM);
    const Ending ending = RunProgram(launch);
    EXPECT_EQ(ending.status(), 0) << ending.Describe();
    EXPECT_EQ(ReadFile(scratch / "AREA/FILES.BBS"), kSorted);
    EXPECT_NE(InodeOf(scratch / "AREA/FILES.BBS"), inode) << "expected a rename";
    const std::string events = NewFileEvents(watch);
    if (c.runner == Runner::kWithoutProcFd) {
      EXPECT_TRUE(events.size() > 2 && events.starts_with("CW") && events.ends_with("WM"))
          << events;
    } else {
      EXPECT_EQ(events, "CM");
    }
    EXPECT_EQ(NamesIn(scratch / "AREA"), Names{"FILES.BBS"});
  }
}

TEST(NewFile, RunSweepsWhatEndedRunsLeftAndNothingElse) {
  const ScratchBoard scratch;
  WriteBoard(scratch.path(), {"AREA", "BUSY", "PIPE"}, kUnsorted);
  // Left by a run that was killed (or by an earlier version, which held no lock).
  WriteFile(scratch / "AREA" / kLeftover, "half a list");
  // Held by a writer still at work, as another run's new file would be.
  WriteFile(scratch / "BUSY" / kLeftover, "a list being written");
  const int writer = open((scratch / "BUSY" / kLeftover).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  ASSERT_EQ(flock(writer, LOCK_EX | LOCK_NB), 0);
  // A pipe under the name: opening it to read would wait for a writer.
  ASSERT_EQ(mkfifo((scratch / "PIPE" / kLeftover).c_str(), 0600), 0);
  ProgramRun run((Launch(scratch.path())));
  const Ending ending = WaitAtMost(run, std::chrono::seconds(60));
  close(writer);
  EXPECT_EQ(ending.status(), 0) << ending.Describe();
  EXPECT_EQ(NamesIn(scratch / "AREA"), Names{"FILES.BBS"});
  EXPECT_EQ(NamesIn(scratch / "BUSY"), (Names{kLeftover, "FILES.BBS"}));
  EXPECT_EQ(ReadFile(scratch / "BUSY" / kLeftover), "a list being written");
  EXPECT_EQ(NamesIn(scratch / "PIPE"), (Names{kLeftover, "FILES.BBS"}));
  for (const char* folder : {"AREA", "BUSY", "PIPE"}) {
    EXPECT_EQ(ReadFile(scratch / folder / "FILES.BBS"), kSorted) << folder;
  }
}

TEST(NewFile, CheckRemovesNothing) {
  const ScratchBoard scratch;
  WriteBoard(scratch.path(), {"AREA"}, kUnsorted);
  WriteFile(scratch / "AREA" / kLeftover, "half a list");
  const Ending ending = RunProgram(Launch(scratch.path(), {"--check"}));
  EXPECT_EQ(ending.status(), 3) << ending.Describe();
  EXPECT_EQ(NamesIn(scratch / "AREA"), (Names{kLeftover, "FILES.BBS"}));
  EXPECT_EQ(ReadFile(scratch / "AREA" / kLeftover), "half a list");
}

#ifndef KESTRANE_E2E_SANITIZED
constexpr std::size_t kLargeListBytes = 4'000'000;
constexpr int kTwinRuns = 20;
#else
constexpr std::size_t kLargeListBytes = 1'000'000;
constexpr int kTwinRuns = 8;
#endif

TEST(NewFile, TwoRunsAtOnceOnOneBoardLeaveEveryListWhole) {
  // Each run locks a list for its whole pass, so that the other skips it as busy (the stage-2
  // text, status 2) rather than reading it half-way through a write; it sweeps beside a list
  // while the other may be writing another. Neither may take the other's new file or settle
  // the other's journal (the last two lists have a second name and are rewritten in place),
  // and every list ends whole: sorted, or as it was when both runs skipped it.
  constexpr int kLists = 4;
  const ScratchBoard scratch;
  Names folders;
  std::vector<std::string> old_lists;
  std::vector<std::string> new_lists;
  std::string control;
  for (int k = 0; k < kLists; ++k) {
    folders.push_back("AREA" + std::to_string(k));
    std::vector<std::string> lines = ShuffledLines(500 + k, kLargeListBytes);
    old_lists.push_back(DosText(lines));
    new_lists.push_back(DosText(Sorted(std::move(lines))));
    control += folders.back() + " an area\r\n";
  }
  WriteFile(scratch / "GRENDLIS.CTL", control);
  for (int k = 0; k < kLists; ++k) WriteFile(scratch / folders[k] / "FILES.BBS", old_lists[k]);
  fs::create_directories(scratch / "LINKS");
  for (int k = kLists / 2; k < kLists; ++k) {
    fs::create_hard_link(scratch / folders[k] / "FILES.BBS", scratch / "LINKS" / folders[k]);
  }
  const fs::path state = scratch / "STATE";
  int both_done = 0;
  int busy_skips = 0;
  int left_as_they_were = 0;
  for (int round = 0; round < kTwinRuns; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (int k = 0; k < kLists; ++k) WriteFile(scratch / folders[k] / "FILES.BBS", old_lists[k]);
    Launch launch(scratch.path());
    launch.state_home = state;
    ProgramRun first(launch);
    ProgramRun second(launch);
    const std::vector<Ending> endings = {WaitAtMost(first, std::chrono::seconds(120)),
                                         WaitAtMost(second, std::chrono::seconds(120))};
    for (const Ending& ending : endings) {
      // Done, or done but for lists the other run held.
      EXPECT_TRUE(ending.status() == 0 || ending.status() == 2) << ending.Describe();
    }
    both_done += endings[0].status() == 0 && endings[1].status() == 0 ? 1 : 0;
    for (int k = 0; k < kLists; ++k) {
      const std::string shown = "Cant open " + Lower(folders[k]) + "\\files.bbs to read";
      int skipped = 0;
      for (const Ending& ending : endings) {
        const std::vector<std::string> rows = ending.Rows();
        skipped += std::find(rows.begin(), rows.end(), shown) != rows.end() ? 1 : 0;
      }
      busy_skips += skipped;
      const std::string bytes = ReadFile(scratch / folders[k] / "FILES.BBS");
      left_as_they_were += bytes == old_lists[k] ? 1 : 0;
      EXPECT_TRUE(bytes == new_lists[k] || (skipped == 2 && bytes == old_lists[k]))
          << "list " << k << " is neither sorted nor, skipped by both runs, as it was";
      EXPECT_EQ(NamesIn(scratch / folders[k]), Names{"FILES.BBS"}) << "list " << k;
    }
    EXPECT_TRUE(!fs::exists(state / "kestrane") || NamesIn(state / "kestrane").empty());
  }
  std::cout << "[ measured ] " << kTwinRuns << " pairs of runs at once: " << both_done
            << " with both done, " << busy_skips << " lists skipped as busy, " << left_as_they_were
            << " lists left as they were by both\n";
}

// A FAT image mounted through FUSE (fusefat) for the life of the object.
class FatMount {
 public:
  explicit FatMount(const ScratchBoard& scratch)
      : image_(scratch / "fat.img"), mount_point_(scratch / "fat") {
    fs::create_directories(mount_point_);
    const std::string image = "'" + image_.string() + "'";
    const std::string folder = "'" + mount_point_.string() + "'";
    mounted_ =
        std::system(("truncate -s 16M " + image + " && mkfs.fat " + image +
                     " >/dev/null && fusefat -o rw+ " + image + " " + folder + " >/dev/null 2>&1")
                        .c_str()) == 0;
  }
  ~FatMount() {
    if (mounted_) {
      static_cast<void>(std::system(("fusermount -u '" + mount_point_.string() +
                                     "' 2>/dev/null"
                                     " || umount '" +
                                     mount_point_.string() + "'")
                                        .c_str()));
    }
  }
  FatMount(const FatMount&) = delete;
  FatMount& operator=(const FatMount&) = delete;

  bool mounted() const { return mounted_; }
  const fs::path& path() const { return mount_point_; }

 private:
  fs::path image_;
  fs::path mount_point_;
  bool mounted_ = false;
};

TEST(NewFile, FatListIsReplacedByRenameAndLeavesNoDebris) {
  // FAT keeps no mode, owner or attribute, so a new file carries all a list does; it takes no
  // unnamed file, so the new file is named from the start.
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a FAT image through FUSE needs root here";
  for (const char* tool : {"fusefat", "mkfs.fat", "truncate"}) {
    if (!ToolPath(tool)) GTEST_SKIP() << tool << " is not installed (Debian: fusefat, dosfstools)";
  }
  const ScratchBoard scratch;
  const FatMount fat(scratch);
  ASSERT_TRUE(fat.mounted()) << "fusefat -o rw+ could not mount the image";
  WriteBoard(fat.path(), {"AREA"}, kUnsorted);
  WriteFile(fat.path() / "AREA" / kLeftover, "half a list");
  for (const char* run : {"unsorted", "sorted already"}) {
    SCOPED_TRACE(run);
    FolderWatch watch;
    watch.Add(fat.path() / "AREA", IN_CREATE | IN_MOVED_TO);
    const Ending ending = RunProgram(Launch(fat.path()));
    EXPECT_EQ(ending.status(), 0) << ending.Describe();
    EXPECT_EQ(ReadFile(fat.path() / "AREA/FILES.BBS"), kSorted);
    EXPECT_EQ(NamesIn(fat.path() / "AREA"), Names{"FILES.BBS"});
    bool renamed = false;
    while (const std::optional<FolderEvent> event = watch.Next(std::chrono::milliseconds(0))) {
      renamed = renamed || ((event->mask & IN_MOVED_TO) != 0 && event->name == "FILES.BBS");
    }
    EXPECT_TRUE(renamed) << "the list was not replaced by rename";
  }
}

}  // namespace
}  // namespace kestrane::e2e
