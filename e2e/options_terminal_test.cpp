// The options of a nightly job on a pseudo-terminal that the test makes: a quiet run sends no
// control sequence and still takes keys, and the reasons of -v wait until the terminal has been
// given back.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/support.h"
#include "testing/posix_pty.h"

namespace kestrane::e2e {
namespace {

using testing::TestPty;

struct PtyEnding {
  int wait_status = 0;
  std::string output;  // standard output and standard error, both the terminal
  bool timed_out = false;
};

// Runs the program in `board` with `arguments` on a new pseudo-terminal as its controlling
// terminal and its standard input, output and error; `typed_ahead` is queued on the terminal
// before the program starts, with echo off so that the queue stays unseen.
PtyEnding RunOnTerminal(const ScratchBoard& board, const std::vector<std::string>& arguments,
                        const std::string& typed_ahead = "") {
  TestPty pty;
  termios modes = pty.Modes();
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  EXPECT_EQ(tcsetattr(pty.slave(), TCSANOW, &modes), 0);
  if (!typed_ahead.empty()) {
    EXPECT_EQ(write(pty.master(), typed_ahead.data(), typed_ahead.size()),
              static_cast<ssize_t>(typed_ahead.size()));
  }
  std::vector<std::string> words = {ProgramPath()};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const std::string folder = board.path().string();
  const std::string slave = pty.slave_name();

  PtyEnding ending;
  const pid_t child = fork();
  if (child == 0) {
    setsid();
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::signal(signal, SIG_DFL);
    const int terminal = open(slave.c_str(), O_RDWR);
    if (terminal < 0) _exit(120);
    ioctl(terminal, TIOCSCTTY, 0);
    dup2(terminal, 0);
    dup2(terminal, 1);
    dup2(terminal, 2);
    if (chdir(folder.c_str()) != 0) _exit(121);
    setenv("TERM", "xterm-256color", 1);
    unsetenv("NO_COLOR");
    execv(argv[0], argv.data());
    _exit(122);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  const auto read_some = [&](int wait_ms) {
    pollfd entry{pty.master(), POLLIN, 0};
    if (poll(&entry, 1, wait_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t count = read(pty.master(), buffer, sizeof buffer);
    if (count <= 0) return false;
    ending.output.append(buffer, static_cast<std::size_t>(count));
    return true;
  };
  for (;;) {
    read_some(10);
    if (waitpid(child, &ending.wait_status, WNOHANG) == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &ending.wait_status, 0);
      ending.timed_out = true;
      break;
    }
  }
  while (read_some(50)) {
  }
  return ending;
}

bool EndedWith(const PtyEnding& ending, int status) {
  return !ending.timed_out && WIFEXITED(ending.wait_status) &&
         WEXITSTATUS(ending.wait_status) == status;
}

void LayOutBoard(const ScratchBoard& board) {
  WriteFile(board / "GRENDLIS.CTL", DosText({"AREA", "GONE"}));
  WriteFile(board / "AREA/FILES.BBS", DosText({"B", "A"}));
}

// A quiet run sends no control sequence, and still takes keys.
TEST(OptionsOnATerminal, AQuietRunPrintsOnlyPlainRowsAndStillTakesKeys) {
  struct Case {
    const char* name;
    std::string keys;
    int status;
    std::string output;
    std::string list;  // AREA's list afterwards
  };
  const std::vector<Case> cases = {
      {"no key", "", 2, "Cant open gone\\files.bbs to read\r\n", DosText({"A", "B"})},
      {"Escape", "\x1b", 0, "area\\files.bbs All Aborted\r\n", DosText({"B", "A"})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchBoard board;
    LayOutBoard(board);
    const PtyEnding ending = RunOnTerminal(board, {"-q"}, c.keys);
    EXPECT_TRUE(EndedWith(ending, c.status)) << ending.output;
    EXPECT_EQ(ending.output, c.output);
    EXPECT_EQ(ReadFile(board / "AREA/FILES.BBS"), c.list);
  }
}

TEST(OptionsOnATerminal, ReasonsComeAfterTheTerminalIsGivenBack) {
  ScratchBoard board;
  LayOutBoard(board);
  const PtyEnding ending = RunOnTerminal(board, {"-v"});
  EXPECT_TRUE(EndedWith(ending, 2)) << ending.output;
  const std::string reason = "kestrane: GONE/FILES.BBS: No such file or directory\r\n";
  const std::size_t at = ending.output.find(reason);
  ASSERT_NE(at, std::string::npos) << ending.output;
  // The cursor shown again and the attributes reset: the end of the screen's giving back.
  const std::size_t given_back = ending.output.rfind("\x1b[?25h");
  ASSERT_NE(given_back, std::string::npos) << ending.output;
  EXPECT_LT(given_back, at);
  EXPECT_TRUE(ending.output.ends_with(reason)) << ending.output;
}

}  // namespace
}  // namespace kestrane::e2e
