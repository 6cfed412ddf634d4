// kestrane.exe ended from outside (TerminateProcess, which no code of the program outlives) at
// moments spread across the write of its lists, by a new file and a rename or in place under a
// rollback journal, each time followed by a normal run: every list must end sorted, and no file
// of the program's be left in any folder or in the state folder.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "e2e/kill_shots.h"
#include "e2e/windows_support.h"
#include "testing/scratch_board.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kListBytes = 5'000'000;

// True when the folder holds a file of the program's beside FILES.BBS: a new file or a journal
// being written. Looked at as often as the test can, so kept to the system's plainest search.
bool WriteUnderWay(const fs::path& folder) {
  WIN32_FIND_DATAW found;
  const std::wstring pattern = (folder / "*").wstring();
  const HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                       FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return false;
  bool other = false;
  do {
    const std::wstring_view name = found.cFileName;
    other = name != L"." && name != L".." && name != L"FILES.BBS";
  } while (!other && FindNextFileW(find, &found));
  FindClose(find);
  return other;
}

// What a forced end left of one list.
enum class ListState { kOld, kNew, kMixed };

ListState StateOf(const LargeBoard& board, int k) {
  const std::string bytes = testing::ReadFile(board.List(k));
  if (bytes == board.Old(k)) return ListState::kOld;
  if (bytes == board.New(k)) return ListState::kNew;
  return ListState::kMixed;
}

// One whole run, watched: its length and the longest time a list's folder held a file of the
// program's (from the first new file or journal to the last one gone).
struct Timing {
  Clock::duration run{};
  Clock::duration longest_write{};
};

Timing TimeFullRun(const LargeBoard& board) {
  std::vector<std::optional<Clock::time_point>> starts(LargeBoard::kLists);
  std::vector<std::optional<Clock::time_point>> ends(LargeBoard::kLists);
  Timing timing;
  const Clock::time_point started = Clock::now();
  ProgramRun run(board.path(), board.RowsFile("timed"));
  while (!run.Ended()) {
    for (int k = 0; k < LargeBoard::kLists; ++k) {
      const bool under_way = WriteUnderWay(board.Folder(k));
      if (under_way && !starts[k]) starts[k] = Clock::now();
      if (!under_way && starts[k] && !ends[k]) ends[k] = Clock::now();
    }
  }
  timing.run = Clock::now() - started;
  EXPECT_EQ(run.Wait(), 0u);
  for (int k = 0; k < LargeBoard::kLists; ++k) {
    EXPECT_EQ(StateOf(board, k), ListState::kNew) << "list " << k;
    if (starts[k] && ends[k]) {
      timing.longest_write = std::max(timing.longest_write, *ends[k] - *starts[k]);
    }
  }
  EXPECT_GT(timing.longest_write, Clock::duration::zero()) << "no list's write was seen";
  return timing;
}

// Starts a run on the board and ends it as `shot` says; true when the forced end came before
// the run ended by itself.
bool RunAndEnd(const LargeBoard& board, const Shot& shot) {
  const Clock::time_point started = Clock::now();
  ProgramRun run(board.path(), board.RowsFile("ended"));
  std::optional<Clock::time_point> moment;
  if (shot.list < 0) moment = started + shot.delay;
  const Clock::time_point give_up = started + std::chrono::seconds(60);
  while (!moment && !run.Ended() && Clock::now() < give_up) {
    if (WriteUnderWay(board.Folder(shot.list))) moment = Clock::now() + shot.delay;
  }
  if (moment) {
    SpinUntil(*moment);
    run.Terminate();
  }
  const DWORD code = run.Wait();
  if (code != kTerminated) {
    EXPECT_EQ(code, 0u) << "a run that was not ended from outside";
  }
  return code == kTerminated;
}

// What forced ends, and the normal runs after them, left: counted over all of them.
struct EndCounts {
  int ends = 0;
  int ends_mid_write = 0;  // ends that left a file of the program's: a list was being written
  int old_lists = 0;
  int new_lists = 0;
  int mixed_after_end = 0;
  int files_left_by_ends = 0;
  int mixed_after_run = 0;
  int files_left_after_run = 0;
};

// Counts what a run ended from outside (`ended`) left on the board: by a new file and a rename,
// a list is never anything but whole old or whole new.
void CountWhatTheEndLeft(const LargeBoard& board, bool ended, EndCounts& counts) {
  counts.ends += ended ? 1 : 0;
  int left = static_cast<int>(board.InStateFolder().size());
  for (int k = 0; k < LargeBoard::kLists; ++k) {
    const ListState state = StateOf(board, k);
    counts.old_lists += state == ListState::kOld ? 1 : 0;
    counts.new_lists += state == ListState::kNew ? 1 : 0;
    counts.mixed_after_end += state == ListState::kMixed ? 1 : 0;
    if (!board.linked()) {
      EXPECT_NE(state, ListState::kMixed) << "list " << k;
    }
    left += static_cast<int>(OthersIn(board.Folder(k)).size());
  }
  counts.files_left_by_ends += left;
  counts.ends_mid_write += ended && left > 0 ? 1 : 0;
}

