// The built program on a pseudo-terminal that the test makes: keys typed during the banner's
// pause, the terminal's modes before and after every kind of end, and what it draws.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "testing/posix_pty.h"
#include "testing/scratch_board.h"
#include "testing/terminal_replay.h"

extern char** environ;

namespace kestrane {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;
using testing::DescribeModes;
using testing::SameModes;
using testing::TerminalReplay;
using testing::TestPty;
using testing::WriteFile;

constexpr const char* kProgram = KESTRANE_PROGRAM;

// The board: three areas, each list out of order.
constexpr std::string_view kControlFile =
    "AREA1 Utilities and games\r\nAREA2 Documents\r\nAREA3 Sounds\r\n";
struct Area {
  std::string_view name;
  std::string_view list;
  std::string_view sorted;
};
const Area kAreas[] = {
    {"AREA1", "ZIP.EXE x\r\nARC.EXE y\r\n-- Games\r\nTETRIS.ZIP z\r\nCHESS.ZIP w\r\n",
     "ARC.EXE y\r\nZIP.EXE x\r\n-- Games\r\nCHESS.ZIP w\r\nTETRIS.ZIP z\r\n"},
    {"AREA2", "READ.ME b\r\nGUIDE.TXT a\r\n", "GUIDE.TXT a\r\nREAD.ME b\r\n"},
    {"AREA3", "-- Tunes\r\nZAP.MOD z\r\nBEEP.MOD b\r\n", "-- Tunes\r\nBEEP.MOD b\r\nZAP.MOD z\r\n"},
};

// The board in a scratch folder: the three areas and, unless told not to, the control file.
class AreaBoard {
 public:
  explicit AreaBoard(bool with_control_file = true) {
    if (with_control_file) scratch_.Write("GRENDLIS.CTL", kControlFile);
    for (const Area& area : kAreas) scratch_.Write(ListOf(area), area.list);
  }

  const fs::path& root() const { return scratch_.path(); }
  std::string List(const Area& area) const { return scratch_.Read(ListOf(area)); }

 private:
  static std::string ListOf(const Area& area) { return std::string(area.name) + "/FILES.BBS"; }

  testing::ScratchBoard scratch_;
};

// What the test does while the program runs.
struct Plan {
  std::string keys = {};                // typed once the banner is up, while the program pauses
  int signal = 0;                       // then sent to the program, if not 0
  bool output_to_closed_pipe = false;   // standard output is a pipe whose reader is gone
  bool input_from_null_device = false;  // standard input is the null device
  std::vector<std::string> environment = {};  // added to the program's environment
  std::vector<std::string> arguments = {};    // the words after the program's name (a job's)
  std::string keys_when_shown = {};     // typed once a row of the screen holds `shown`
  std::string shown = {};
  bool one_processor = false;           // the program may run on one processor only
};

struct Outcome {
  int status = 0;
  std::string output;
  termios before{};
  std::optional<termios> during;  // read while the program paused
  termios after{};
  bool timed_out = false;
  steady_clock::duration from_banner_to_end{};
};

// The environment for the program: the test's own, with TERM set to an ANSI terminal and
// without NO_COLOR, then `extra`, whose settings replace those.
std::vector<std::string> ProgramEnvironment(const std::vector<std::string>& extra) {
  std::vector<std::string> settings = {"TERM=xterm-256color"};
  settings.insert(settings.end(), extra.begin(), extra.end());
  const auto replaced = [&settings](std::string_view entry) {
    const std::string_view name = entry.substr(0, entry.find('=') + 1);
    if (name == "NO_COLOR=") return true;
    for (const std::string& setting : settings) {
      if (setting.starts_with(name)) return true;
    }
    return false;
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!replaced(*entry)) environment.emplace_back(*entry);
  }
  for (const std::string& setting : settings) {
    const std::string_view name = std::string_view(setting).substr(0, setting.find('=') + 1);
    std::erase_if(environment, [name](const std::string& e) { return e.starts_with(name); });
    environment.push_back(setting);
  }
  return environment;
}

// The child's side: a new session on the pty's slave as its controlling terminal, then the
// program. Only calls that are safe after fork().
[[noreturn]] void StartProgram(const TestPty& pty, const fs::path& board, const Plan& plan,
                               int output_fd, char** environment) {
  ::setsid();
  // A test runner started in the background inherits SIGINT and SIGQUIT ignored.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) ::signal(signal, SIG_DFL);
  const int terminal = ::open(pty.slave_name().c_str(), O_RDWR);
  if (terminal < 0) ::_exit(120);
  ::ioctl(terminal, TIOCSCTTY, 0);
  const int input = plan.input_from_null_device ? ::open("/dev/null", O_RDONLY) : terminal;
  ::dup2(input, 0);
  ::dup2(output_fd >= 0 ? output_fd : terminal, 1);
  ::dup2(terminal, 2);
  // A signal that dumps core must not leave a core file.
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  if (plan.one_processor) {
    cpu_set_t first;
    CPU_ZERO(&first);
    CPU_SET(0, &first);
    ::sched_setaffinity(0, sizeof first, &first);
  }
  if (::chdir(board.c_str()) != 0) ::_exit(121);
  char* arguments[] = {const_cast<char*>(kProgram), nullptr};
  ::execve(kProgram, arguments, environment);
  ::_exit(122);
}

