#pragma once

// Helpers for tests that run the built program as a sysop would: the program started in a board
// folder with its screen read through a pipe, how the run ended, and what the safe write left.

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/dos_text.h"
#include "testing/immutable.h"
#include "testing/list_model.h"
#include "testing/posix_process.h"
#include "testing/scratch_board.h"

namespace kestrane::e2e {

// The shared test helpers the end-to-end tests use.
using testing::ChildReport;
using testing::DosText;
#ifdef __linux__
using testing::EnterPrivateMountNamespace;
#endif
using testing::ExpectedList;
using testing::FileAttribute;
using testing::Immutable;
using testing::InChild;
using testing::NamesIn;
using testing::OrdersBefore;
using testing::ReadFile;
using testing::Require;
using testing::RunningAsRoot;
using testing::ScratchBoard;
using testing::SetAttribute;
using testing::ShuffledLines;
using testing::Sorted;
using testing::WriteFile;

/// The path of the built program under test.
const char* ProgramPath();

/// How many temporary files of the safe write (`.FILES.BBS.kestrane-*`) the folder holds.
int TemporaryFilesIn(const std::filesystem::path& folder);

/// Removes the safe write's temporary files from the folder; gives how many there were.
int RemoveTemporaryFiles(const std::filesystem::path& folder);

/// How to start the program.
struct Launch {
  /// A start in the board folder `board`, with `arguments` after the program's name.
  Launch(std::filesystem::path board = {}, std::vector<std::string> arguments = {})
      : board(std::move(board)), arguments(std::move(arguments)) {}

  /// The working folder, holding GRENDLIS.CTL.
  std::filesystem::path board;
  /// The words of the command line after the program's name.
  std::vector<std::string> arguments;
  /// A file-size limit (RLIMIT_FSIZE) for the program, in bytes.
  std::optional<rlim_t> file_size_limit;
  /// Asks to be traced (ptrace) before the program starts; the tracer then drives it.
  bool traced = false;
  /// Runs the program as the user and group nobody when the test runs as the superuser, so
  /// that permission bits count.
  bool as_nobody = false;
  /// Keeps standard error apart from the screen, in Ending::errors.
  bool errors_apart = false;
  /// A program to start the run through, with its own arguments (such as setpriv and the
  /// user to become), its path first; the program under test and its arguments follow them.
  std::vector<std::string> wrapper;
  /// When not -1, the open descriptor (a log file, a pipe of the test's) that standard output
  /// goes to instead of the run's own pipe, and standard error too unless kept apart;
  /// Ending::screen then stays empty.
  int screen_fd = -1;
  /// The folder the run takes as $XDG_STATE_HOME, under which journals go that cannot sit
  /// beside their lists; empty: the environment's own.
  std::filesystem::path state_home;
};

/// How a run ended and what it showed.
struct Ending {
  /// The status as waitpid() gives it.
  int wait_status = 0;
  /// Standard output, and standard error unless it was kept apart, as written.
  std::string screen;
  /// The run's peak resident memory, in KiB.
  long peak_memory_kib = 0;
  /// Standard error as written, when it was kept apart.
  std::string errors = {};

  /// The exit status, or -1 when a signal ended the run.
  int status() const;
  /// The signal that ended the run, or 0 when it exited.
  int signal() const;
  /// The screen's rows: the output split at its line ends.
  std::vector<std::string> Rows() const;
  /// How the run ended and the whole screen, for failure messages.
  std::string Describe() const;
};

/// A run of the program with standard input on the null device and standard output and error
/// on one pipe; killed and reaped if it is still running when the object goes.
class ProgramRun {
 public:
  /// Starts the program (fork and exec); throws when it cannot be started.
  explicit ProgramRun(const Launch& launch);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  /// The run's process.
  pid_t pid() const { return pid_; }

  /// Sends `signal` to the run, unless it has already been reaped.
  void Signal(int signal) const;

  /// True when the run has ended, reaping it; never waits.
  bool Ended();

  /// Records an end seen by someone else who reaped the run (a tracer).
  void NoteEnded(int wait_status, const struct rusage& usage);

  /// Waits for the end, reading the screen meanwhile; gives the ending.
  Ending Wait();

 private:
  void ReadScreen();

  pid_t pid_ = -1;
  int screen_fd_ = -1;
  int errors_fd_ = -1;  // an unnamed file that standard error goes to, when kept apart
  bool reaped_ = false;
  Ending ending_;
};

/// Runs the program to its end.
Ending RunProgram(const Launch& launch);

/// The path of the program `name` on the PATH; nothing when it is not installed.
std::optional<std::string> ToolPath(std::string_view name);

/// Fills the file system that holds `folder` with a file FILLER in it, then gives back all
/// but `free_bytes` of it, so that about that much room is left; throws when it cannot.
void FillDiskLeaving(const std::filesystem::path& folder, off_t free_bytes);

#ifdef __linux__
/// Runs `body` in a child of its own (InChild, filling `report`), in a mount namespace of its
/// own with a tmpfs mounted on the folder `disk` (made first) with the mount options
/// `options` (such as "size=4m"); the tmpfs goes with the child. Needs the superuser.
int InChildOnTmpfs(const std::filesystem::path& disk, const std::string& options,
                   const std::function<void(ChildReport&)>& body, ChildReport& report);
#endif

/// A Launch::wrapper that runs the program with its /proc/self/fd hidden (an empty folder
/// mounted over it, in a mount namespace of its own; this needs the superuser), as where /proc
/// is not mounted; nothing when unshare is not installed.
std::optional<std::vector<std::string>> WithoutProcFd();

}  // namespace kestrane::e2e
