// An end by a console event, through the console's control handler, with the screen going to a
// log: the row the run was on reaches the log, and neither a full pipe nor a write of the run's
// own under way (to a log, or drawing on the console) keeps the event from ending the process. Each case ends its process, so it
// runs in a child process of its own, which stands in for the system after the handler: it
// shows on standard error what the log then holds, and ends.

#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "console/console.h"
#include "console/host_console.h"
#include "console/screen_backend.h"
#include "console/signal_end_task.h"
#include "console/windows_console_backend.h"
#include "console/windows_console_session.h"
#include "console/windows_fake_console.h"
#include "console/windows_signal_end.h"

namespace kestrane {
namespace {

// The status a child ends with once the handler has returned, as the system would end it.
constexpr int kEnded = 3;

const char kBannerRow[] = "Kestrane, sorting the lists of the board";
const char kRowInProgress[] = "\xFE Opening area\\files.bbs for sorting...";

// Matches exactly `text` on the child's standard error (a plain string would be a pattern).
::testing::Matcher<const std::string&> Shows(const std::string& text) {
  return ::testing::Matcher<const std::string&>(text);
}

// A log file of the child's own, read back through a second handle.
class Log {
 public:
  Log() {
    std::array<wchar_t, MAX_PATH> folder{};
    std::array<wchar_t, MAX_PATH> path{};
    GetTempPathW(static_cast<DWORD>(folder.size()), folder.data());
    GetTempFileNameW(folder.data(), L"kes", 0, path.data());
    file_ = CreateFileW(path.data(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    reader_ = CreateFileW(path.data(), GENERIC_READ,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, 0, nullptr);
  }

  ~Log() {
    CloseHandle(reader_);
    CloseHandle(file_);
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  HANDLE file() const { return file_; }

  std::string Contents() const {
    std::string bytes;
    std::array<char, 4096> block;
    DWORD got = 0;
    while (ReadFile(reader_, block.data(), static_cast<DWORD>(block.size()), &got, nullptr) &&
           got > 0) {
      bytes.append(block.data(), got);
    }
    return bytes;
  }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE reader_ = INVALID_HANDLE_VALUE;
};

// Ends the child as the system does after the handlers, first showing `shown` on standard
// error for the parent to match.
[[noreturn]] void EndChild(const std::string& shown) {
  std::fwrite(shown.data(), 1, shown.size(), stderr);
  std::fflush(stderr);
  ExitProcess(kEnded);
}

// The console opened on `output` as standard output (no console, no keys), as a run with its
// screen going to a log has it.
HostConsole ConsoleOn(HANDLE output) {
  SetStdHandle(STD_OUTPUT_HANDLE, output);
  SetStdHandle(STD_INPUT_HANDLE, INVALID_HANDLE_VALUE);
  return OpenHostConsole();
}

// A run with its screen going to a log, on a list's row: a finished row, then one in progress.
struct RunOnALog {
  RunOnALog() {
    console.PrintLine(kBannerRow);
    console.Print(kRowInProgress);
  }

  Log log;
  HostConsole host = ConsoleOn(log.file());
  Console console{*host.backend, *host.keyboard};
};

// Delivers `event` to the control handler on a thread of its own, as the system does, while
// this thread (the run's) goes on; then `after` ends the child.
template <typename After>
void EventFromAnotherThread(DWORD event, After after) {
  std::thread([event, after] {
    const BOOL handled = HandleConsoleControl(event);
    // FALSE: the system goes on to end the process.
    if (handled) EndChild("the handler kept the process");
    after();
  }).join();
}

TEST(WindowsSignalEndDeathTest, TheRowTheRunWasOnEndsTheLog) {
  for (const DWORD event : {DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_C_EVENT}}) {
    SCOPED_TRACE(event);
    EXPECT_EXIT(
        {
          const RunOnALog run;
          EventFromAnotherThread(event, [&run] { EndChild(run.log.Contents()); });
        },
        ::testing::ExitedWithCode(kEnded),
        Shows(std::string(kBannerRow) +
              "\r\n\xE2\x96\xA0 Opening area\\files.bbs for sorting...\r\n"));
  }
}

TEST(WindowsSignalEndDeathTest, AnEndDuringTheRunsOwnWriteLeavesTheLogToIt) {
  EXPECT_EXIT(
      {
        const RunOnALog run;
        // The run is writing to a standard stream (a reason, say) when the event comes.
        const StandardStreamWrite writing;
        EventFromAnotherThread(CTRL_CLOSE_EVENT, [&run] { EndChild(run.log.Contents()); });
      },
      ::testing::ExitedWithCode(kEnded), Shows(std::string(kBannerRow) + "\r\n"));
}

// What an end owes a log (as it owes standard error the lines held back from the console).
class OwedToLog final : public SignalEndTask {
 public:
  explicit OwedToLog(HANDLE log) : log_(log) {}
  void RunAtSignalEnd() noexcept override { WriteWithoutBlocking(log_, "owed"); }

 private:
  HANDLE log_;
};

TEST(WindowsSignalEndDeathTest, AnEndDuringADrawingOnTheConsoleLeavesTheStreamsToIt) {
  EXPECT_EXIT(
      {
        const Log log;
        OwedToLog owed(log.file());
        const SignalEndRegistration owed_at_end(owed);
        auto screen = std::make_shared<testing::FakeScreenState>(80, 25, WORD{0x07}, COORD{0, 0});
        WindowsConsoleBackend backend(std::make_unique<testing::FakeConsoleScreen>(screen));
        // The event comes while the console takes the text the run draws: the end leaves the
        // streams to that write, as to any other of the run's, and writes nothing after it.
        screen->during_write = [&log] {
          EventFromAnotherThread(CTRL_CLOSE_EVENT, [&log] { EndChild("log: " + log.Contents()); });
        };
        Row row{};
        row[0].glyph = 'K';
        backend.Update(row, 1, ColumnSpan{0, 1});
        EndChild("the drawing went on");
      },
      ::testing::ExitedWithCode(kEnded), Shows("log: "));
}

// A pipe full to the brim, whose reader stays open, unread, for the child's life.
HANDLE FullPipe() {
  HANDLE reader = nullptr;
  HANDLE writer = nullptr;
  if (!CreatePipe(&reader, &writer, nullptr, 4096)) EndChild("no pipe");
  DWORD no_wait = PIPE_NOWAIT;
  if (!SetNamedPipeHandleState(writer, &no_wait, nullptr, nullptr)) EndChild("no filling");
  const char byte = 'x';
  DWORD written = 0;
  while (WriteFile(writer, &byte, 1, &written, nullptr) && written > 0) {
  }
  DWORD wait = PIPE_WAIT;
  if (!SetNamedPipeHandleState(writer, &wait, nullptr, nullptr)) EndChild("no waiting");
  return writer;
}

TEST(WindowsSignalEndDeathTest, AFullPipeDoesNotKeepTheEventFromEndingTheRun) {
  EXPECT_EXIT(
      {
        HostConsole host = ConsoleOn(FullPipe());
        Console console(*host.backend, *host.keyboard);
        console.Print(kRowInProgress);
        // Whether the run has begun its write of the finished row to the pipe, where it waits,
        // or not yet, when the event comes, the event ends it.
        std::thread event([] {
          HandleConsoleControl(CTRL_CLOSE_EVENT);
          EndChild("ended");
        });
        console.PrintLine();
        event.join();
      },
      ::testing::ExitedWithCode(kEnded), Shows("ended"));
}

}  // namespace
}  // namespace kestrane