// Where the banner has been drawn and the pause has begun: the banner row and the credits row
// after it are finished.
bool BannerShown(const std::string& output) {
  const std::size_t banner = output.find("Kestrane v1.00\xC3\x9F");
  if (banner == std::string::npos) return false;
  const std::size_t first_end = output.find('\n', banner);
  return first_end != std::string::npos && output.find('\n', first_end + 1) != std::string::npos;
}

// Reads what the program draws, for at most `wait`.
void ReadScreen(int master, std::string& output, std::chrono::milliseconds wait) {
  pollfd entry{master, POLLIN, 0};
  if (::poll(&entry, 1, static_cast<int>(wait.count())) <= 0) return;
  char buffer[4096];
  const ssize_t count = ::read(master, buffer, sizeof buffer);
  if (count > 0) output.append(buffer, static_cast<std::size_t>(count));
}

Outcome RunOnPty(const AreaBoard& board, const Plan& plan) {
  Outcome outcome;
  TestPty pty;
  outcome.before = pty.Modes();

  int pipe_ends[2] = {-1, -1};
  if (plan.output_to_closed_pipe) {
    if (::pipe(pipe_ends) != 0) ADD_FAILURE() << "no pipe";
    // Closed on exec, so that the program holds only the write end, as its standard output.
    ::fcntl(pipe_ends[1], F_SETFD, FD_CLOEXEC);
    // Closed before the fork: no reader may exist at any moment the program could write.
    ::close(pipe_ends[0]);
    pipe_ends[0] = -1;
  }

  std::vector<std::string> environment = ProgramEnvironment(plan.environment);
  std::vector<char*> environment_pointers;
  for (std::string& item : environment) environment_pointers.push_back(item.data());
  environment_pointers.push_back(nullptr);

  const pid_t child = ::fork();
  if (child < 0) {
    ADD_FAILURE() << "fork failed";
    return outcome;
  }
  if (child == 0) {
    StartProgram(pty, board.root(), plan, pipe_ends[1], environment_pointers.data());
  }
  if (plan.output_to_closed_pipe) {
    // Like `kestrane | head` after head is gone.
    ::close(pipe_ends[1]);
  }

  const auto deadline = steady_clock::now() + std::chrono::seconds(30);
  std::optional<steady_clock::time_point> banner_time;
  bool shown_typed = false;
  bool ended = false;
  while (!ended) {
    ReadScreen(pty.master(), outcome.output, std::chrono::milliseconds(10));
    if (!banner_time && BannerShown(outcome.output)) {
      banner_time = steady_clock::now();
      outcome.during = pty.Modes();
      if (!plan.keys.empty()) {
        EXPECT_EQ(::write(pty.master(), plan.keys.data(), plan.keys.size()),
                  static_cast<ssize_t>(plan.keys.size()));
      }
      if (plan.signal != 0) ::kill(child, plan.signal);
    }
    if (banner_time && !plan.shown.empty() && !shown_typed) {
      TerminalReplay replay;
      replay.Play(outcome.output);
      for (int row = 0; row < replay.row_count() && !shown_typed; ++row) {
        if (replay.RowText(row).find(plan.shown) == std::string::npos) continue;
        EXPECT_EQ(::write(pty.master(), plan.keys_when_shown.data(), plan.keys_when_shown.size()),
                  static_cast<ssize_t>(plan.keys_when_shown.size()));
        shown_typed = true;
      }
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      outcome.status = status;
      ended = true;
    } else if (steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      ::waitpid(child, &outcome.status, 0);
      outcome.timed_out = true;
      ended = true;
    }
  }
  if (banner_time) outcome.from_banner_to_end = steady_clock::now() - *banner_time;
  // What is still on its way from the slave.
  for (;;) {
    const std::size_t size = outcome.output.size();
    ReadScreen(pty.master(), outcome.output, std::chrono::milliseconds(50));
    if (size == outcome.output.size()) break;
  }
  outcome.after = pty.Modes();
  return outcome;
}

TerminalReplay Replay(const std::string& output) {
  TerminalReplay replay;
  replay.Play(output);
  return replay;
}

// The glyphs of `row` from `column` on, for `count` columns.
std::string CellsText(const TerminalReplay& replay, int row, int column, int count) {
  std::string text;
  for (int at = column; at < column + count; ++at) text += replay.CellAt(row, at).glyph;
  return text;
}

// The row whose text holds `text`, or -1.
int RowHolding(const TerminalReplay& replay, std::string_view text) {
  for (int row = 0; row < replay.row_count(); ++row) {
    if (replay.RowText(row).find(text) != std::string::npos) return row;
  }
  return -1;
}

bool EndedNormally(const Outcome& outcome, int status) {
  return !outcome.timed_out && WIFEXITED(outcome.status) && WEXITSTATUS(outcome.status) == status;
}

void ExpectModesGivenBack(const Outcome& outcome) {
  EXPECT_TRUE(SameModes(outcome.before, outcome.after))
      << "before " << DescribeModes(outcome.before) << "\nafter  " << DescribeModes(outcome.after);
}

