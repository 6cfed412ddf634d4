#pragma once

// Helpers for tests that run the built kestrane.exe as a sysop would on Windows (or under wine):
// the program started in a board folder with its rows going to a file, ended from outside, and
// boards of large lists whose old and sorted contents are known.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "host/windows_handle.h"
#include "testing/scratch_board.h"

namespace kestrane::e2e {

/// The exit code a test gives a run it ends from outside (TerminateProcess), which the program
/// itself never gives.
inline constexpr DWORD kTerminated = 0x4B11;

/// One run of kestrane.exe in the board folder `board`, its standard input the NUL device and
/// its rows going to the file `rows`. The environment is the test's own.
class ProgramRun {
 public:
  /// Starts the run with the command tail `tail`; fails the test (and holds no process) when it
  /// cannot.
  ProgramRun(const std::filesystem::path& board, const std::filesystem::path& rows,
             const std::wstring& tail = {});
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  /// Ends the run from outside if it is still going, and waits for it.
  ~ProgramRun();

  /// True once the run is over.
  bool Ended() const;

  /// Ends the run at once from outside (TerminateProcess, with kTerminated), as a forced end
  /// does; no code of the program runs after it.
  void Terminate();

  /// Waits for the run's end; its exit code (kTerminated when it was ended from outside).
  DWORD Wait();

 private:
  UniqueHandle process_;
};

/// The lines of the rows file `rows`, without their CR LF.
std::vector<std::string> RowsOf(const std::filesystem::path& rows);

/// The names in the folder `folder` other than FILES.BBS: what the program left there.
std::vector<std::string> OthersIn(const std::filesystem::path& folder);

/// Waits until `moment` without sleeping, for moments finer than the system's sleep.
void SpinUntil(std::chrono::steady_clock::time_point moment);

/// A board of four large lists, their old contents and their known sorted ones, with a state
/// folder of its own for journals (LOCALAPPDATA of the runs started while it lives). To be
/// rewritten in place, each list gets a second name (a hard link) in a folder of its own, and
/// its lines end in a lone CR, so that the sorted list, with CR LF, is longer than the old one.
class LargeBoard {
 public:
  /// How many lists the board holds.
  static constexpr int kLists = 4;

  /// Makes the board of lists of about `bytes` each; `linked` gives each a second name.
  LargeBoard(std::size_t bytes, bool linked);
  /// Gives LOCALAPPDATA back its old value; the scratch folder goes with the board.
  ~LargeBoard();
  LargeBoard(const LargeBoard&) = delete;
  LargeBoard& operator=(const LargeBoard&) = delete;

  /// True when each list has a second name.
  bool linked() const { return linked_; }
  /// The board's folder.
  const std::filesystem::path& path() const { return scratch_.path(); }
  /// The folder of the list `k` (0 to kLists - 1).
  std::filesystem::path Folder(int k) const;
  /// The list `k`, FILES.BBS in its folder.
  std::filesystem::path List(int k) const;
  /// The contents the list `k` was made with.
  const std::string& Old(int k) const { return old_[k]; }
  /// The sorted contents of the list `k`, with CR LF line ends, as a run writes them.
  const std::string& New(int k) const { return new_[k]; }
  /// The files left in the state folder's journal folder.
  std::vector<std::string> InStateFolder() const;
  /// How many names the list `k` has.
  DWORD LinksOf(int k) const;
  /// A file for the rows of a run, outside the board, named `name`.
  std::filesystem::path RowsFile(const std::string& name) const;

  /// Puts the old contents back through the same file where they changed (a hard link stays
  /// one), and removes anything else from the area folders and the state folder.
  void Restore() const;

 private:
  bool linked_;
  testing::ScratchBoard scratch_;
  testing::ScratchBoard outside_;
  std::vector<std::string> old_;
  std::vector<std::string> new_;
  std::wstring previous_state_;
};

}  // namespace kestrane::e2e
