// Two kestrane.exe runs started at once on one board of large lists, many times: each run locks
// the list it sorts, so the other skips it as busy; neither may remove the other's new file or
// settle the other's journal, and every list must end sorted by one of them, whole.

#include <gtest/gtest.h>
#include <windows.h>

#include <iostream>
#include <string>
#include <vector>

#include "e2e/windows_support.h"
#include "testing/scratch_board.h"

namespace kestrane::e2e {
namespace {

constexpr std::size_t kListBytes = 5'000'000;

// What one run says it did with each list.
struct RunReport {
  DWORD status = 0;
  std::vector<std::string> rows;
  std::vector<bool> written = std::vector<bool>(LargeBoard::kLists, false);
  std::vector<bool> busy = std::vector<bool>(LargeBoard::kLists, false);
};

RunReport ReportOf(DWORD status, const std::filesystem::path& rows) {
  RunReport report;
  report.status = status;
  report.rows = RowsOf(rows);
  for (const std::string& row : report.rows) {
    for (int k = 0; k < LargeBoard::kLists; ++k) {
      const std::string shown = "area" + std::to_string(k) + "\\files.bbs";
      if (row.find(shown) == std::string::npos) continue;
      if (row.ends_with(" Writing Done")) report.written[k] = true;
      if (row == "Cant open " + shown + " to read") report.busy[k] = true;
    }
  }
  return report;
}

// The run's status says what it did: 0 when it wrote every list, 2 when it skipped one as busy.
void ExpectStatusTellsWhich(const RunReport& report, const char* which) {
  int written = 0;
  int busy = 0;
  for (int k = 0; k < LargeBoard::kLists; ++k) {
    EXPECT_NE(report.written[k], report.busy[k]) << which << " run, list " << k;
    written += report.written[k] ? 1 : 0;
    busy += report.busy[k] ? 1 : 0;
  }
  EXPECT_EQ(written + busy, LargeBoard::kLists) << which << " run";
  EXPECT_EQ(report.status, busy > 0 ? 2u : 0u) << which << " run";
  if (::testing::Test::HasFailure()) {
    for (const std::string& row : report.rows) std::cerr << which << " run: " << row << "\n";
  }
}

void TwoRunsAtOnce(const LargeBoard& board, const char* name) {
  int rounds = 0;
  int rounds_with_busy_lists = 0;
  int busy_lists = 0;
  for (; rounds < 30 || (rounds_with_busy_lists < 6 && rounds < 60); ++rounds) {
    SCOPED_TRACE("round " + std::to_string(rounds));
    DWORD first_status = 0;
    DWORD second_status = 0;
    {
      ProgramRun first(board.path(), board.RowsFile("first"), L"-v");
      ProgramRun second(board.path(), board.RowsFile("second"), L"-v");
      first_status = first.Wait();
      second_status = second.Wait();
    }
    const RunReport first = ReportOf(first_status, board.RowsFile("first"));
    const RunReport second = ReportOf(second_status, board.RowsFile("second"));
    ExpectStatusTellsWhich(first, "the first");
    ExpectStatusTellsWhich(second, "the second");
    int busy = 0;
    for (int k = 0; k < LargeBoard::kLists; ++k) {
      busy += (first.busy[k] ? 1 : 0) + (second.busy[k] ? 1 : 0);
      // A list one run skipped was being sorted by the other, so each ends sorted, whole.
      EXPECT_TRUE(first.written[k] || second.written[k]) << "list " << k << " was skipped twice";
      EXPECT_EQ(testing::ReadFile(board.List(k)), board.New(k)) << "list " << k;
      EXPECT_EQ(OthersIn(board.Folder(k)), std::vector<std::string>{}) << "folder " << k;
      if (board.linked()) {
        EXPECT_EQ(board.LinksOf(k), 2u) << "list " << k;
      }
    }
    EXPECT_EQ(board.InStateFolder(), std::vector<std::string>{});
    busy_lists += busy;
    rounds_with_busy_lists += busy > 0 ? 1 : 0;
    board.Restore();
    if (::testing::Test::HasFailure()) break;
  }
  std::cout << "[ measured ] " << name << ": " << rounds << " rounds of two runs at once, "
            << rounds_with_busy_lists << " of them with a list one run met busy ("
            << busy_lists << " lists skipped as busy in all)\n";
  ::testing::Test::RecordProperty(std::string(name) + "_rounds", rounds);
  ::testing::Test::RecordProperty(std::string(name) + "_busy_lists", busy_lists);
  // Runs that never met each other would not have shown the locks at work.
  EXPECT_GE(rounds_with_busy_lists, 6);
}

TEST(TwoRunsAtOnce, ByRenameEachListIsSortedByOneOfThemAndNothingIsLeft) {
  const LargeBoard board(kListBytes, false);
  TwoRunsAtOnce(board, "two_runs_rename");
}

TEST(TwoRunsAtOnce, InPlaceNeitherSettlesTheOthersJournal) {
  const LargeBoard board(kListBytes, true);
  TwoRunsAtOnce(board, "two_runs_in_place");
}

}  // namespace
}  // namespace kestrane::e2e
