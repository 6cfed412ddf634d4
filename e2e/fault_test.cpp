// The built program run as a sysop runs it, on boards in scratch folders, under faults: killed
// at any moment while it writes, a full disk, lists and folders it may not write, a list
// changed by another program between its read and its write, and hostile list contents.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/inotify.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/folder_watch.h"
#include "e2e/kill_shots.h"
#include "e2e/support.h"
#include "e2e/syscall_stop.h"
#include "testing/dos_text.h"
#include "testing/immutable.h"
#include "testing/list_model.h"
#include "testing/posix_process.h"
#include "testing/scratch_board.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Rows = std::vector<std::string>;

// The exit statuses a calling script sees.
constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kSomeSkipped = 2;

// Owners that exist nowhere, for lists that must keep an owner other than the runner.
constexpr uid_t kOtherUser = 12345;
constexpr gid_t kOtherGroup = 23456;

#ifdef KESTRANE_E2E_SANITIZED
// The instrumented program is several times slower: smaller lists keep the runs short.
constexpr std::size_t kKillListBytes = 2'000'000;
#else
constexpr std::size_t kKillListBytes = 5'000'000;
#endif

// ---- Boards and what the screen shows ----

struct Area {
  std::string folder;  // as the control line names it, backslashes between parts
  std::string list;    // the bytes of its FILES.BBS
};

// Writes GRENDLIS.CTL naming every area, and each area's list under its folder.
void WriteBoard(const fs::path& board, const std::vector<Area>& areas) {
  std::string control;
  for (const Area& area : areas) {
    control += area.folder + " area\r\n";
    std::string host = area.folder;
    std::replace(host.begin(), host.end(), '\\', '/');
    WriteFile(board / host / "FILES.BBS", area.list);
  }
  WriteFile(board / "GRENDLIS.CTL", control);
}

std::string Shown(std::string folder) {
  for (char& c : folder) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return folder + "\\files.bbs";
}

// The texts of a list that could not be read (the walk goes on) and written (the run ends).
std::string CannotRead(const std::string& folder) {
  return "Cant open " + Shown(folder) + " to read";
}
std::string CannotWrite(const std::string& folder) {
  return "Cant open " + Shown(folder) + " to write";
}

bool HasRow(const Ending& ending, const std::string& text) {
  const Rows rows = ending.Rows();
  return std::find(rows.begin(), rows.end(), text) != rows.end();
}

// The progress row of a list that was written: it ends with " Writing Done".
bool ShowsWritten(const Ending& ending, const std::string& folder) {
  for (const std::string& row : ending.Rows()) {
    if (row.find(Shown(folder)) != std::string::npos) return row.ends_with(" Writing Done");
  }
  return false;
}

// A run that ended on a failure to write `folder`'s list: the progress row ends with
// " Writing", the next and last row is the failure text, and the status is 1.
void ExpectWriteFailure(const Ending& ending, const std::string& folder) {
  const Rows rows = ending.Rows();
  ASSERT_GE(rows.size(), 2u) << ending.Describe();
  EXPECT_EQ(rows.back(), CannotWrite(folder)) << ending.Describe();
  EXPECT_TRUE(rows[rows.size() - 2].ends_with(" Writing")) << ending.Describe();
  EXPECT_EQ(ending.status(), kFailed) << ending.Describe();
}

// Compares large byte strings without printing them whole.
::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const auto differ = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  return ::testing::AssertionFailure()
         << actual.size() << " bytes where " << expected.size()
         << " were expected; the first difference at byte " << (differ.first - actual.begin());
}

Launch At(const fs::path& board) { return Launch(board); }

// Records a measured number in the test's output (and in the XML report).
void Report(const std::string& key, long long value) {
  ::testing::Test::RecordProperty(key, std::to_string(value));
}

// ---- Killed while writing ----

// How the lists of a board get written.
enum class Way { kRename, kInPlace };

// What a kill left of one list.
enum class ListState { kOld, kNew, kNewThenOld, kOther };

// Tells old from new, and a list rewritten in place only up to some byte.
ListState Classify(const std::string& bytes, const std::string& old_bytes,
                   const std::string& new_bytes) {
  if (bytes == old_bytes) return ListState::kOld;
  if (bytes == new_bytes) return ListState::kNew;
  if (bytes.size() != old_bytes.size() || old_bytes.size() != new_bytes.size()) {
    return ListState::kOther;
  }
  const auto split = std::mismatch(bytes.begin(), bytes.end(), new_bytes.begin()).first;
  const auto at = split - bytes.begin();
  return std::equal(split, bytes.end(), old_bytes.begin() + at) ? ListState::kNewThenOld
                                                                : ListState::kOther;
}

const char* StateName(ListState state) {
  switch (state) {
    case ListState::kOld:
      return "old";
    case ListState::kNew:
      return "new";
    case ListState::kNewThenOld:
      return "new up to a byte, old after it";
    case ListState::kOther:
      return "neither old nor new";
  }
  return "?";
}

// A board of four large lists, their old contents and their known sorted ones. To be written
// in place, each list gets a second name (a hard link) in a folder of its own.
class KillBoard {
 public:
  static constexpr int kLists = 4;

  // With `wrapper`, every run starts through it (Launch::wrapper).
  explicit KillBoard(Way way, std::vector<std::string> wrapper = {})
      : way_(way), wrapper_(std::move(wrapper)) {
    std::vector<Area> areas;
    for (int k = 0; k < kLists; ++k) {
      std::vector<std::string> lines = ShuffledLines(1000 + k, kKillListBytes);
      old_.push_back(DosText(lines));
      new_.push_back(DosText(Sorted(std::move(lines))));
      areas.push_back({Folder(k), old_.back()});
    }
    WriteBoard(scratch_.path(), areas);
    for (int k = 0; k < kLists; ++k) {
      fs::permissions(List(k), fs::perms(0644));
      if (way_ == Way::kInPlace) {
        fs::create_directories(scratch_ / "LINKS");
        fs::create_hard_link(List(k), scratch_ / ("LINKS/" + Folder(k) + ".BBS"));
      }
      inodes_.push_back(InodeOf(List(k)));
    }
  }

