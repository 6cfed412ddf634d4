/*
 * Starts a program in a forked child, set up as a Launch asks, then gathers what it wrote and how
 * it ended. The ProgramRun constructor forks and keeps the read end of the screen pipe; Wait
 * drains that pipe, reaps the child and returns the Ending, unless Ended or a tracer's NoteEnded
 * has recorded the end earlier. Once reaped_ is set, the class no longer signals or waits for the
 * process number, which the system may reuse. The free functions prepare disks and wrappers for
 * such runs and count or remove leftover temporary files.
 */
#include "e2e/support.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef __linux__
#include <sys/mount.h>
#include <sys/ptrace.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "host/posix_unique_fd.h"

namespace kestrane::e2e {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTemporaryPrefix = ".FILES.BBS.kestrane-";

// Reads errno itself, so any cleanup between the failed call and this one has to preserve it, as
// close_all does.
[[noreturn]] void ThrowErrno(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

bool IsTemporaryFile(const fs::directory_entry& entry) {
  return entry.path().filename().string().starts_with(kTemporaryPrefix);
}

}  // namespace

const char* ProgramPath() { return KESTRANE_PROGRAM; }

int TemporaryFilesIn(const fs::path& folder) {
  return static_cast<int>(
      std::count_if(fs::directory_iterator(folder), fs::directory_iterator(), IsTemporaryFile));
}

int RemoveTemporaryFiles(const fs::path& folder) {
  int removed = 0;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (IsTemporaryFile(entry)) removed += fs::remove(entry.path()) ? 1 : 0;
  }
  return removed;
}