void ExpectRawWhilePausing(const Outcome& outcome) {
  ASSERT_TRUE(outcome.during.has_value()) << "the banner never came:\n" << outcome.output;
  EXPECT_EQ(outcome.during->c_lflag & (ECHO | ICANON | ISIG), 0u);
  EXPECT_EQ(outcome.during->c_iflag & (ICRNL | IXON), 0u);
}

constexpr std::string_view kGiveBack = "\x1b[0m\x1b[?25h";
constexpr std::string_view kFirstRow = "area1\\files.bbs for sorting...";
constexpr std::string_view kHideCursorSequence = "\x1b[?25l";

TEST(TerminalEndToEndTest, EnterDuringThePauseSkipsTheFirstList) {
  AreaBoard board;
  const Outcome outcome = RunOnPty(board, {.keys = "\r"});
  ASSERT_TRUE(EndedNormally(outcome, 0)) << "status " << outcome.status << "\n" << outcome.output;
  EXPECT_EQ(board.List(kAreas[0]), kAreas[0].list) << "left byte for byte as it was";
  EXPECT_EQ(board.List(kAreas[1]), kAreas[1].sorted);
  EXPECT_EQ(board.List(kAreas[2]), kAreas[2].sorted);

  const TerminalReplay replay = Replay(outcome.output);
  const int row = RowHolding(replay, kFirstRow);
  ASSERT_GE(row, 0) << outcome.output;
  EXPECT_TRUE(replay.RowText(row).ends_with(" File Aborted")) << replay.RowText(row);
  EXPECT_EQ(CellsText(replay, row, 64, 13), " File Aborted") << "from column 65 on";
  EXPECT_GE(RowHolding(replay, "area3\\files.bbs"), 0);
  ExpectRawWhilePausing(outcome);
  ExpectModesGivenBack(outcome);
}

TEST(TerminalEndToEndTest, EscapeDuringThePauseAbortsTheRun) {
  AreaBoard board;
  const Outcome outcome = RunOnPty(board, {.keys = "\x1b"});
  ASSERT_TRUE(EndedNormally(outcome, 0)) << "status " << outcome.status << "\n" << outcome.output;
  for (const Area& area : kAreas) EXPECT_EQ(board.List(area), area.list) << area.name;

  const TerminalReplay replay = Replay(outcome.output);
  const int row = RowHolding(replay, kFirstRow);
  ASSERT_GE(row, 0) << outcome.output;
  EXPECT_TRUE(replay.RowText(row).ends_with(" All Aborted")) << replay.RowText(row);
  for (int later = row + 1; later < replay.row_count(); ++later) {
    EXPECT_EQ(replay.RowText(later), "") << "nothing after the abort";
  }
  ExpectModesGivenBack(outcome);
}

TEST(TerminalEndToEndTest, EnterOrEscapeWhileALongListSortsStopsIt) {
  // The whole count is on the screen once the list's last line is passed: the sort has begun.
  // On one processor a list of a million lines sorts for a good part of a second.
  constexpr int kLines = 1000000;
  std::string big;
  for (std::int64_t k = kLines; k > 0; --k) big += "F" + std::to_string(7919 * k % 1000003) + "\r\n";
  struct Case {
    std::string key;
    std::string row_end;
    bool others_sorted;
  };
  for (const Case& c : {Case{"\r", " File Aborted", true}, Case{"\x1b", " All Aborted", false}}) {
    AreaBoard board;
    WriteFile(board.root() / "AREA1" / "FILES.BBS", big);
    const Outcome outcome = RunOnPty(
        board, {.keys = "x", .keys_when_shown = c.key, .shown = "1000000", .one_processor = true});
    ASSERT_TRUE(EndedNormally(outcome, 0)) << "status " << outcome.status;
    EXPECT_TRUE(board.List(kAreas[0]) == big) << "the list is left byte for byte as it was";
    EXPECT_EQ(board.List(kAreas[1]), c.others_sorted ? kAreas[1].sorted : kAreas[1].list);
    EXPECT_EQ(board.List(kAreas[2]), c.others_sorted ? kAreas[2].sorted : kAreas[2].list);
    const TerminalReplay replay = Replay(outcome.output);
    const int row = RowHolding(replay, kFirstRow);
    ASSERT_GE(row, 0);
    EXPECT_TRUE(replay.RowText(row).ends_with("1000000" + c.row_end)) << replay.RowText(row);
    ExpectModesGivenBack(outcome);
  }
}

TEST(TerminalEndToEndTest, OtherKeysDuringThePauseStopNothing) {
  struct KeysCase {
    std::string_view name;
    std::string keys;
  };
  const KeysCase cases[] = {
      {"an arrow key", "\x1b[A"},
      {"a function key", "\x1bOP"},
      {"a function key with a number", "\x1b[15~"},
      {"Ctrl-C", "\x03"},
      {"all of them and a letter at once", "\x1b[B\x1b[24~\x03q"},
  };
  for (const KeysCase& c : cases) {
    SCOPED_TRACE(c.name);
    AreaBoard board;
    const Outcome outcome = RunOnPty(board, {.keys = c.keys});
    ASSERT_TRUE(EndedNormally(outcome, 0)) << "status " << outcome.status << "\n" << outcome.output;
    for (const Area& area : kAreas) EXPECT_EQ(board.List(area), area.sorted) << area.name;
    EXPECT_EQ(outcome.output.find("Aborted"), std::string::npos);
    ExpectModesGivenBack(outcome);
  }
}