  Way way() const { return way_; }
  // How each run on the board starts, with a state folder of the board's own for journals.
  Launch Run() const {
    Launch launch(scratch_.path());
    launch.wrapper = wrapper_;
    launch.state_home = StateHome();
    return launch;
  }
  const fs::path& board() const { return scratch_.path(); }
  fs::path StateHome() const { return scratch_ / "STATE"; }
  // The files in the state folder's journal folder.
  std::size_t FilesInStateFolder() const {
    const fs::path folder = StateHome() / "kestrane";
    return fs::exists(folder) ? NamesIn(folder).size() : 0;
  }
  static std::string Folder(int k) { return "AREA" + std::to_string(k); }
  fs::path FolderPath(int k) const { return scratch_ / Folder(k); }
  fs::path List(int k) const { return scratch_ / (Folder(k) + "/FILES.BBS"); }
  const std::string& Old(int k) const { return old_[k]; }
  const std::string& New(int k) const { return new_[k]; }
  ino_t OriginalInode(int k) const { return inodes_[k]; }

  // Puts back the old contents where they changed, through the same file (so that a hard
  // link stays one), and removes temporary files.
  void Restore() const {
    for (int k = 0; k < kLists; ++k) {
      if (ReadFile(List(k)) != old_[k]) WriteFile(List(k), old_[k]);
      RemoveTemporaryFiles(FolderPath(k));
    }
  }

  static ino_t InodeOf(const fs::path& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
  }

 private:
  Way way_;
  std::vector<std::string> wrapper_;
  ScratchBoard scratch_;
  std::vector<std::string> old_;
  std::vector<std::string> new_;
  std::vector<ino_t> inodes_;
};

#ifdef __linux__

// The events that open and close the write of a list. By rename: the list opened a second
// time, for writing, while the run still holds it open (and locked) from its read (its new
// file has no name to be seen until just before the rename), and the new file renamed over
// it. In place: the list itself first modified, and closed after writing.
std::uint32_t WatchMask(Way way) {
  return way == Way::kRename ? IN_OPEN | IN_MOVED_TO : IN_MODIFY | IN_CLOSE_WRITE;
}

// Tells from the events of the area folders when the write of each list begins.
class WriteStarts {
 public:
  explicit WriteStarts(Way way) : way_(way), opens_(KillBoard::kLists, 0) {}

  bool Seen(const FolderEvent& event) {
    if (event.folder < 0 || event.name != "FILES.BBS") return false;
    if (way_ == Way::kInPlace) return (event.mask & IN_MODIFY) != 0;
    return (event.mask & IN_OPEN) != 0 && ++opens_[event.folder] == 2;
  }

 private:
  Way way_;
  std::vector<int> opens_;  // for each folder, how often its list was opened
};

bool EndsWrite(Way way, const FolderEvent& event) {
  const std::uint32_t mask = way == Way::kRename ? IN_MOVED_TO : IN_CLOSE_WRITE;
  return (event.mask & mask) != 0 && event.name == "FILES.BBS";
}

void WatchAreas(FolderWatch& watch, const KillBoard& board) {
  for (int k = 0; k < KillBoard::kLists; ++k) {
    watch.Add(board.FolderPath(k), WatchMask(board.way()));
  }
}

// One whole run, timed: its length and the longest write of a list.
struct Timing {
  Clock::duration run{};
  Clock::duration longest_write{};
};

Timing TimeFullRun(const KillBoard& board) {
  FolderWatch watch;
  WatchAreas(watch, board);
  std::vector<std::optional<Clock::time_point>> starts(KillBoard::kLists);
  std::vector<bool> ended(KillBoard::kLists, false);
  WriteStarts write_starts(board.way());
  Timing timing;
  ProgramRun run(board.Run());
  const Clock::time_point started = Clock::now();
  for (;;) {
    const std::optional<FolderEvent> event = watch.Next(std::chrono::milliseconds(5));
    if (!event) {
      if (run.Ended()) break;
      continue;
    }
    if (event->folder < 0) continue;
    auto& start = starts[event->folder];
    if (write_starts.Seen(*event) && !start) start = event->seen;
    if (EndsWrite(board.way(), *event) && start && !ended[event->folder]) {
      ended[event->folder] = true;
      timing.longest_write = std::max(timing.longest_write, event->seen - *start);
    }
  }
  timing.run = Clock::now() - started;
  const Ending ending = run.Wait();
  EXPECT_EQ(ending.status(), kDone) << ending.Describe();
  for (int k = 0; k < KillBoard::kLists; ++k) {
    EXPECT_TRUE(starts[k].has_value()) << "the start of the write of list " << k << " was not seen";
    EXPECT_TRUE(ended[k]) << "the end of the write of list " << k << " was not seen";
    EXPECT_TRUE(SameBytes(ReadFile(board.List(k)), board.New(k))) << "list " << k;
  }
  return timing;
}

// How a run that was to be signalled ended.
struct ShotRun {
  Ending ending;
  bool moment_came = false;  // the moment to signal came (for a list, its write was seen)
  bool hit = false;          // the signal ended the run; otherwise it ended by itself first
  bool mid_write = false;    // signalled before the end of the list's write was seen
};

// Runs the program on the board and signals it as `shot` says.
ShotRun RunAndShoot(const KillBoard& board, const Shot& shot) {
  FolderWatch watch;
  WatchAreas(watch, board);
  ProgramRun run(board.Run());
  std::optional<Clock::time_point> moment;
  if (shot.list < 0) moment = Clock::now() + shot.delay;
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(60);
  WriteStarts write_starts(board.way());
  // The events already queued are read before an end of the run counts, so that a loaded
  // machine cannot hide the start of the last list's write behind the end of the run.
  while (!moment && Clock::now() < give_up) {
    const std::optional<FolderEvent> event = watch.Next(std::chrono::milliseconds(5));
    if (!event) {
      if (run.Ended()) break;
      continue;
    }
    if (write_starts.Seen(*event) && event->folder == shot.list) {
      moment = event->seen + shot.delay;
    }
  }
  bool write_ended = false;
  if (moment) {
    std::this_thread::sleep_until(*moment);
    // The events so far tell whether the list's write is still going on.
    while (const std::optional<FolderEvent> event = watch.Next(std::chrono::milliseconds(0))) {
      write_ended = write_ended || (event->folder == shot.list && EndsWrite(board.way(), *event));
    }
    run.Signal(shot.signal);
  }
  ShotRun result{.ending = run.Wait(), .moment_came = moment.has_value()};
  result.hit = result.ending.signal() == shot.signal;
  result.mid_write = result.hit && shot.list >= 0 && !write_ended;
  return result;
}

