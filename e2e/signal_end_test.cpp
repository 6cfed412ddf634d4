// The built program ended by a signal from outside while its screen goes to a log file or a
// pipe: the row it was on reaches the log, and a full pipe does not keep the signal from ending
// it.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/support.h"
#include "e2e/syscall_stop.h"

namespace kestrane::e2e {
namespace {

// A list long enough that its sort takes a while, its names out of order.
std::string LongList() {
  constexpr int kLines = 200'000;
  std::string list;
  list.reserve(16u * kLines);
  for (int i = 0; i < kLines; ++i) {
    // 7919 and the count share no factor: every number comes once, out of order.
    std::string name = std::to_string((static_cast<long long>(i) * 7919) % kLines);
    list += "F" + std::string(7 - name.size(), '0') + name + ".ZIP x\r\n";
  }
  return list;
}

// The last row of a log, without its line end.
std::string LastRow(const std::string& log) {
  if (log.empty() || log.back() != '\n') return "(the log does not end with a line end)";
  const std::size_t start = log.rfind('\n', log.size() - 2);
  return log.substr(start == std::string::npos ? 0 : start + 1,
                    log.size() - 1 - (start == std::string::npos ? 0 : start + 1));
}

// What the process `pid` waits in, as /proc tells (empty where it does not).
std::string WaitChannel(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/wchan");
  std::string channel;
  std::getline(in, channel);
  return channel;
}

TEST(SignalEnd, TheRowTheRunWasOnEndsTheLog) {
  std::string why;
  if (!CanStopAtSystemCalls(&why)) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    int signal;
    bool to_file;  // else to a pipe the test reads
  };
  const Case cases[] = {
      {"SIGTERM, to a log file", SIGTERM, true},
      {"SIGINT, to a log file", SIGINT, true},
      {"SIGHUP, to a log file", SIGHUP, true},
      {"SIGTERM, to a pipe", SIGTERM, false},
  };
  const std::string list = LongList();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchBoard board;
    WriteFile(board / "GRENDLIS.CTL", "AREA area\r\n");
    WriteFile(board / "AREA/FILES.BBS", list);
    const std::filesystem::path log_path = board / "kestrane.log";
    const int log = c.to_file ? ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                                       0644)
                              : -1;
    Launch launch(board.path());
    launch.traced = true;
    launch.screen_fd = log;
    ProgramRun run(launch);
    if (log >= 0) ::close(log);
    // Held once the list is read: its row is on the screen, and the sort comes next.
    ASSERT_TRUE(RunUntilFileRead(run, "AREA/FILES.BBS")) << run.Wait().Describe();
    run.Signal(c.signal);
    ReleaseHeldRun(run);
    const Ending ending = run.Wait();
    EXPECT_EQ(ending.signal(), c.signal) << ending.Describe();
    const std::string shown = c.to_file ? ReadFile(log_path) : ending.screen;
    EXPECT_EQ(LastRow(shown), "\xE2\x96\xA0 Opening area\\files.bbs for sorting...") << shown;
    EXPECT_EQ(ReadFile(board / "AREA/FILES.BBS"), list) << "the list is left as it was";
  }
}

TEST(SignalEnd, AFullPipeDoesNotKeepTheSignalFromEndingTheRun) {
  ScratchBoard board;
  WriteFile(board / "GRENDLIS.CTL", "AREA area\r\n");
  WriteFile(board / "AREA/FILES.BBS", "B.ZIP b\r\nA.ZIP a\r\n");
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  // Filled to the brim before the run starts, and never read: the run's first row waits.
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  const std::string block(4096, 'x');
  while (::write(ends[1], block.data(), block.size()) > 0) {
  }
  for (char byte = 'x'; ::write(ends[1], &byte, 1) == 1;) {
  }
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, 0), 0);
  Launch launch(board.path());
  launch.screen_fd = ends[1];
  ProgramRun run(launch);
  ::close(ends[1]);
  // Waits until the run is held in its write to the pipe, where the kernel says so.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (WaitChannel(run.pid()).find("pipe_write") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline && !run.Ended()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.Signal(SIGTERM);
  const auto given_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!run.Ended() && std::chrono::steady_clock::now() < given_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(run.Ended()) << "the signal did not end the run";
  EXPECT_EQ(run.Wait().signal(), SIGTERM);
  ::close(ends[0]);
  EXPECT_EQ(ReadFile(board / "AREA/FILES.BBS"), "B.ZIP b\r\nA.ZIP a\r\n");
}

}  // namespace
}  // namespace kestrane::e2e