TEST(TerminalEndToEndTest, ANormalEndPausesAndGivesTheTerminalBack) {
  AreaBoard board;
  const Outcome outcome = RunOnPty(board, {});
  ASSERT_TRUE(EndedNormally(outcome, 0)) << "status " << outcome.status << "\n" << outcome.output;
  for (const Area& area : kAreas) EXPECT_EQ(board.List(area), area.sorted) << area.name;
  // The pause lasts its 1.98 s when no key ends it; the bound leaves room for a slow machine.
  EXPECT_GE(outcome.from_banner_to_end, std::chrono::milliseconds(1500));
  EXPECT_TRUE(outcome.output.ends_with(kGiveBack));
  ExpectRawWhilePausing(outcome);
  ExpectModesGivenBack(outcome);
}

TEST(TerminalEndToEndTest, AStageOneFailureGivesTheTerminalBack) {
  AreaBoard board(/*with_control_file=*/false);
  const Outcome outcome = RunOnPty(board, {.keys = "x"});
  ASSERT_TRUE(EndedNormally(outcome, 1)) << "status " << outcome.status << "\n" << outcome.output;
  const TerminalReplay replay = Replay(outcome.output);
  EXPECT_GE(RowHolding(replay, "Make sure you run this where GRENDLIS.CTL is in the current path"),
            0)
      << outcome.output;
  EXPECT_TRUE(outcome.output.ends_with(kGiveBack));
  ExpectModesGivenBack(outcome);
}

TEST(TerminalEndToEndTest, ASignalFromOutsideGivesTheTerminalBackAndEndsTheProgramByIt) {
  for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    SCOPED_TRACE(::strsignal(signal));
    AreaBoard board;
    const Outcome outcome = RunOnPty(board, {.signal = signal});
    ASSERT_FALSE(outcome.timed_out);
    ASSERT_TRUE(WIFSIGNALED(outcome.status)) << "status " << outcome.status;
    EXPECT_EQ(WTERMSIG(outcome.status), signal);
    for (const Area& area : kAreas) EXPECT_EQ(board.List(area), area.list) << area.name;
    EXPECT_TRUE(outcome.output.ends_with(kGiveBack)) << outcome.output;
    ExpectRawWhilePausing(outcome);
    ExpectModesGivenBack(outcome);
  }
}

TEST(TerminalEndToEndTest, AClosedOutputPipeEndsTheRunAndGivesTheTerminalBack) {
  AreaBoard board;
  const Outcome outcome = RunOnPty(board, {.output_to_closed_pipe = true});
  ASSERT_TRUE(EndedNormally(outcome, 1)) << "status " << outcome.status << "\n" << outcome.output;
  for (const Area& area : kAreas) EXPECT_EQ(board.List(area), area.list) << area.name;
  ExpectModesGivenBack(outcome);
}

TEST(TerminalEndToEndTest, AScreenWithoutKeysStillPausesAndLeavesTheModesAlone) {
  AreaBoard board;
  const Outcome outcome = RunOnPty(board, {.keys = "\x1b", .input_from_null_device = true});
  ASSERT_TRUE(EndedNormally(outcome, 0)) << "status " << outcome.status << "\n" << outcome.output;
  // The Escape typed on the terminal is not read, so everything is sorted after a full pause.
  for (const Area& area : kAreas) EXPECT_EQ(board.List(area), area.sorted) << area.name;
  EXPECT_GE(outcome.from_banner_to_end, std::chrono::milliseconds(1500));
  ASSERT_TRUE(outcome.during.has_value());
  EXPECT_TRUE(SameModes(outcome.before, *outcome.during)) << "no raw mode without keys";
  EXPECT_TRUE(outcome.output.ends_with(kGiveBack));
  ExpectModesGivenBack(outcome);
}

TEST(TerminalEndToEndTest, TheBannerIsDrawnInColourWithTheCursorHidden) {
  AreaBoard board;
  const Outcome outcome = RunOnPty(board, {.keys = "x"});
  ASSERT_TRUE(EndedNormally(outcome, 0)) << "status " << outcome.status << "\n" << outcome.output;
  const std::string& out = outcome.output;
  EXPECT_TRUE(out.starts_with("\x1b[?25l")) << "the cursor is hidden before anything is drawn";
  const std::size_t banner = out.find("\x1b[91mKestrane v1.00\xC3\x9F");
  ASSERT_NE(banner, std::string::npos) << out;
  // The notice after it is bright white.
  const std::size_t next_colour = out.find("\x1b[", banner + 5);
  EXPECT_EQ(out.substr(next_colour, 5), "\x1b[97m");
  EXPECT_TRUE(out.ends_with(kGiveBack));

  const TerminalReplay replay = Replay(out);
  EXPECT_TRUE(replay.unknown().empty());
  EXPECT_TRUE(replay.cursor_was_hidden());
  EXPECT_TRUE(replay.cursor_visible());
  const int row = RowHolding(replay, "Kestrane v1.00ß");
  ASSERT_GE(row, 0);
  EXPECT_EQ(replay.CellAt(row, 0).foreground, 91);
  const int first = RowHolding(replay, kFirstRow);
  ASSERT_GE(first, 0);
  EXPECT_EQ(CellsText(replay, first, 60, 4), "0005") << "the count of lines in columns 61-64";
  EXPECT_EQ(replay.CellAt(first, 60).foreground, 93);
}