// Fires shots at runs of the board (FireShots): `check` looks at each shot's run and at the
// board as it left it; the board is then laid out again.
void FireShots(const KillBoard& board, const std::vector<Shot>& planned,
               const std::function<bool()>& wants_more, int most_extra,
               const std::function<Shot(int)>& extra,
               const std::function<void(const Shot&, const ShotRun&)>& check) {
  FireShots(planned, wants_more, most_extra, extra, [&](const Shot& shot) {
    const ShotRun shot_run = RunAndShoot(board, shot);
    EXPECT_TRUE(shot_run.moment_came) << "the write of the list was never seen";
    check(shot, shot_run);
    board.Restore();
  });
}

// Lists are written one after the other: after a signal, the lists already written are new,
// those not yet reached are old, and only the one being written may be either, or with
// `allow_new_then_old`, new up to a byte and old after it.
::testing::AssertionResult InWritingOrder(const std::vector<ListState>& states,
                                          bool allow_new_then_old) {
  const auto rank = [&](ListState state) {
    switch (state) {
      case ListState::kNew:
        return 0;
      case ListState::kNewThenOld:
        return allow_new_then_old ? 1 : 3;
      case ListState::kOld:
        return 2;
      case ListState::kOther:
        return 3;
    }
    return 3;
  };
  std::ostringstream shown;
  bool ordered = true;
  int between = 0;
  for (std::size_t k = 0; k < states.size(); ++k) {
    shown << " " << StateName(states[k]) << ";";
    ordered = ordered && rank(states[k]) < 3 && (k == 0 || rank(states[k - 1]) <= rank(states[k]));
    between += rank(states[k]) == 1 ? 1 : 0;
  }
  ordered = ordered && between <= 1;
  if (ordered) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the lists are, in order:" << shown.str();
}

// What kills across the rename path left, counted over all of them.
struct KillCounts {
  int kills = 0;
  int kills_mid_write = 0;
  int files_left_by_kills = 0;
};

// Kills runs on `board` at moments spread over a whole run (`spread` of them) and over each
// list's write (`per_list` each), topped up to `wanted` kills; after each, every list must be
// whole, old or new, and a normal run must leave every list sorted and nothing else in any area
// folder. The counts go to the test's output, named after `name`.
KillCounts KillAcrossTheRenamePath(const KillBoard& board, const std::string& name, int spread,
                                   int per_list, int wanted) {
  const Timing timing = TimeFullRun(board);
  if (::testing::Test::HasFailure()) return {};
  board.Restore();

  const std::vector<Shot> shots = ShotsAcrossTheWrite(timing.run, timing.longest_write,
                                                      KillBoard::kLists, spread, per_list);

  int kills = 0;
  int lists_checked = 0;
  int old_lists = 0;
  int new_lists = 0;
  int files_left_by_kills = 0;
  int files_left_after_runs = 0;
  int ended_first = 0;
  int mixed_lists = 0;
  int mixed_after_runs = 0;
  int kills_mid_write = 0;
  // Kills sent early in a list's write make up the count.
  const auto early_kill = [&](int k) {
    const int n = static_cast<int>(shots.size()) + k;
    return Shot{n % KillBoard::kLists, timing.longest_write * (n % 5) / 10};
  };
  const auto check = [&](const Shot&, const ShotRun& shot_run) {
    if (shot_run.hit) {
      ++kills;
      kills_mid_write += shot_run.mid_write ? 1 : 0;
    } else {
      ++ended_first;
      EXPECT_EQ(shot_run.ending.status(), kDone) << shot_run.ending.Describe();
    }
    std::vector<ListState> states;
    for (int k = 0; k < KillBoard::kLists; ++k) {
      const ListState state = Classify(ReadFile(board.List(k)), board.Old(k), board.New(k));
      states.push_back(state);
      ++lists_checked;
      old_lists += state == ListState::kOld ? 1 : 0;
      new_lists += state == ListState::kNew ? 1 : 0;
      mixed_lists += state == ListState::kOld || state == ListState::kNew ? 0 : 1;
      EXPECT_TRUE(state == ListState::kOld || state == ListState::kNew)
          << "list " << k << " is " << StateName(state);
      // A kill cannot leave the new file's own bits on the list.
      EXPECT_EQ(fs::status(board.List(k)).permissions(), fs::perms(0644)) << "list " << k;
      // The new file has a name only from just before its rename; a kill in that instant can
      // still leave it, for the next run to sweep.
      files_left_by_kills += static_cast<int>(NamesIn(board.FolderPath(k)).size()) - 1;
    }
    EXPECT_TRUE(InWritingOrder(states, false));
    // The board as the kill left it must take a normal run, which leaves nothing but the
    // sorted lists.
    const Ending after = RunProgram(board.Run());
    EXPECT_EQ(after.status(), kDone) << after.Describe();
    for (int k = 0; k < KillBoard::kLists; ++k) {
      const bool sorted = SameBytes(ReadFile(board.List(k)), board.New(k));
      mixed_after_runs += sorted ? 0 : 1;
      EXPECT_TRUE(sorted) << "after the kill, list " << k;
      const Rows names = NamesIn(board.FolderPath(k));
      files_left_after_runs += static_cast<int>(names.size()) - 1;
      EXPECT_EQ(names, Rows{"FILES.BBS"}) << "after the kill, folder " << k;
    }
  };
  FireShots(
      board, shots, [&] { return kills < wanted; }, 120, early_kill, check);

  std::cout << "[ measured ] " << name << ": a run of " << KillBoard::kLists << " lists of "
            << kKillListBytes / 1'000'000
            << " MB: " << std::chrono::duration_cast<std::chrono::milliseconds>(timing.run).count()
            << " ms, the longest write "
            << std::chrono::duration_cast<std::chrono::milliseconds>(timing.longest_write).count()
            << " ms\n"
            << "[ measured ] " << name << ": " << kills << " kills (" << kills_mid_write
            << " of them before the list being written was renamed into place), " << lists_checked
            << " lists checked (" << old_lists << " old, " << new_lists << " new, " << mixed_lists
            << " mixed); " << files_left_by_kills << " files left beside the lists by kills, "
            << files_left_after_runs << " after the next run; " << mixed_after_runs
            << " lists not sorted after the next run; " << ended_first
            << " runs ended before their kill\n";
  Report(name + "_kills", kills);
  Report(name + "_kills_mid_write", kills_mid_write);
  Report(name + "_lists_checked", lists_checked);
  Report(name + "_mixed_lists", mixed_lists);
  Report(name + "_files_left_by_kills", files_left_by_kills);
  Report(name + "_files_left_after_runs", files_left_after_runs);
  Report(name + "_mixed_after_runs", mixed_after_runs);
  EXPECT_GE(kills, wanted);
  // Without kills in the middle of a write, the kills missed what this test is about.
  EXPECT_GT(kills_mid_write, 0);
  EXPECT_GT(old_lists, 0);
  EXPECT_GT(new_lists, 0);
  return {kills, kills_mid_write, files_left_by_kills};
}

