#pragma once

// Helpers for tests that run the built program as a sysop would: a board in a scratch folder,
// the program started there with its screen read through a pipe, and how the run ended.

#include <sys/resource.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrane::e2e {

/// The path of the built program under test.
const char* ProgramPath();

/// A fresh folder, removed with all it holds when it goes (immutable flags cleared first).
class ScratchFolder {
 public:
  /// Makes the folder under the temporary directory.
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  /// The folder's absolute path.
  const std::filesystem::path& path() const { return path_; }

  /// The path of `relative` inside the folder.
  std::filesystem::path operator/(std::string_view relative) const { return path_ / relative; }

 private:
  std::filesystem::path path_;
};

/// Writes `bytes` as the whole contents of the file at `path`, making missing folders.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);

/// The whole contents of the file at `path`; throws when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

/// The names in the folder at `path`, hidden ones too, in byte order.
std::vector<std::string> NamesIn(const std::filesystem::path& path);

/// How many temporary files of the safe write (`.FILES.BBS.kestrane-*`) the folder holds.
int TemporaryFilesIn(const std::filesystem::path& folder);

/// Removes the safe write's temporary files from the folder; gives how many there were.
int RemoveTemporaryFiles(const std::filesystem::path& folder);

/// Lines joined with CR LF after each, as a DOS list holds them.
std::string DosText(const std::vector<std::string>& lines);

/// Sets (or clears) the immutable attribute of a file or folder, which stops the superuser
/// too; false, with errno, where the file system has no such attribute.
bool SetImmutable(const std::filesystem::path& path, bool immutable);

/// Keeps a file or folder immutable while it lives.
class Immutable {
 public:
  /// Sets the attribute; check `set()`.
  explicit Immutable(std::filesystem::path path);
  ~Immutable();
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

  /// True when the attribute was set.
  bool set() const { return set_; }
  /// Why it could not be set.
  const std::string& error() const { return error_; }

 private:
  std::filesystem::path path_;
  bool set_ = false;
  std::string error_;
};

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

/// A Launch::wrapper that runs the program with its /proc/self/fd hidden (an empty folder
/// mounted over it, in a mount namespace of its own; this needs the superuser), as where /proc
/// is not mounted; nothing when unshare is not installed.
std::optional<std::vector<std::string>> WithoutProcFd();

/// Whether the tests run as the superuser, as CI does.
bool RunningAsRoot();

}  // namespace kestrane::e2e