TEST(TerminalEndToEndTest, NoColourAsked) {
  AreaBoard board;
  const Outcome outcome = RunOnPty(board, {.keys = "x", .environment = {"NO_COLOR=1"}});
  ASSERT_TRUE(EndedNormally(outcome, 0)) << "status " << outcome.status << "\n" << outcome.output;
  static const std::regex kColour("\x1b\\[[0-9;]*m");
  const auto colours =
      std::distance(std::sregex_iterator(outcome.output.begin(), outcome.output.end(), kColour),
                    std::sregex_iterator());
  EXPECT_EQ(colours, 1) << "only the reset at the end:\n" << outcome.output;
  EXPECT_NE(outcome.output.find("Kestrane v1.00\xC3\x9F"), std::string::npos);
}

TEST(TerminalEndToEndTest, ADumbTerminalGetsPlainText) {
  AreaBoard board;
  const Outcome outcome = RunOnPty(board, {.keys = "x", .environment = {"TERM=dumb"}});
  ASSERT_TRUE(EndedNormally(outcome, 0)) << "status " << outcome.status << "\n" << outcome.output;
  EXPECT_EQ(outcome.output.find('\x1b'), std::string::npos) << outcome.output;
  EXPECT_NE(outcome.output.find("Kestrane v1.00\xC3\x9F"), std::string::npos);
  for (const Area& area : kAreas) EXPECT_EQ(board.List(area), area.sorted) << area.name;
  ExpectModesGivenBack(outcome);
}

// ---- Job control ----

// A long list for AREA1, its names out of order, and the same sorted: its pass takes long
// enough that a stop sent when it starts finds it still running.
struct LongList {
  std::string list;
  std::string sorted;
};

const LongList& MakeLongList() {
  static const LongList made = [] {
    constexpr int kLines = 1'500'000;
    // 7919 and the count share no factor, so every name comes once, out of order.
    const auto line = [](int number) {
      std::string text = "F0000000.ZIP x\r\n";
      for (int at = 7; number > 0; --at, number /= 10) text[at] = static_cast<char>('0' + number % 10);
      return text;
    };
    LongList long_list;
    long_list.list.reserve(16u * kLines);
    long_list.sorted.reserve(16u * kLines);
    for (int i = 0; i < kLines; ++i) {
      long_list.list += line(static_cast<int>((static_cast<long long>(i) * 7919) % kLines));
      long_list.sorted += line(i);
    }
    return long_list;
  }();
  return made;
}

// A shell with job control, in a session of its own on the pty: it starts the program as a job
// in the foreground and then does what the test asks, as `fg`, `bg` and a shell that hands the
// terminal to a running job do.
class JobShell {
 public:
  enum class Command : char {
    kForeground = 'f',              // the terminal to the job, then SIGCONT (fg)
    kBackground = 'b',              // the terminal to the shell, then SIGCONT to the job (bg)
    kTerminalToRunningJob = 'g',    // the terminal to the job, no signal (fg of a running job)
  };

  JobShell(const TestPty& pty, const AreaBoard& board, const Plan& plan) {
    int commands[2];
    int replies[2];
    if (::pipe(commands) != 0 || ::pipe(replies) != 0) ADD_FAILURE() << "no pipe";
    environment_ = ProgramEnvironment(plan.environment);
    for (std::string& item : environment_) environment_pointers_.push_back(item.data());
    environment_pointers_.push_back(nullptr);
    arguments_ = {kProgram};
    arguments_.insert(arguments_.end(), plan.arguments.begin(), plan.arguments.end());
    for (std::string& word : arguments_) argument_pointers_.push_back(word.data());
    argument_pointers_.push_back(nullptr);
    shell_ = ::fork();
    if (shell_ < 0) ADD_FAILURE() << "fork failed";
    if (shell_ == 0) {
      ::close(commands[1]);
      ::close(replies[0]);
      Shell(pty, board.root(), commands[0], replies[1], argument_pointers_.data(),
            environment_pointers_.data());
    }
    ::close(commands[0]);
    ::close(replies[1]);
    commands_ = commands[1];
    replies_ = replies[0];
    char tag = 0;
    if (!ReadReply(tag, &job_) || tag != 'p') ADD_FAILURE() << "the shell did not start the job";
  }
  JobShell(const JobShell&) = delete;
  JobShell& operator=(const JobShell&) = delete;
  ~JobShell() {
    if (!ended_ && job_ > 0) ::kill(job_, SIGKILL);
    ::close(commands_);
    ::close(replies_);
    ::waitpid(shell_, nullptr, 0);
  }