int Ending::status() const { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

int Ending::signal() const { return WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0; }

// An empty screen gives no rows, and a final line end adds no empty row: "a\n\nb\n" gives "a", ""
// and "b". Text after the last line end still counts as a row.
std::vector<std::string> Ending::Rows() const {
  std::vector<std::string> rows;
  std::string_view rest = screen;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    rows.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return rows;
}

std::string Ending::Describe() const {
  std::ostringstream text;
  if (signal() != 0) {
    text << "ended by signal " << signal();
  } else {
    text << "ended with status " << status();
  }
  text << "; the screen:\n" << screen;
  return text.str();
}

ProgramRun::ProgramRun(const Launch& launch) {
  // Everything the child needs is made before the fork: after it, only calls that are safe
  // between fork and exec.
  std::vector<std::string> words = launch.wrapper;
  words.push_back(ProgramPath());
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  // These pointers lead into the strings of words, which must not grow or change from here to the
  // exec.
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string board = launch.board.string();

  int screen[2];
  if (pipe2(screen, O_CLOEXEC) != 0) ThrowErrno("pipe");
  const int null_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  // A constructor that throws gets no destructor call, so each failure path closes the descriptors
  // here.
  const auto close_all = [&] {
    const int error = errno;
    close(screen[0]);
    close(screen[1]);
    if (null_input >= 0) close(null_input);
    if (errors_fd_ >= 0) close(errors_fd_);
    errno = error;
  };
  if (null_input < 0) {
    close_all();
    ThrowErrno("open /dev/null");
  }
  if (launch.errors_apart) {
    std::string name = (fs::temp_directory_path() / "kestrane-e2e-errors-XXXXXX").string();
    errors_fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (errors_fd_ < 0) {
      close_all();
      ThrowErrno("mkostemp");
    }
    // With its name gone the file lives only through its descriptors, so nothing is left behind
    // even if the test dies.
    unlink(name.c_str());
  }
  const int errors_target = errors_fd_ >= 0 ? errors_fd_ : screen[1];
  // The user and group nobody have this number on Linux and the BSDs alike.
  constexpr uid_t kNobody = 65534;
  const bool drop_to_nobody = launch.as_nobody && geteuid() == 0;

  pid_ = fork();
  if (pid_ < 0) {
    close_all();
    ThrowErrno("fork");
  }
  if (pid_ == 0) {
    sigset_t none;
    // The signal mask survives fork and exec, so a signal blocked in the test runner would
    // otherwise stay blocked in the program.
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // A test runner started in the background inherits SIGINT and SIGQUIT ignored.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::signal(signal, SIG_DFL);
    const int screen_out = launch.screen_fd >= 0 ? launch.screen_fd : screen[1];
    // Unless errors are kept apart, standard error follows standard output, even to a screen_fd of
    // the caller's.
    const int errors_out = errors_target == screen[1] ? screen_out : errors_target;
    // The copies dup2 makes stay open across the exec, while the close-on-exec originals go. Setup
    // failures from here on show up as exit status 126 and a failed exec as 127, not as exceptions
    // in the parent.
    if (dup2(null_input, STDIN_FILENO) < 0 || dup2(screen_out, STDOUT_FILENO) < 0 ||
        dup2(errors_out, STDERR_FILENO) < 0 || chdir(board.c_str()) != 0) {
      _exit(126);
    }
    // The user is changed last, because setgroups and setgid need the privilege that setuid gives
    // up.
    if (drop_to_nobody &&
        (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)) {
      _exit(126);
    }
    if (!launch.state_home.empty() && setenv("XDG_STATE_HOME", launch.state_home.c_str(), 1) != 0) {
      _exit(126);
    }
    if (launch.file_size_limit) {
      const struct rlimit limit = {*launch.file_size_limit, *launch.file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
#ifdef __linux__
    // Asked for last, so that the exec is the first stop the tracer sees.
    if (launch.traced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
#endif
    execv(argv[0], argv.data());
    _exit(127);
  }
  // The parent must drop its write end, or ReadScreen would never see the end of the pipe.
  close(screen[1]);
  close(null_input);
  screen_fd_ = screen[0];
}

ProgramRun::~ProgramRun() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  if (screen_fd_ >= 0) close(screen_fd_);
  if (errors_fd_ >= 0) close(errors_fd_);
}

void ProgramRun::Signal(int signal) const {
  if (!reaped_) kill(pid_, signal);
}

// Does not read the screen: a run that fills its pipe blocks and never ends if the caller only
// polls this. A traced run must be released first, since wait4 would report a tracing stop as its
// end.
bool ProgramRun::Ended() {
  if (reaped_) return true;
  int status = 0;
  struct rusage usage {};
  const pid_t got = wait4(pid_, &status, WNOHANG, &usage);
  if (got == pid_) NoteEnded(status, usage);
  return reaped_;
}

void ProgramRun::NoteEnded(int wait_status, const struct rusage& usage) {
  reaped_ = true;
  ending_.wait_status = wait_status;
  // Linux gives ru_maxrss in KiB; macOS and the BSDs in bytes.
#ifdef __APPLE__
  ending_.peak_memory_kib = usage.ru_maxrss / 1024;
#else
  ending_.peak_memory_kib = usage.ru_maxrss;
#endif
}

void ProgramRun::ReadScreen() {
  char buffer[8192];
  for (;;) {
    const ssize_t got = read(screen_fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    ending_.screen.append(buffer, static_cast<std::size_t>(got));
  }
  close(screen_fd_);
  screen_fd_ = -1;
}

Ending ProgramRun::Wait() {
  // The pipe reaches its end when the run has ended: read first, so that a long screen cannot
  // hold the run in a full pipe.
  if (screen_fd_ >= 0) ReadScreen();
  while (!reaped_) {
    int status = 0;
    struct rusage usage {};
    const pid_t got = wait4(pid_, &status, 0, &usage);
    if (got == pid_) {
      NoteEnded(status, usage);
    } else if (got < 0 && errno != EINTR) {
      ThrowErrno("wait4");
    }
  }
  if (errors_fd_ >= 0) {
    char buffer[8192];
    ending_.errors.clear();
    // Reading by offset starts at the beginning wherever the child's writes left the shared file
    // position, and lets a second Wait give the same text.
    for (off_t at = 0;;) {
      const ssize_t got = pread(errors_fd_, buffer, sizeof buffer, at);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      ending_.errors.append(buffer, static_cast<std::size_t>(got));
      at += got;
    }
  }
  return ending_;
}

Ending RunProgram(const Launch& launch) { return ProgramRun(launch).Wait(); }

void FillDiskLeaving(const fs::path& folder, off_t free_bytes) {
  const UniqueFd filler(
      open((folder / "FILLER").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!filler.valid()) ThrowErrno("cannot make the filler");
  const std::string block(4096, 'f');
  off_t filled = 0;
  // Counts the bytes really written, as the last write before the disk is full may be short.
  for (ssize_t n; (n = write(filler.get(), block.data(), block.size())) > 0;) filled += n;
  if (errno != ENOSPC) ThrowErrno("the disk did not fill up");
  // With 1000000 bytes filled and 65536 to leave free, the file is cut to 934464. If less was
  // filled than is to be freed, the length is negative and the call fails.
  if (ftruncate(filler.get(), filled - free_bytes) != 0) ThrowErrno("give back");
}

std::optional<std::string> ToolPath(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    folders = colon == std::string_view::npos ? std::string_view{} : folders.substr(colon + 1);
    // An empty entry, as in "/a::/b", is skipped rather than taken as the current folder.
    if (folder.empty()) continue;
    std::string candidate = std::string(folder) + "/" + std::string(name);
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

#ifdef __linux__
int InChildOnTmpfs(const fs::path& disk, const std::string& options,
                   const std::function<void(ChildReport&)>& body, ChildReport& report) {
  fs::create_directories(disk);
  return InChild(
      [&](ChildReport& found) {
        // Has to come before the mount, which would otherwise appear outside the child too.
        EnterPrivateMountNamespace();
        Require(mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()), "mount a tmpfs");
        body(found);
      },
      report);
}
#endif

// The constructor appends the program and its arguments to these words, so the shell sees the
// program as $0 and the arguments as $@. Exec keeps the process number that $$ gave.
std::optional<std::vector<std::string>> WithoutProcFd() {
  const std::optional<std::string> unshare = ToolPath("unshare");
  if (!unshare) return std::nullopt;
  // Over the shell's own folder, which the program's becomes at the exec. The rest of /proc
  // stays, for the instrumented build's checks.
  return std::vector<std::string>{*unshare,
                                  "--mount",
                                  "--propagation",
                                  "private",
                                  "--",
                                  "sh",
                                  "-c",
                                  "mount -t tmpfs none /proc/$$/fd && exec \"$0\" \"$@\""};
}

}  // namespace kestrane::e2e
