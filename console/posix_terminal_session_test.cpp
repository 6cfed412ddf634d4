#include "console/posix_terminal_session.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "console/terminal_sequences.h"
#include "testing/posix_pty.h"

namespace kestrane {
namespace {

using testing::DescribeModes;
using testing::SameModes;
using testing::TestPty;

TEST(TerminalSessionTest, SetsRawModeAndRestoresTheModesFound) {
  TestPty pty;
  const termios before = pty.Modes();
  {
    TerminalSession session(pty.slave(), -1);
    EXPECT_TRUE(session.raw());
    const termios raw = pty.Modes();
    EXPECT_EQ(raw.c_lflag & (ECHO | ICANON | ISIG | IEXTEN), 0u);
    EXPECT_EQ(raw.c_iflag & (ICRNL | INLCR | IGNCR | IXON | ISTRIP | BRKINT), 0u);
    EXPECT_EQ(raw.c_cc[VMIN], 0);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
    EXPECT_EQ(raw.c_oflag, before.c_oflag) << "output processing is left alone";
  }
  const termios after = pty.Modes();
  EXPECT_TRUE(SameModes(before, after))
      << "before " << DescribeModes(before) << "\nafter  " << DescribeModes(after);
}

TEST(TerminalSessionTest, AnInputThatIsNoTerminalGetsNoRawMode) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    TerminalSession session(ends[0], -1);
    EXPECT_FALSE(session.raw());
  }
  TerminalSession none(-1, -1);
  EXPECT_FALSE(none.raw());
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(TerminalSessionTest, OnlyOneSessionAtATime) {
  TerminalSession first(-1, -1);
  EXPECT_THROW(TerminalSession(-1, -1), std::logic_error);
}

TEST(TerminalSessionTest, SignalHandlersAreThoseFoundAfterwardsAndIgnoredSignalsStayIgnored) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  struct sigaction saved_hup {};
  ASSERT_EQ(::sigaction(SIGHUP, &ignore, &saved_hup), 0);
  struct sigaction term_before {};
  ::sigaction(SIGTERM, nullptr, &term_before);
  {
    TestPty pty;
    TerminalSession session(pty.slave(), -1);
    struct sigaction during {};
    ::sigaction(SIGHUP, nullptr, &during);
    EXPECT_EQ(during.sa_handler, SIG_IGN);
    ::sigaction(SIGTERM, nullptr, &during);
    EXPECT_NE(during.sa_handler, term_before.sa_handler);
  }
  struct sigaction after {};
  ::sigaction(SIGHUP, nullptr, &after);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
  ::sigaction(SIGTERM, nullptr, &after);
  EXPECT_EQ(after.sa_handler, term_before.sa_handler);
  ::sigaction(SIGHUP, &saved_hup, nullptr);
}

// How a child holding a session ends.
struct EndCase {
  std::string_view name;
  std::function<void()> end;
  int signal;       // the signal it must end by, or 0
  int exit_status;  // else the status it must exit with
  int ignored = 0;  // a signal the child inherits as ignored, or 0
};

// Runs `end_case` in a child that holds a session on the pty's slave, with the screen written
// to a pipe; checks that the modes come back and the screen is given back.
void RunChildEnding(const EndCase& end_case) {
  SCOPED_TRACE(end_case.name);
  TestPty pty;
  const termios before = pty.Modes();
  int screen[2];
  ASSERT_EQ(::pipe(screen), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A crash must not leave a core file behind.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    ::close(screen[0]);
    // A test started in the background of a shell inherits SIGINT and SIGQUIT ignored.
    for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::signal(signal, SIG_DFL);
    if (end_case.ignored != 0) ::signal(end_case.ignored, SIG_IGN);
    TerminalSession session(pty.slave(), screen[1]);
    if (!session.raw()) ::_exit(90);
    end_case.end();
    ::_exit(91);  // the end did not end the child
  }
  ::close(screen[1]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  std::string shown;
  char buffer[256];
  for (ssize_t count; (count = ::read(screen[0], buffer, sizeof buffer)) > 0;) {
    shown.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(screen[0]);

  if (end_case.signal != 0) {
    ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
    EXPECT_EQ(WTERMSIG(status), end_case.signal);
  } else {
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), end_case.exit_status);
  }
  EXPECT_EQ(shown, kGiveTerminalBack);
  const termios after = pty.Modes();
  EXPECT_TRUE(SameModes(before, after))
      << "before " << DescribeModes(before) << "\nafter  " << DescribeModes(after);
}

TEST(TerminalSessionTest, AnEndingSignalGivesTheTerminalBackAndEndsTheProcessByIt) {
  const EndCase cases[] = {
      {"SIGTERM", [] { ::kill(::getpid(), SIGTERM); }, SIGTERM, 0},
      {"SIGHUP", [] { ::kill(::getpid(), SIGHUP); }, SIGHUP, 0},
      {"SIGINT", [] { ::kill(::getpid(), SIGINT); }, SIGINT, 0},
      {"SIGQUIT", [] { ::kill(::getpid(), SIGQUIT); }, SIGQUIT, 0},
      {"abort()", [] { std::abort(); }, SIGABRT, 0},
      {"exit()", [] { std::exit(7); }, 0, 7},
  };
  for (const EndCase& c : cases) RunChildEnding(c);
}

TEST(TerminalSessionTest, AnEndingSignalInheritedAsIgnoredStaysIgnored) {
  // As under nohup: the signal does not end the child, which goes on to its own exit.
  const EndCase cases[] = {
      {"SIGHUP",
       [] {
         ::kill(::getpid(), SIGHUP);
         std::exit(7);
       },
       0, 7, SIGHUP},
      {"SIGINT",
       [] {
         ::kill(::getpid(), SIGINT);
         std::exit(7);
       },
       0, 7, SIGINT},
  };
  for (const EndCase& c : cases) RunChildEnding(c);
}

TEST(TerminalSessionTest, ARealCrashGivesTheTerminalBack) {
  TestPty pty;
  const termios before = pty.Modes();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // A sanitizer's report of the fault is expected; it would only clutter the test's log.
    const int null_device = ::open("/dev/null", O_WRONLY);
    if (null_device >= 0) ::dup2(null_device, 2);
    TerminalSession session(pty.slave(), -1);
    // A page that may not be touched: writing to it faults for certain.
    void* page = ::mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) ::_exit(92);
    *static_cast<volatile int*>(page) = 1;
    ::_exit(91);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A sanitizer reports the fault and exits with a failure status instead.
  EXPECT_TRUE(WIFSIGNALED(status) ||
              (WIFEXITED(status) && WEXITSTATUS(status) != 0 && WEXITSTATUS(status) < 90))
      << "status " << status;
  if (WIFSIGNALED(status)) {
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
  }
  EXPECT_TRUE(SameModes(before, pty.Modes()));
}

}  // namespace
}  // namespace kestrane