  pid_t job() const { return job_; }

  // Does `command`; true once the shell has done it.
  bool Do(Command command) {
    const char byte = static_cast<char>(command);
    if (::write(commands_, &byte, 1) != 1) return false;
    char tag = 0;
    int ignored = 0;
    return ReadReply(tag, &ignored) && tag == 'k';
  }

  // True when the job has ended, with its wait status; never waits.
  bool Ended(int& status) {
    if (ended_) {
      status = status_;
      return true;
    }
    pollfd entry{replies_, POLLIN, 0};
    if (::poll(&entry, 1, 0) <= 0) return false;
    char tag = 0;
    if (!ReadReply(tag, &status_) || tag != 'x') return false;
    ended_ = true;
    status = status_;
    return true;
  }

  // True when the job is stopped now (its state in /proc is T).
  bool JobStopped() const {
    std::ifstream stat("/proc/" + std::to_string(job_) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const std::size_t name_end = text.rfind(')');
    return name_end != std::string::npos && name_end + 2 < text.size() && text[name_end + 2] == 'T';
  }

 private:
  // A reply is a tag byte and a number.
  bool ReadReply(char& tag, int* number) const {
    char reply[1 + sizeof(int)];
    std::size_t got = 0;
    while (got < sizeof reply) {
      const ssize_t count = ::read(replies_, reply + got, sizeof reply - got);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) return false;
      got += static_cast<std::size_t>(count);
    }
    tag = reply[0];
    std::memcpy(number, reply + 1, sizeof(int));
    return true;
  }

  static void Reply(int fd, char tag, int number) {
    char reply[1 + sizeof(int)];
    reply[0] = tag;
    std::memcpy(reply + 1, &number, sizeof(int));
    if (::write(fd, reply, sizeof reply) != static_cast<ssize_t>(sizeof reply)) ::_exit(125);
  }

  // The shell's side. Only calls that are safe after fork().
  [[noreturn]] static void Shell(const TestPty& pty, const fs::path& board, int commands,
                                 int replies, char** arguments, char** environment) {
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // A shell changes the terminal's foreground group from the background too.
    ::signal(SIGTTOU, SIG_IGN);
    ::signal(SIGCHLD, SIG_DFL);
    const int terminal = ::open(pty.slave_name().c_str(), O_RDWR);
    if (terminal < 0 || ::ioctl(terminal, TIOCSCTTY, 0) != 0) ::_exit(120);
    const pid_t job = ::fork();
    if (job < 0) ::_exit(123);
    if (job == 0) {
      ::setpgid(0, 0);
      ::tcsetpgrp(terminal, ::getpid());
      // The job's signals as a shell leaves them: every one at its default, none blocked.
      for (const int signal : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGTSTP, SIGCONT, SIGTTIN,
                               SIGTTOU, SIGCHLD}) {
        ::signal(signal, SIG_DFL);
      }
      ::dup2(terminal, 0);
      ::dup2(terminal, 1);
      ::dup2(terminal, 2);
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      if (::chdir(board.c_str()) != 0) ::_exit(121);
      ::execve(kProgram, arguments, environment);
      ::_exit(122);
    }
    ::setpgid(job, job);
    Reply(replies, 'p', job);
    for (;;) {
      int status = 0;
      if (::waitpid(job, &status, WNOHANG) == job) {
        Reply(replies, 'x', status);
        ::_exit(0);
      }
      pollfd entry{commands, POLLIN, 0};
      if (::poll(&entry, 1, 5) <= 0) continue;
      char command = 0;
      if (::read(commands, &command, 1) != 1) {
        ::kill(job, SIGKILL);
        ::_exit(0);
      }
      switch (static_cast<Command>(command)) {
        case Command::kForeground:
          ::tcsetpgrp(terminal, job);
          ::kill(-job, SIGCONT);
          break;
        case Command::kBackground:
          ::tcsetpgrp(terminal, ::getpgrp());
          ::kill(-job, SIGCONT);
          break;
        case Command::kTerminalToRunningJob:
          ::tcsetpgrp(terminal, job);
          break;
      }
      Reply(replies, 'k', 0);
    }
  }

  std::vector<std::string> environment_;
  std::vector<char*> environment_pointers_;
  std::vector<std::string> arguments_;
  std::vector<char*> argument_pointers_;
  pid_t shell_ = -1;
  pid_t job_ = -1;
  int commands_ = -1;
  int replies_ = -1;
  bool ended_ = false;
  int status_ = 0;
};