TEST(KilledWhileWriting, EveryListIsWholeOldOrWholeNewAndTheNextRunLeavesNoDebris) {
  KillAcrossTheRenamePath(KillBoard(Way::kRename), "unnamed", 14, 13, 50);
}

TEST(KilledWhileWriting, NamedNewFilesLeftByKillsAreSweptByTheNextRun) {
  // Without /proc/self/fd the new file cannot be named at the last moment, so it has its name while
  // it is written, and a kill leaves it: the next run must remove it, and only it.
  if (!RunningAsRoot()) GTEST_SKIP() << "hiding /proc/self/fd needs root";
  const std::optional<std::vector<std::string>> without_proc_fd = WithoutProcFd();
  if (!without_proc_fd) GTEST_SKIP() << "unshare is not installed (Debian: util-linux)";
  const KillCounts counts =
      KillAcrossTheRenamePath(KillBoard(Way::kRename, *without_proc_fd), "named", 4, 5, 20);
  // Kills that left nothing would not have shown the sweep at work.
  EXPECT_GT(counts.files_left_by_kills, 0);
}

TEST(KilledWhileWriting, InPlaceRewriteOfAHardLinkedListIsPutRightByTheNextRun) {
  // A list with a second hard link is rewritten in place, under a rollback journal. A kill that
  // cannot be caught, in the middle of that rewrite, can leave the new contents up to some byte
  // and the old ones after it, but only until the next run: it settles the journal before it
  // reads the list, so that it ends sorted, with no journal or other file left anywhere.
  const KillBoard board(Way::kInPlace);
  const Timing timing = TimeFullRun(board);
  if (::testing::Test::HasFailure()) return;
  board.Restore();

  int kills = 0;
  int kills_mid_write = 0;
  int mixed_after_kill = 0;
  int journals_after_kill = 0;
  int mixed_after_run = 0;
  int files_left = 0;
  const auto check = [&](const Shot&, const ShotRun& shot_run) {
    kills += shot_run.hit ? 1 : 0;
    kills_mid_write += shot_run.mid_write ? 1 : 0;
    for (int k = 0; k < KillBoard::kLists; ++k) {
      const ListState state = Classify(ReadFile(board.List(k)), board.Old(k), board.New(k));
      mixed_after_kill += state == ListState::kOld || state == ListState::kNew ? 0 : 1;
      journals_after_kill += static_cast<int>(NamesIn(board.FolderPath(k)).size()) - 1;
    }
    journals_after_kill += static_cast<int>(board.FilesInStateFolder());

    const Ending after = RunProgram(board.Run());
    EXPECT_EQ(after.status(), kDone) << after.Describe();
    for (int k = 0; k < KillBoard::kLists; ++k) {
      const bool sorted = SameBytes(ReadFile(board.List(k)), board.New(k));
      EXPECT_TRUE(sorted) << "after the next run, list " << k;
      mixed_after_run += sorted ? 0 : 1;
      EXPECT_EQ(KillBoard::InodeOf(board.List(k)), board.OriginalInode(k)) << "list " << k;
      EXPECT_EQ(fs::hard_link_count(board.List(k)), 2u) << "list " << k;
      const Rows names = NamesIn(board.FolderPath(k));
      EXPECT_EQ(names, Rows{"FILES.BBS"}) << "list " << k;
      files_left += static_cast<int>(names.size()) - 1;
    }
    EXPECT_EQ(board.FilesInStateFolder(), 0u);
    files_left += static_cast<int>(board.FilesInStateFolder());
  };
  std::vector<Shot> shots;
  for (int list = 0; list < KillBoard::kLists; ++list) {
    // From the moment the list's modification time first moves, a little later each time,
    // over the first half of its rewrite (the rest is mostly the flush).
    for (int step = 0; step < 16; ++step) shots.push_back({list, timing.longest_write * step / 32});
  }
  // Kills sent early in a rewrite make up the count.
  const auto early_kill = [&](int k) {
    return Shot{k % KillBoard::kLists, timing.longest_write * (k % 4) / 32};
  };
  FireShots(
      board, shots, [&] { return kills < 50; }, 120, early_kill, check);
  std::cout << "[ measured ] in place: " << kills << " kills (" << kills_mid_write
            << " of them before the list being rewritten was closed); right after them "
            << mixed_after_kill << " lists new up to a byte and old after it (or otherwise mixed) "
            << "and " << journals_after_kill << " journals and other files left; after the "
            << "next run " << mixed_after_run << " lists not sorted and " << files_left
            << " files left (the longest rewrite took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(timing.longest_write).count()
            << " ms)\n";
  Report("in_place_kills", kills);
  Report("in_place_kills_mid_write", kills_mid_write);
  Report("in_place_mixed_after_kill", mixed_after_kill);
  Report("in_place_mixed_after_next_run", mixed_after_run);
  Report("in_place_files_left", files_left);
  EXPECT_GE(kills, 50);
  // Without a kill that left a journal behind, the kills missed what this test is about.
  EXPECT_GT(journals_after_kill, 0);
}

