// kestrane.exe and the user's state folder: a journal a forced end left torn there is swept by
// the next run whatever lists its control file names, and a check sweeps nothing.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/windows_support.h"
#include "testing/dos_text.h"
#include "testing/scratch_board.h"

namespace kestrane::e2e {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A torn journal in the state folder, of a list the control file does not name, and a whole
// one under its own name, which only a pass over its list may settle.
constexpr const char* kTorn = "0123456789abcdef.journal.kestrane-4711-3.tmp";
constexpr const char* kWhole = "fedcba9876543210.journal";

// A board of one unsorted list, its state folder (LOCALAPPDATA of its runs) apart from it.
class StateFolderBoard {
 public:
  StateFolderBoard() {
    testing::WriteFile(board_ / "GRENDLIS.CTL", "AREA area\r\n");
    testing::WriteFile(board_ / "AREA\\FILES.BBS", testing::DosText({"ZIP.EXE z", "ARC.EXE a"}));
    testing::WriteFile(Journals() / kTorn, "half a journal");
    testing::WriteFile(Journals() / kWhole, "a journal of a list no run visits");
    const DWORD size = GetEnvironmentVariableW(L"LOCALAPPDATA", previous_.data(),
                                               static_cast<DWORD>(previous_.size()));
    previous_.resize(size < previous_.size() ? size : 0);
    EXPECT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", (state_ / "LOCAL").c_str()));
  }
  ~StateFolderBoard() {
    SetEnvironmentVariableW(L"LOCALAPPDATA", previous_.empty() ? nullptr : previous_.c_str());
  }
  StateFolderBoard(const StateFolderBoard&) = delete;
  StateFolderBoard& operator=(const StateFolderBoard&) = delete;

  const fs::path& path() const { return board_.path(); }
  fs::path Journals() const { return state_ / "LOCAL\\Kestrane"; }
  fs::path Rows() const { return state_ / "rows"; }

 private:
  testing::ScratchBoard board_;
  testing::ScratchBoard state_;
  std::wstring previous_ = std::wstring(32768, L'\0');
};

TEST(StateFolder, ARunSweepsATornJournalOfAnyListAndACheckSweepsNothing) {
  const StateFolderBoard board;
  {
    ProgramRun check(board.path(), board.Rows(), L"-c");
    // The list would change.
    EXPECT_EQ(check.Wait(), 3u);
  }
  EXPECT_EQ(testing::NamesIn(board.Journals()), (Names{kTorn, kWhole}));
  {
    ProgramRun run(board.path(), board.Rows());
    EXPECT_EQ(run.Wait(), 0u);
  }
  EXPECT_EQ(testing::NamesIn(board.Journals()), Names{kWhole});
  EXPECT_EQ(testing::ReadFile(board.path() / "AREA\\FILES.BBS"),
            testing::DosText({"ARC.EXE a", "ZIP.EXE z"}));
}

}  // namespace
}  // namespace kestrane::e2e