bool IsRaw(const termios& modes) {
  return (modes.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (modes.c_iflag & (ICRNL | IXON)) == 0;
}

// A run of the program as a job of a JobShell, its screen read as it comes.
class Job {
 public:
  Job(const AreaBoard& board, const Plan& plan = {})
      : before_(pty_.Modes()), shell_(pty_, board, plan) {}

  const TestPty& pty() const { return pty_; }
  const termios& before() const { return before_; }
  const std::string& output() const { return output_; }
  JobShell& shell() { return shell_; }

  // Reads the screen until `done` holds; false when 30 s pass first or the job ends first
  // (unless `done` holds then).
  bool ReadUntil(const std::function<bool()>& done) {
    const auto deadline = steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      int status = 0;
      if (shell_.Ended(status) || steady_clock::now() > deadline) {
        Drain();
        return done();
      }
      ReadScreen(pty_.master(), output_, std::chrono::milliseconds(5));
    }
    return true;
  }

  // Reads the screen for at most `wait`.
  void ReadFor(std::chrono::milliseconds wait) { ReadScreen(pty_.master(), output_, wait); }

  // Reads what is on its way from the slave.
  void Drain() {
    for (;;) {
      const std::size_t size = output_.size();
      ReadScreen(pty_.master(), output_, std::chrono::milliseconds(50));
      if (size == output_.size()) return;
    }
  }

  // Waits for the end; the wait status, or -1 after 30 s.
  int WaitForEnd() {
    int status = -1;
    if (!ReadUntil([&] { return shell_.Ended(status); })) return -1;
    Drain();
    return status;
  }

  bool TypeKeys(std::string_view keys) {
    return ::write(pty_.master(), keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
  }

 private:
  TestPty pty_;
  termios before_;
  JobShell shell_;
  std::string output_;
};

// Stops the job with SIGTSTP and checks what the terminal is while it is stopped: the shell's
// modes, the cursor shown and the colours reset.
void StopAndExpectTerminalGivenBack(Job& job) {
  ASSERT_EQ(::kill(job.shell().job(), SIGTSTP), 0);
  ASSERT_TRUE(job.ReadUntil([&] { return job.shell().JobStopped(); })) << "never stopped";
  job.Drain();
  const termios stopped = job.pty().Modes();
  EXPECT_TRUE(SameModes(job.before(), stopped))
      << "before  " << DescribeModes(job.before()) << "\nstopped " << DescribeModes(stopped);
  EXPECT_TRUE(job.output().ends_with(kGiveBack)) << job.output().substr(job.output().size() - 40);
  EXPECT_TRUE(Replay(job.output()).cursor_visible());
}

// Brings the stopped job back to the foreground and waits for it to take the terminal again.
void ForegroundAndExpectTerminalTaken(Job& job) {
  const std::size_t stopped_at = job.output().size();
  ASSERT_TRUE(job.shell().Do(JobShell::Command::kForeground));
  ASSERT_TRUE(job.ReadUntil([&] {
    return IsRaw(job.pty().Modes()) &&
           job.output().find(kHideCursorSequence, stopped_at) != std::string::npos;
  })) << "the terminal was not taken again: " << DescribeModes(job.pty().Modes());
  EXPECT_FALSE(Replay(job.output()).cursor_visible());
}

// A job stopped during the pause and brought back by the shell: after the steps, which start
// once SIGTSTP has stopped it and the terminal was given back, it has the terminal, and Escape
// typed as the pause goes on still ends the run at once, with every list left alone.
struct JobControlCase {
  std::string name;
  std::function<void(Job&)> steps;
};

std::ostream& operator<<(std::ostream& out, const JobControlCase& c) { return out << c.name; }

// Continues the stopped job in the background, as `bg` does, and waits until it runs.
void ContinueInTheBackground(Job& job) {
  ASSERT_TRUE(job.shell().Do(JobShell::Command::kBackground));
  ASSERT_TRUE(job.ReadUntil([&] { return !job.shell().JobStopped(); }));
}

const JobControlCase kJobControlCases[] = {
    {"StoppedThenBroughtToTheForeground", [](Job& job) { ForegroundAndExpectTerminalTaken(job); }},
    // While it pauses in the background, looking for the terminal all the while, it leaves the
    // modes alone; handed the terminal while it runs, as `fg` does for a running job, it takes
    // it.
    {"ContinuedInTheBackgroundThenHandedTheTerminal",
     [](Job& job) {
       ContinueInTheBackground(job);
       for (int look = 0; look < 20; ++look) {
         job.ReadFor(std::chrono::milliseconds(10));
         ASSERT_TRUE(SameModes(job.before(), job.pty().Modes()))
             << DescribeModes(job.pty().Modes());
       }
       EXPECT_TRUE(Replay(job.output()).cursor_visible()) << "the cursor stays the shell's";
       ASSERT_TRUE(job.shell().Do(JobShell::Command::kTerminalToRunningJob));
       ASSERT_TRUE(job.ReadUntil([&] { return IsRaw(job.pty().Modes()); }))
           << DescribeModes(job.pty().Modes());
     }},
    // Stopped once more in the background, then `fg`: the terminal and SIGCONT together.
    {"ContinuedInTheBackgroundStoppedAgainThenBroughtToTheForeground",
     [](Job& job) {
       ContinueInTheBackground(job);
       job.ReadFor(std::chrono::milliseconds(50));
       ASSERT_TRUE(SameModes(job.before(), job.pty().Modes())) << DescribeModes(job.pty().Modes());
       StopAndExpectTerminalGivenBack(job);
       ForegroundAndExpectTerminalTaken(job);
     }},
};

class TerminalJobControlDuringThePause : public ::testing::TestWithParam<JobControlCase> {};

TEST_P(TerminalJobControlDuringThePause, TheJobGetsTheTerminalBackAndEscapeStillEndsTheRun) {
  AreaBoard board;
  Job job(board);
  ASSERT_TRUE(job.ReadUntil([&] { return BannerShown(job.output()); })) << job.output();
  ASSERT_TRUE(IsRaw(job.pty().Modes()));
  StopAndExpectTerminalGivenBack(job);
  GetParam().steps(job);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(job.TypeKeys("\x1b"));
  const int status = job.WaitForEnd();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << job.output();
  for (const Area& area : kAreas) EXPECT_EQ(board.List(area), area.list) << area.name;
  const TerminalReplay replay = Replay(job.output());
  const int row = RowHolding(replay, kFirstRow);
  ASSERT_GE(row, 0) << job.output();
  EXPECT_TRUE(replay.RowText(row).ends_with(" All Aborted")) << replay.RowText(row);
  EXPECT_TRUE(SameModes(job.before(), job.pty().Modes()));
  EXPECT_TRUE(replay.cursor_visible());
}

INSTANTIATE_TEST_SUITE_P(TerminalJobControlTest, TerminalJobControlDuringThePause,
                         ::testing::ValuesIn(kJobControlCases),
                         [](const ::testing::TestParamInfo<JobControlCase>& info) {
                           return info.param.name;
                         });

TEST(TerminalJobControlTest, AStopDuringAPassGivesTheTerminalBackAndTheListEndsSorted) {
  AreaBoard board;
  WriteFile(board.root() / "AREA1" / "FILES.BBS", MakeLongList().list);
  Job job(board);
  ASSERT_TRUE(job.ReadUntil([&] { return BannerShown(job.output()); })) << job.output();
  // Any key but Enter or Escape ends the pause early; the pass of the long list begins.
  ASSERT_TRUE(job.TypeKeys("x"));
  ASSERT_TRUE(job.ReadUntil([&] {
    return Replay(job.output()).RowText(Replay(job.output()).cursor_row()).find(kFirstRow) !=
           std::string::npos;
  })) << job.output();
  StopAndExpectTerminalGivenBack(job);
  ForegroundAndExpectTerminalTaken(job);
  const int status = job.WaitForEnd();
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << job.output();
  EXPECT_TRUE(board.List(kAreas[0]) == MakeLongList().sorted) << "the long list is not sorted";
  EXPECT_EQ(board.List(kAreas[1]), kAreas[1].sorted);
  EXPECT_EQ(board.List(kAreas[2]), kAreas[2].sorted);
  const TerminalReplay replay = Replay(job.output());
  EXPECT_GE(RowHolding(replay, "1500000 Writing Done"), 0) << job.output();
  EXPECT_TRUE(SameModes(job.before(), job.pty().Modes()));
  EXPECT_TRUE(job.output().ends_with(kGiveBack));
}

// ---- The end by a signal ----

TEST(TerminalSignalEndTest, ReasonsHeldBackFromTheScreenFollowTheTerminalGivenBack) {
  AreaBoard board;
  // The first area's list cannot be read, which -v gives a reason for; the second is long.
  WriteFile(board.root() / "GRENDLIS.CTL", "AREA0 Nothing\r\nAREA1 Utilities\r\n");
  fs::create_directories(board.root() / "AREA0" / "FILES.BBS");
  WriteFile(board.root() / "AREA1" / "FILES.BBS", MakeLongList().list);
  Job job(board, {.arguments = {"-v"}});
  ASSERT_TRUE(job.ReadUntil([&] { return BannerShown(job.output()); })) << job.output();
  ASSERT_TRUE(job.TypeKeys("x"));
  ASSERT_TRUE(job.ReadUntil([&] {
    const TerminalReplay replay = Replay(job.output());
    return replay.RowText(replay.cursor_row()).find(kFirstRow) != std::string::npos;
  })) << job.output();
  constexpr std::string_view kReason = "kestrane: AREA0/FILES.BBS: not a regular file";
  EXPECT_EQ(job.output().find(kReason), std::string::npos) << "held back from the screen";
  ASSERT_EQ(::kill(job.shell().job(), SIGTERM), 0);
  const int status = job.WaitForEnd();
  ASSERT_TRUE(WIFSIGNALED(status)) << status << "\n" << job.output();
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  const std::size_t given_back = job.output().rfind(kGiveBack);
  ASSERT_NE(given_back, std::string::npos) << job.output();
  EXPECT_NE(job.output().find(kReason, given_back), std::string::npos) << job.output();
  // The list's row was in progress: it is ended as a finished row ends, and the reason starts
  // a row of its own, as at the end of a run, instead of going on after the list's counter.
  const TerminalReplay replay = Replay(job.output());
  const int list_row = RowHolding(replay, kFirstRow);
  ASSERT_GE(list_row, 0) << job.output();
  EXPECT_EQ(replay.RowText(list_row + 1), kReason) << job.output();
  EXPECT_TRUE(replay.unknown().empty()) << job.output();
  EXPECT_TRUE(SameModes(job.before(), job.pty().Modes()));
  const std::string list = board.List(kAreas[0]);
  EXPECT_TRUE(list == MakeLongList().list || list == MakeLongList().sorted) << "a list is whole";
}

}  // namespace
}  // namespace kestrane