TEST(KilledWhileWriting, TerminationSignalWaitsForTheListBeingWritten) {
  // SIGTERM, unlike SIGKILL, is held back while a list is written, by a new file or in place:
  // the list being written when it comes is written whole, no new file is left beside it, and
  // then the signal ends the run.
  for (const Way way : {Way::kRename, Way::kInPlace}) {
    const char* const name = way == Way::kRename ? "by rename" : "in place";
    SCOPED_TRACE(name);
    const KillBoard board(way);
    const Timing timing = TimeFullRun(board);
    if (::testing::Test::HasFailure()) return;
    board.Restore();

    int signals = 0;
    int signals_mid_write = 0;
    const auto check = [&](const Shot& shot, const ShotRun& shot_run) {
      if (shot_run.hit) {
        ++signals;
        signals_mid_write += shot_run.mid_write ? 1 : 0;
      } else {
        EXPECT_EQ(shot_run.ending.status(), kDone) << shot_run.ending.Describe();
      }
      std::vector<ListState> states;
      for (int k = 0; k < KillBoard::kLists; ++k) {
        states.push_back(Classify(ReadFile(board.List(k)), board.Old(k), board.New(k)));
        // The list that was being written when the signal came, and those before it.
        if (k <= shot.list) {
          EXPECT_EQ(states.back(), ListState::kNew) << "list " << k;
        }
        EXPECT_EQ(TemporaryFilesIn(board.FolderPath(k)), 0) << "list " << k;
      }
      EXPECT_TRUE(InWritingOrder(states, false));
    };
    std::vector<Shot> shots;
    for (int list = 0; list < KillBoard::kLists; ++list) {
      for (const Clock::duration delay : Spread(timing.longest_write, 4)) {
        shots.push_back({list, delay, SIGTERM});
      }
    }
    // Every planned signal may come after the write it aimed at; signals sent the moment a
    // write is seen give the case more chances to be met.
    const auto at_once = [](int k) {
      return Shot{k % KillBoard::kLists, Clock::duration::zero(), SIGTERM};
    };
    FireShots(
        board, shots, [&] { return signals_mid_write == 0; }, 24, at_once, check);
    std::cout << "[ measured ] " << name << ": " << signals << " SIGTERMs (" << signals_mid_write
              << " of them before the list being written was closed)\n";
    Report(way == Way::kRename ? "rename_sigterms" : "in_place_sigterms", signals);
    Report(way == Way::kRename ? "rename_sigterms_mid_write" : "in_place_sigterms_mid_write",
           signals_mid_write);
    // Without signals in the middle of a write, nothing here would show them held back.
    EXPECT_GT(signals_mid_write, 0);
  }
}

#endif  // __linux__

// ---- A full disk ----

// A list of about a megabyte; with `lone_cr` its lines end in CR alone, so that the list
// written back (with CR LF) is larger than the one read.
std::string MegabyteList(bool lone_cr) {
  std::string bytes;
  for (const std::string& line : ShuffledLines(7, 1'000'000)) {
    bytes += line + (lone_cr ? "\r" : "\r\n");
  }
  return bytes;
}

TEST(DiskFull, FileSizeLimitPartWayLeavesTheListAsItWas) {
  struct Case {
    const char* what;
    bool hard_linked;  // rewritten in place
  };
  const std::vector<Case> cases = {
      {"the new file cut short half-way", false},
      {"in place, the list grows beyond the limit", true},
  };
  // The list written back is larger than the list read, its lone CRs becoming CR LF.
  const std::string old_bytes = MegabyteList(true);
  const std::size_t new_size = ExpectedList(old_bytes)->size();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchBoard board;
    WriteBoard(board.path(), {{"AREA", old_bytes}, {"NEXT", DosText({"2", "1"})}});
    if (c.hard_linked) fs::create_hard_link(board / "AREA/FILES.BBS", board / "LINK.BBS");
    Launch launch = At(board.path());
    launch.file_size_limit = c.hard_linked ? (old_bytes.size() + new_size) / 2 : new_size / 2;
    const Ending ending = RunProgram(launch);
    ExpectWriteFailure(ending, "AREA");
    EXPECT_TRUE(SameBytes(ReadFile(board / "AREA/FILES.BBS"), old_bytes));
    EXPECT_EQ(NamesIn(board / "AREA"), Rows{"FILES.BBS"});
    EXPECT_EQ(ReadFile(board / "NEXT/FILES.BBS"), DosText({"2", "1"}));
  }
}

#ifdef __linux__

// What a run on a small disk of its own left behind, copied out of the disk.
struct SmallDiskResult {
  std::string error;             // why the run could not be made, if it could not
  std::uint64_t free_bytes = 0;  // free on the disk when the run started
  int wait_status = 0;
  std::string screen;
};

// Runs the program on a board made by `make_board` on a small tmpfs of its own, mounted in a
// mount namespace of a child process, with only about `free_bytes` left free; the board is
// then copied to `copy`, outside the small disk, which goes with the child.
SmallDiskResult RunOnSmallDisk(const ScratchBoard& scratch,
                               const std::function<void(const fs::path&)>& make_board,
                               std::uint64_t free_bytes, const fs::path& copy) {
  const fs::path disk = scratch / "disk";
  ChildReport report;
  const int ended = InChildOnTmpfs(
      disk, "size=4m",
      [&](ChildReport& found) {
        make_board(disk);
        FillDiskLeaving(disk, static_cast<off_t>(free_bytes));
        struct statvfs volume;
        Require(statvfs(disk.c_str(), &volume), "statvfs");
        const Ending ending = RunProgram(At(disk));
        fs::remove(disk / "FILLER");
        fs::copy(disk, copy, fs::copy_options::recursive);
        found.Set("screen", ending.screen);
        found.Set("wait status", ending.wait_status);
        found.Set("free bytes", static_cast<long long>(volume.f_bavail * volume.f_frsize));
      },
      report);
  SmallDiskResult result;
  if (ended != 0) {
    result.error = "the child that mounts the small disk ended with " + std::to_string(ended) +
                   ": " + report.error();
    return result;
  }
  result.wait_status = static_cast<int>(report.Number("wait status"));
  result.free_bytes = static_cast<std::uint64_t>(report.Number("free bytes"));
  result.screen = report.Text("screen");
  return result;
}