// A normal run after the end must leave every list sorted, one file (with its two names when
// linked), and nothing else in any folder or in the state folder.
void CheckTheNextRun(const LargeBoard& board, EndCounts& counts) {
  ProgramRun next(board.path(), board.RowsFile("next"));
  const DWORD status = next.Wait();
  EXPECT_EQ(status, 0u);
  if (status != 0) {
    for (const std::string& row : RowsOf(board.RowsFile("next"))) std::cerr << row << "\n";
  }
  for (int k = 0; k < LargeBoard::kLists; ++k) {
    const bool sorted = StateOf(board, k) == ListState::kNew;
    EXPECT_TRUE(sorted) << "after the next run, list " << k;
    counts.mixed_after_run += sorted ? 0 : 1;
    const std::vector<std::string> others = OthersIn(board.Folder(k));
    EXPECT_TRUE(others.empty()) << "after the next run, in folder " << k << ": " << others.front();
    counts.files_left_after_run += static_cast<int>(others.size());
    if (board.linked()) {
      EXPECT_EQ(board.LinksOf(k), 2u) << "list " << k;
    }
  }
  const std::vector<std::string> in_state = board.InStateFolder();
  EXPECT_TRUE(in_state.empty()) << "after the next run, in the state folder: " << in_state.front();
  counts.files_left_after_run += static_cast<int>(in_state.size());
}

// The timing and the counts to the test's output and its properties, named after `name`.
void Report(const std::string& name, const Timing& timing, const EndCounts& counts) {
  std::cout << "[ measured ] " << name << ": a run of " << LargeBoard::kLists << " lists of "
            << kListBytes / 1'000'000 << " MB took "
            << std::chrono::duration_cast<std::chrono::milliseconds>(timing.run).count()
            << " ms, the longest write "
            << std::chrono::duration_cast<std::chrono::microseconds>(timing.longest_write).count()
            << " us\n"
            << "[ measured ] " << name << ": " << counts.ends << " forced ends ("
            << counts.ends_mid_write << " of them while a list was being written); right after "
            << "them " << counts.old_lists << " lists old, " << counts.new_lists << " new, "
            << counts.mixed_after_end << " mixed, and " << counts.files_left_by_ends
            << " files of the program's left; after the next run " << counts.mixed_after_run
            << " lists not sorted and " << counts.files_left_after_run << " files left\n";
  ::testing::Test::RecordProperty(name + "_ends", counts.ends);
  ::testing::Test::RecordProperty(name + "_ends_mid_write", counts.ends_mid_write);
  ::testing::Test::RecordProperty(name + "_mixed_after_end", counts.mixed_after_end);
  ::testing::Test::RecordProperty(name + "_files_left_by_ends", counts.files_left_by_ends);
  ::testing::Test::RecordProperty(name + "_mixed_after_run", counts.mixed_after_run);
  ::testing::Test::RecordProperty(name + "_files_left_after_run", counts.files_left_after_run);
}

// Ends runs on `board` at the planned moments, topped up with ends early in a list's write until
// there are at least `wanted` of them and `wanted_mid` came while a list was being written (a
// file of the program's was left behind); after each, a normal run must put everything right.
// `name` names the counts in the test's output.
void EndAcrossTheWrite(const LargeBoard& board, const std::string& name, int wanted,
                       int wanted_mid) {
  const Timing timing = TimeFullRun(board);
  if (::testing::Test::HasFailure()) return;
  board.Restore();

  const std::vector<Shot> planned =
      ShotsAcrossTheWrite(timing.run, timing.longest_write, LargeBoard::kLists, 10, 12);
  EndCounts counts;
  FireShots(
      planned, [&] { return counts.ends < wanted || counts.ends_mid_write < wanted_mid; }, 200,
      // Ends early in a list's write: a busy machine may let planned ones miss.
      [&](int k) {
        const int n = k + static_cast<int>(planned.size());
        return Shot{n % LargeBoard::kLists, timing.longest_write * (n % 7) / 8};
      },
      [&](const Shot& shot) {
        CountWhatTheEndLeft(board, RunAndEnd(board, shot), counts);
        CheckTheNextRun(board, counts);
        board.Restore();
      });
  if (::testing::Test::HasFatalFailure()) return;

  Report(name, timing, counts);
  EXPECT_GE(counts.ends, wanted);
  // Without ends in the middle of a write, the test missed what it is about.
  EXPECT_GE(counts.ends_mid_write, wanted_mid);
  EXPECT_GT(counts.old_lists, 0);
  EXPECT_GT(counts.new_lists, 0);
}

TEST(EndedWhileWriting, ByRenameEveryListIsWholeAndTheNextRunSweepsWhatWasLeft) {
  // The new file has its name while it is written: a forced end leaves it, for the next run to
  // sweep.
  const LargeBoard board(kListBytes, false);
  EndAcrossTheWrite(board, "rename", 50, 15);
}

TEST(EndedWhileWriting, InPlaceAHardLinkedListIsPutRightByTheNextRun) {
  // A list with a second name is rewritten in place under a rollback journal: a forced end may
  // leave it mixed, a journal whole or torn beside it, until the next run settles or sweeps it.
  const LargeBoard board(kListBytes, true);
  EndAcrossTheWrite(board, "in_place", 50, 15);
}

}  // namespace
}  // namespace kestrane::e2e