TEST(DiskFull, SmallDiskFullPartWayLeavesTheListAsItWas) {
  if (!RunningAsRoot()) GTEST_SKIP() << "mounting a small disk needs the superuser";
  struct Case {
    const char* what;
    bool hard_linked;  // rewritten in place: the list grows, and the growth does not fit
    std::uint64_t free_bytes;
  };
  const std::vector<Case> cases = {
      {"new file, half of it fits", false, 512 * 1024},
      {"in place, the list grows by more than is free", true, 8 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchBoard scratch;
    const std::string old_bytes = MegabyteList(c.hard_linked);
    const std::uint64_t new_size = ExpectedList(old_bytes)->size();
    const auto make_board = [&](const fs::path& board) {
      WriteBoard(board, {{"AREA", old_bytes}, {"NEXT", DosText({"2", "1"})}});
      if (c.hard_linked) fs::create_hard_link(board / "AREA/FILES.BBS", board / "LINK.BBS");
    };
    const fs::path after = scratch / "after";
    const SmallDiskResult result = RunOnSmallDisk(scratch, make_board, c.free_bytes, after);
    ASSERT_EQ(result.error, "");
    // Part-way: some of the new contents fit, not all of them (or of their growth).
    const std::uint64_t needed = c.hard_linked ? new_size - old_bytes.size() : new_size;
    EXPECT_GT(result.free_bytes, 0u);
    EXPECT_LT(result.free_bytes, needed);
    const Ending ending{.wait_status = result.wait_status, .screen = result.screen};
    ExpectWriteFailure(ending, "AREA");
    EXPECT_TRUE(SameBytes(ReadFile(after / "AREA/FILES.BBS"), old_bytes));
    EXPECT_EQ(NamesIn(after / "AREA"), Rows{"FILES.BBS"});
    EXPECT_EQ(ReadFile(after / "NEXT/FILES.BBS"), DosText({"2", "1"}));
  }
}

#endif  // __linux__

// ---- Lists that may not be written, lists written another way, lists changed meanwhile ----

TEST(Refusals, ListThatMayNotBeWrittenIsSortedButLeftAloneAndTheRunEnds) {
  if (!RunningAsRoot()) {
    GTEST_SKIP() << "shows that the refusals stop the superuser too: run as root";
  }
  struct Case {
    const char* what;
    std::function<bool(const fs::path&)> refuse;  // false when it could not be done
    std::function<void(const fs::path&)> undo;
  };
  const std::vector<Case> cases = {
      {"no write permission bit",
       [](const fs::path& list) { return chmod(list.c_str(), 0444) == 0; }, [](const fs::path&) {}},
      {"no permission bit at all",
       [](const fs::path& list) { return chmod(list.c_str(), 0000) == 0; }, [](const fs::path&) {}},
      {"immutable list",
       [](const fs::path& list) { return SetAttribute(list, FileAttribute::kImmutable, true); },
       [](const fs::path& list) { SetAttribute(list, FileAttribute::kImmutable, false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchBoard board;
    const std::string old_bytes = DosText({"B", "A"});
    WriteBoard(board.path(), {{"AREA", old_bytes}, {"NEXT", DosText({"2", "1"})}});
    const fs::path list = board / "AREA/FILES.BBS";
    ASSERT_TRUE(c.refuse(list)) << std::strerror(errno);
    const Ending ending = RunProgram(At(board.path()));
    c.undo(list);
    ExpectWriteFailure(ending, "AREA");
    EXPECT_EQ(ReadFile(list), old_bytes);
    EXPECT_EQ(NamesIn(board / "AREA"), Rows{"FILES.BBS"});
    EXPECT_EQ(ReadFile(board / "NEXT/FILES.BBS"), DosText({"2", "1"}));
  }
}

TEST(Rewrites, FolderThatTakesNoNewFileHasItsListRewrittenInPlace) {
  if (!RunningAsRoot()) GTEST_SKIP() << "chattr +i needs the superuser";
  ScratchBoard board;
  WriteBoard(board.path(), {{"AREA", DosText({"-- Heading", "ZIP.EXE x", "ARC.EXE y"})}});
  const fs::path list = board / "AREA/FILES.BBS";
  const ino_t inode = KillBoard::InodeOf(list);
  Ending ending;
  {
    const Immutable folder(board / "AREA");
    ASSERT_TRUE(folder.set()) << "chattr +i on the area folder: " << folder.error();
    ASSERT_LT(open((board / "AREA/probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600), 0)
        << "the folder still takes new files";
    ending = RunProgram(At(board.path()));
  }
  EXPECT_EQ(ending.status(), kDone) << ending.Describe();
  EXPECT_TRUE(ShowsWritten(ending, "AREA")) << ending.Describe();
  EXPECT_EQ(ReadFile(list), DosText({"-- Heading", "ARC.EXE y", "ZIP.EXE x"}));
  EXPECT_EQ(KillBoard::InodeOf(list), inode);
  EXPECT_EQ(NamesIn(board / "AREA"), Rows{"FILES.BBS"});
}

TEST(Refusals, AreaPathThroughAFileIsAListThatCannotBeRead) {
  struct Case {
    const char* what;
    std::string folder;  // the control line's folder; PLAIN is a regular file
  };
  const std::vector<Case> cases = {
      {"the area folder is a file", "PLAIN"},
      {"a folder on the way is a file", "PLAIN\\SUB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchBoard board;
    WriteBoard(board.path(), {{"NEXT", DosText({"2", "1"})}});
    WriteFile(board / "PLAIN", "not a folder\r\n");
    WriteFile(board / "GRENDLIS.CTL", c.folder + " area\r\nNEXT area\r\n");
    const Ending ending = RunProgram(At(board.path()));
    EXPECT_EQ(ending.status(), kSomeSkipped) << ending.Describe();
    EXPECT_TRUE(HasRow(ending, CannotRead(c.folder))) << ending.Describe();
    EXPECT_EQ(ReadFile(board / "PLAIN"), "not a folder\r\n");
    EXPECT_EQ(ReadFile(board / "NEXT/FILES.BBS"), DosText({"1", "2"}));
  }
}

TEST(Rewrites, SymbolicLinkAsTheListHasItsTargetRewrittenWhenItIsTrusted) {
  struct Case {
    const char* what;
    bool foreign;  // the link belongs to another user
  };
  if (!RunningAsRoot()) GTEST_SKIP() << "giving a link to another user needs the superuser";
  const std::vector<Case> cases = {{"the user's own link", false}, {"another user's link", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchBoard board;
    WriteBoard(board.path(), {{"NEXT", DosText({"2", "1"})}});
    WriteFile(board / "GRENDLIS.CTL", "AREA area\r\nNEXT area\r\n");
    WriteFile(board / "REAL/list.txt", DosText({"B", "A"}));
    fs::create_directories(board / "AREA");
    fs::create_symlink("../REAL/list.txt", board / "AREA/FILES.BBS");
    if (c.foreign) {
      ASSERT_EQ(lchown((board / "AREA/FILES.BBS").c_str(), kOtherUser, kOtherGroup), 0);
    }
    const Ending ending = RunProgram(At(board.path()));
    EXPECT_TRUE(fs::is_symlink(board / "AREA/FILES.BBS"));
    EXPECT_EQ(fs::read_symlink(board / "AREA/FILES.BBS"), "../REAL/list.txt");
    EXPECT_EQ(NamesIn(board / "AREA"), Rows{"FILES.BBS"});
    EXPECT_EQ(NamesIn(board / "REAL"), Rows{"list.txt"});
    EXPECT_EQ(ReadFile(board / "NEXT/FILES.BBS"), DosText({"1", "2"}));
    if (c.foreign) {
      EXPECT_EQ(ending.status(), kSomeSkipped) << ending.Describe();
      EXPECT_TRUE(HasRow(ending, CannotRead("AREA"))) << ending.Describe();
      EXPECT_EQ(ReadFile(board / "REAL/list.txt"), DosText({"B", "A"}));
    } else {
      EXPECT_EQ(ending.status(), kDone) << ending.Describe();
      EXPECT_TRUE(ShowsWritten(ending, "AREA")) << ending.Describe();
      EXPECT_EQ(ReadFile(board / "REAL/list.txt"), DosText({"A", "B"}));
    }
  }
}

TEST(Rewrites, ListKeepsItsBitsOwnerGroupAndLinks) {
  if (!RunningAsRoot()) GTEST_SKIP() << "giving a list to another owner needs the superuser";
  struct Case {
    const char* what;
    mode_t mode;
    uid_t owner;
    gid_t group;
    bool hard_linked;
  };
  const std::vector<Case> cases = {
      {"another owner and group", 0640, kOtherUser, kOtherGroup, false},
      {"set-group-id, another group", 02664, 0, kOtherGroup, false},
      {"readable by others only", 0604, 0, 0, false},
      {"a second hard link", 0660, kOtherUser, kOtherGroup, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchBoard board;
    WriteBoard(board.path(), {{"AREA", DosText({"B", "A"})}});
    const fs::path list = board / "AREA/FILES.BBS";
    if (c.hard_linked) fs::create_hard_link(list, board / "LINK.BBS");
    ASSERT_EQ(chown(list.c_str(), c.owner, c.group), 0);
    ASSERT_EQ(chmod(list.c_str(), c.mode), 0);
    const ino_t inode = KillBoard::InodeOf(list);
    const Ending ending = RunProgram(At(board.path()));
    EXPECT_EQ(ending.status(), kDone) << ending.Describe();
    EXPECT_EQ(ReadFile(list), DosText({"A", "B"}));
    struct stat info {};
    ASSERT_EQ(stat(list.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << std::oct << (info.st_mode & 07777);
    EXPECT_EQ(info.st_uid, c.owner);
    EXPECT_EQ(info.st_gid, c.group);
    EXPECT_EQ(info.st_nlink, c.hard_linked ? 2u : 1u);
    if (c.hard_linked) {
      EXPECT_EQ(info.st_ino, inode) << "a hard-linked list is rewritten in place";
      EXPECT_EQ(ReadFile(board / "LINK.BBS"), DosText({"A", "B"}));
    } else {
      EXPECT_NE(info.st_ino, inode) << "a list is replaced by its new file";
    }
    EXPECT_EQ(NamesIn(board / "AREA"), Rows{"FILES.BBS"});
  }
}

TEST(ChangedMeanwhile, ListChangedBetweenItsReadAndItsWriteIsLeftAsTheOtherProgramLeftIt) {
  std::string why;
  if (!CanStopAtSystemCalls(&why)) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    bool hard_linked;
    bool vanished;  // removed; otherwise a line appended
  };
  const std::vector<Case> cases = {
      {"a line appended", false, false},
      {"a line appended to a hard-linked list", true, false},
      {"removed", false, true},
      {"removed, its hard link stays", true, true},
  };
  const std::string old_bytes = DosText({"B", "A"});
  const std::string appended = old_bytes + "NEW.ZIP an upload\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchBoard board;
    WriteBoard(board.path(), {{"AREA", old_bytes}, {"NEXT", DosText({"2", "1"})}});
    const fs::path list = board / "AREA/FILES.BBS";
    if (c.hard_linked) fs::create_hard_link(list, board / "LINK.BBS");
    Launch launch = At(board.path());
    launch.traced = true;
    ProgramRun run(launch);
    // Held after the list was read and closed: the program sorts it and writes it next.
    ASSERT_TRUE(RunUntilFileRead(run, "AREA/FILES.BBS")) << run.Wait().Describe();
    if (c.vanished) {
      fs::remove(list);
    } else {
      const int fd = open(list.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      const std::string line = "NEW.ZIP an upload\r\n";
      ASSERT_EQ(write(fd, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      close(fd);
    }
    ReleaseHeldRun(run);
    const Ending ending = run.Wait();
    ExpectWriteFailure(ending, "AREA");
    if (c.vanished) {
      EXPECT_EQ(NamesIn(board / "AREA"), Rows{}) << "the list was made again";
    } else {
      EXPECT_EQ(ReadFile(list), appended);
      EXPECT_EQ(NamesIn(board / "AREA"), Rows{"FILES.BBS"});
    }
    if (c.hard_linked) {
      EXPECT_EQ(ReadFile(board / "LINK.BBS"), c.vanished ? old_bytes : appended);
    }
    EXPECT_EQ(ReadFile(board / "NEXT/FILES.BBS"), DosText({"2", "1"}));
  }
}

// ---- Hostile lists ----

TEST(HostileLists, DegenerateListsAreHandledByTheLineRules) {
  struct Case {
    const char* what;
    std::string bytes;
    std::optional<std::string> written;  // nothing: left as it is
    int status;
    bool cannot_read;  // the list's read failure is shown
  };
  const std::string longest(32766, 'x');
  const std::string too_long(32767, 'x');
  const std::vector<Case> cases = {
      {"only separators", DosText({"-- B", "-- A", "-"}), DosText({"-- B", "-- A", "-"}), kDone,
       false},
      {"only empty lines", "\r\n\r\n\r\n", "\r\n\r\n\r\n", kDone, false},
      {"only lone CRs", "\r\r\r", "\r\n\r\n\r\n", kDone, false},
      {"only Ctrl-Z", "\x1A\x1A\x1A", std::nullopt, kDone, true},
      {"only NUL bytes", std::string(4096, '\0'), std::nullopt, kDone, true},
      {"a line of 32,766 bytes", DosText({"B", longest, "A"}), DosText({"A", "B", longest}), kDone,
       false},
      {"a line of 32,767 bytes", DosText({"B", too_long, "A"}), std::nullopt, kSomeSkipped, true},
      {"a last line of 32,767 bytes without a line end", DosText({"A"}) + too_long, std::nullopt,
       kSomeSkipped, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchBoard board;
    WriteBoard(board.path(), {{"HOSTILE", c.bytes}, {"NEXT", DosText({"2", "1"})}});
    const Ending ending = RunProgram(At(board.path()));
    EXPECT_EQ(ending.status(), c.status) << ending.Describe();
    EXPECT_EQ(HasRow(ending, CannotRead("HOSTILE")), c.cannot_read) << ending.Describe();
    EXPECT_TRUE(SameBytes(ReadFile(board / "HOSTILE/FILES.BBS"), c.written.value_or(c.bytes)));
    EXPECT_EQ(NamesIn(board / "HOSTILE"), Rows{"FILES.BBS"});
    // The walk goes on after a list that could not be read.
    EXPECT_EQ(ReadFile(board / "NEXT/FILES.BBS"), DosText({"1", "2"})) << ending.Describe();
  }
}

// Every list the program can read comes out as the rules say, in either direction, with or
// without -k; and a second run over what it wrote changes no byte.
TEST(HostileLists, RandomBytesComeOutAsTheRulesSayAndASecondRunChangesNothing) {
  struct Case {
    const char* what;
    std::string alphabet;  // the bytes drawn from, each as likely; empty: every byte value
  };
  std::string all_but_ctrl_z;
  std::string all_but_ctrl_z_and_cr;
  for (int b = 0; b < 256; ++b) {
    if (b == 0x1A) continue;
    all_but_ctrl_z += static_cast<char>(b);
    if (b != '\r') all_but_ctrl_z_and_cr += static_cast<char>(b);
  }
  const std::vector<Case> cases = {
      {"any byte (the text ends at its first Ctrl-Z, and what follows is kept)", ""},
      {"any byte but Ctrl-Z", all_but_ctrl_z},
      {"no CR: a Unix text file", all_but_ctrl_z_and_cr},
      {"mostly line ends, NULs, separators and high bytes",
       std::string("\r\r\n\n\0\0--  A\x80\xFF\x7F", 15) + "Zz"},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const Case& c = cases[n];
    SCOPED_TRACE(c.what);
    std::mt19937 random(static_cast<std::mt19937::result_type>(4242 + n));
    std::string bytes(1'000'000, '\0');
    for (char& b : bytes) {
      b = c.alphabet.empty() ? static_cast<char>(random() & 0xFF)
                             : c.alphabet[random() % c.alphabet.size()];
    }
    for (const bool descending : {false, true}) {
      for (const bool keep_descriptions : {false, true}) {
        SCOPED_TRACE(std::string(descending ? "descending" : "ascending") +
                     (keep_descriptions ? ", -k" : ""));
        const std::optional<std::string> expected =
            ExpectedList(bytes, {descending, keep_descriptions});
        ASSERT_TRUE(expected.has_value()) << "the random list holds no line";
        std::vector<std::string> arguments;
        if (keep_descriptions) arguments.emplace_back("-k");
        if (descending) arguments.emplace_back("1");
        ScratchBoard board;
        WriteBoard(board.path(), {{"RANDOM", bytes}});
        for (const char* run : {"first run", "second run"}) {
          SCOPED_TRACE(run);
          const Ending ending = RunProgram(Launch(board.path(), arguments));
          EXPECT_EQ(ending.status(), kDone) << ending.Describe();
          EXPECT_TRUE(ShowsWritten(ending, "RANDOM")) << ending.Describe();
          EXPECT_TRUE(SameBytes(ReadFile(board / "RANDOM/FILES.BBS"), *expected));
        }
      }
    }
  }
}

// An order-free summary of a multiset of lines: their count, bytes and two sums of hashes.
struct LineTally {
  std::uint64_t lines = 0;
  std::uint64_t bytes = 0;
  std::uint64_t hash_sum = 0;
  std::uint64_t hash_xor = 0;

  void Add(std::string_view line) {
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (const char c : line) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    ++lines;
    bytes += line.size();
    hash_sum += hash;
    hash_xor ^= hash * 0x9E3779B97F4A7C15ULL;
  }
  bool operator==(const LineTally&) const = default;
};

TEST(HostileLists, ListOf200MegabytesIsSortedAndItsPeakMemoryReported) {
#ifdef KESTRANE_E2E_SANITIZED
  GTEST_SKIP() << "too slow for the instrumented build; the regular build runs it";
#endif
  constexpr std::size_t kListBytes = 200'000'000;
  ScratchBoard board;
  LineTally before;
  {
    std::string bytes;
    bytes.reserve(kListBytes + 256);
    std::mt19937_64 random(99);
    while (bytes.size() < kListBytes) {
      const std::size_t start = bytes.size();
      const std::uint64_t name = random();
      for (int k = 0; k < 12; ++k) bytes += static_cast<char>('A' + (name >> (5 * k)) % 26);
      bytes += ".ZIP ";
      for (std::size_t k = 40 + random() % 30; k > 0; --k) {
        bytes += static_cast<char>(' ' + random() % 95);
      }
      before.Add(std::string_view(bytes).substr(start));
      bytes += "\r\n";
    }
    WriteBoard(board.path(), {{"HUGE", bytes}});
  }
  const Ending ending = RunProgram(At(board.path()));
  EXPECT_EQ(ending.status(), kDone) << ending.Describe();

  const std::string written = ReadFile(board / "HUGE/FILES.BBS");
  LineTally after;
  std::string_view rest = written;
  std::string_view previous;
  std::uint64_t out_of_order = 0;
  bool line_ends_whole = true;
  while (!rest.empty()) {
    const std::size_t end = rest.find("\r\n");
    if (end == std::string_view::npos) {
      line_ends_whole = false;
      break;
    }
    const std::string_view line = rest.substr(0, end);
    if (after.lines > 0 && OrdersBefore(line, previous)) ++out_of_order;
    after.Add(line);
    previous = line;
    rest.remove_prefix(end + 2);
  }
  EXPECT_EQ(written.size(), before.bytes + 2 * before.lines);
  EXPECT_TRUE(line_ends_whole);
  EXPECT_EQ(out_of_order, 0u);
  EXPECT_TRUE(after == before) << "the written list holds other lines than the list read";

  const double list_mib = static_cast<double>(written.size()) / (1024 * 1024);
  const double peak_mib = static_cast<double>(ending.peak_memory_kib) / 1024;
  std::cout << "[ measured ] a list of " << written.size() << " bytes, " << before.lines
            << " lines: peak memory " << ending.peak_memory_kib << " KiB, " << peak_mib / list_mib
            << " times the list (" << (peak_mib - list_mib) * 1024 * 1024 / before.lines
            << " bytes a line beyond it)\n";
  Report("list_bytes", static_cast<long long>(written.size()));
  Report("peak_memory_kib", ending.peak_memory_kib);
}

}  // namespace
}  // namespace kestrane::e2e
