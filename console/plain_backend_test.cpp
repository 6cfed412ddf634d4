/*
 * Checks the plain backend from outside: most tests print through a real Console and compare the
 * exact bytes that reach a sink. One sink records or refuses writes, another asks for the owed
 * bytes halfway through a write, and the tests at the end use pipes and a device through FdSink.
 * Objects are declared in the order sink data, backend, keyboard, console, because each later one
 * refers to earlier ones and must be destroyed first. A row still open reaches the sink only
 * through Finish, so tests of the whole output call it before comparing.
 */
#include "console/plain_backend.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/cp437.h"
#include "console/keyboard.h"
#include "console/output_sink.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <thread>

#include "console/posix_fd_output.h"
#endif

namespace kestrane {
namespace {

std::string Repeat(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

// Everything a plain backend handed to its sink, and in how many writes.
struct Captured {
  std::string bytes;
  // Refused writes count too, so a test can see whether the backend tried again after a failure.
  int writes = 0;
  bool refuse = false;  // every write fails, as on a closed pipe
};

// Keeps only a reference, because the backend owns the sink and the test still has to read the
// result. The Captured must therefore outlive the backend.
class CaptureSink final : public OutputSink {
 public:
  explicit CaptureSink(Captured& captured) : captured_(captured) {}

  bool Write(std::string_view bytes, std::atomic<std::size_t>& sent) override {
    ++captured_.writes;
    if (captured_.refuse) return false;
    captured_.bytes += bytes;
    // The backend tells from this counter how much of the row is out; a sink that took bytes
    // without raising it would leave them looking owed.
    sent += bytes.size();
    return true;
  }

 private:
  Captured& captured_;
};

std::unique_ptr<OutputSink> CaptureInto(Captured& captured) {
  return std::make_unique<CaptureSink>(captured);
}

// What the backend owes its output now, as an end by a signal would write it.
std::string Owed(const PlainBackend& backend) {
  // Left uninitialised, as only the bytes counted by OwedBytes are read. A full row fits easily:
  // 80 glyphs of at most three bytes make 240, plus the line end.
  std::array<char, 1024> out;
  return std::string(out.data(), backend.OwedBytes(out));
}

// The bytes a plain backend writes for what `draw` prints, up to the end of the program.
std::string PlainOutput(const std::function<void(Console&)>& draw, std::string line_end = "\n") {
  Captured captured;
  PlainBackend backend(CaptureInto(captured), std::move(line_end));
  NoKeyboard keyboard;
  Console console(backend, keyboard);
  draw(console);
  console.Finish();
  return captured.bytes;
}

TEST(PlainBackend, WritesEachFinishedRowAsUtf8) {
  struct Case {
    const char* name;
    std::function<void(Console&)> draw;
    std::string output;
  };
  // Still in code page 437, one byte per glyph, so head.size() is also the number of columns it
  // fills: 38.
  const std::string head = "\xFE Opening c:\\files.bbs for sorting... ";
  // Rows are 80 columns wide. Exactly 80 glyphs and a line end give one line with no empty one
  // after it, while an 81st glyph opens a second row.
  const std::vector<Case> cases = {
      {"glyphs of code page 437", [](Console& c) { c.PrintLine("\xFE\xE1\x09\x01\x7F\x1B"); },
       "■ß○☺⌂←\n"},
      {"trailing blanks removed", [](Console& c) { c.PrintLine("abc   "); }, "abc\n"},
      {"leading blanks kept", [](Console& c) { c.PrintLine("   abc"); }, "   abc\n"},
      {"only 0x20 counts as a trailing blank",
       [](Console& c) {
         c.PrintLine("a\xFF");
         // The explicit length keeps the zero byte in the text. It is drawn as a blank but is not
         // 0x20, so the space after "b" stays in the output.
         c.PrintLine(std::string_view("b\0", 2));
       },
       "a\u00A0\nb \n"},
      {"an empty line", [](Console& c) { c.PrintLine(); }, "\n"},
      {"a row of blanks is an empty line", [](Console& c) { c.PrintLine("    "); }, "\n"},
      {"the unfinished last row is written at the end",
       [](Console& c) {
         c.PrintLine("a");
         c.Print("end");
       },
       "a\nend\n"},
      {"an empty last row writes nothing", [](Console& c) { c.PrintLine("x"); }, "x\n"},
      {"a last row of blanks writes nothing", [](Console& c) { c.Print("   "); }, ""},
      {"nothing printed, nothing written", [](Console&) {}, ""},
      {"80 characters and a line end are one line",
       [](Console& c) { c.PrintLine(Repeat('x', 80)); }, Repeat('x', 80) + "\n"},
      {"a wrap ends a line", [](Console& c) { c.Print(Repeat('x', 81)); },
       Repeat('x', 80) + "\nx\n"},
      {"the counter shows only its last value",
       [&](Console& c) {
         c.Print(head);
         // Columns count from 1: four steps left from 65 reach 61, so 60 columns stand before the
         // counter and 60 - 38 = 22 blanks fill the gap. Printing four digits brings the cursor
         // back to 65 for the next round.
         c.MoveToColumn(65);
         for (const char* count : {"0001", "0002", "0003"}) {
           // Joined at run time, since digits written straight after \x1d in one literal would be
           // read as part of the hex escape.
           c.Print(std::string("\x1d\x1d\x1d\x1d") + count);
         }
         c.Print(" Writing ");
         c.PrintLine("Done");
       },
       Cp437ToUtf8(head) + Repeat(' ', 60 - static_cast<int>(head.size())) + "0003 Writing Done\n"},
      {"a row the cursor returns to is written again",
       [](Console& c) {
         c.PrintLine("top");
         c.Print("mid");
         c.MoveToColumn(1);
         // From column 1 the step left lands in column 80 of the row above. Leaving "mid" writes
         // it, then "top" is written again with its new end: 3 glyphs, 76 blanks and "!" make 80.
         // "mid" follows once more because the cursor ends on that row.
         c.Print("\x1d!");
         c.PrintLine();
       },
       "top\nmid\ntop" + Repeat(' ', 76) + "!\nmid\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlainOutput(c.draw), c.output);
  }
}

TEST(PlainBackend, LineEndIsChosenAtConstruction) {
  EXPECT_EQ(PlainOutput(
                [](Console& c) {
                  c.PrintLine("one  ");
                  c.PrintLine();
                  c.Print("two");
                },
                "\r\n"),
            "one\r\n\r\ntwo\r\n");
}

TEST(PlainBackend, IsNeverInteractive) {
  Captured captured;
  EXPECT_FALSE(PlainBackend(CaptureInto(captured)).interactive());
}

TEST(PlainBackend, EachFinishedRowIsWrittenAtOnceAndTheOpenOneWaits) {
  Captured captured;
  PlainBackend backend(CaptureInto(captured));
  NoKeyboard keyboard;
  Console console(backend, keyboard);
  console.PrintLine("done");
  // Out before anything else happens, so a closed pipe ends the run before the next list.
  EXPECT_EQ(captured.bytes, "done\n");
  // Text and line end go out together; two writes could leave a reader with half a line.
  EXPECT_EQ(captured.writes, 1);
  console.Print("half");
  // A pause must not push the open row out, or "half" would appear as a line before it is
  // finished.
  console.Pause(36);
  EXPECT_EQ(captured.bytes, "done\n");
  console.Finish();
  EXPECT_EQ(captured.bytes, "done\nhalf\n");
}

TEST(PlainBackend, LongOutputDoesNotWaitForTheEnd) {
  Captured captured;
  PlainBackend backend(CaptureInto(captured));
  NoKeyboard keyboard;
  Console console(backend, keyboard);
  const std::string row = Repeat('\xDB', 80);
  // No line end is printed: each row of exactly 80 glyphs is ended by the wrap that the next one
  // causes.
  for (int i = 0; i < 1000; ++i) console.Print(row);
  EXPECT_GT(captured.writes, 0);
  console.Finish();

  std::string line;
  for (int i = 0; i < 80; ++i) line += "█";
  std::string expected;
  for (int i = 0; i < 1000; ++i) expected += line + "\n";
  EXPECT_EQ(captured.bytes, expected);
}

TEST(PlainBackend, AFailedWriteLosesTheScreenOnce) {
  Captured captured;
  captured.refuse = true;
  PlainBackend backend(CaptureInto(captured));
  NoKeyboard keyboard;
  Console console(backend, keyboard);
  EXPECT_THROW(console.PrintLine("x"), ScreenLost);
  // The run is ending; giving the display back must not fail a second time.
  console.PrintLine("y");
  EXPECT_NO_THROW(console.Pause(36));
  EXPECT_NO_THROW(console.Finish());
  // The one write is the refused "x"; neither "y" nor Finish reached the sink again.
  EXPECT_EQ(captured.writes, 1);
}

TEST(PlainBackend, OwesTheRowInProgressAsTheEndWouldWriteIt) {
  struct Case {
    const char* name;
    std::function<void(Console&)> draw;
    std::string owed;
  };
  const std::string head = "\xFE Opening c:\\files.bbs for sorting... ";
  const std::vector<Case> cases = {
      {"nothing printed", [](Console&) {}, ""},
      {"the row in progress, trailing blanks removed",
       [&](Console& c) { c.Print(head); }, Cp437ToUtf8(head.substr(0, head.size() - 1)) + "\n"},
      {"a finished row is out, and the next one is blank", [](Console& c) { c.PrintLine("x"); },
       ""},
      {"a row of blanks", [](Console& c) { c.Print("   "); }, ""},
      {"the counter's last value",
       [&](Console& c) {
         c.Print(head);
         c.MoveToColumn(65);
         for (const char* count : {"0001", "0002"}) c.Print(std::string("\x1d\x1d\x1d\x1d") + count);
       },
       Cp437ToUtf8(head) + Repeat(' ', 60 - static_cast<int>(head.size())) + "0002\n"},
      {"the row the cursor went back up into",
       [](Console& c) {
         c.PrintLine("top");
         c.Print("mid");
         c.MoveToColumn(1);
         // Filling column 80 does not end the row by itself, so it is still the row in progress.
         // "mid" is not owed, having been written when the cursor left it.
         c.Print("\x1d!");
       },
       "top" + Repeat(' ', 76) + "!\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Captured captured;
    PlainBackend backend(CaptureInto(captured));
    NoKeyboard keyboard;
    Console console(backend, keyboard);
    c.draw(console);
    // Has to be read before Finish, which writes the row and leaves nothing owed.
    EXPECT_EQ(Owed(backend), c.owed);
    // What is owed is exactly what the end of the program would have added.
    const std::string before = captured.bytes;
    console.Finish();
    EXPECT_EQ(captured.bytes, before + c.owed);
  }
}

// Takes the first `part` bytes of each write, then asks the backend what it owes, as a signal
// arriving in the middle of the write would, then takes the rest.
class InterruptedSink final : public OutputSink {
 public:
  explicit InterruptedSink(std::size_t part) : part_(part) {}

  bool Write(std::string_view bytes, std::atomic<std::size_t>& sent) override {
    // Limited to the size of the write, so that the counter never passes the end of the row.
    const std::size_t part = part_ < bytes.size() ? part_ : bytes.size();
    sent += part;
    owed_midway.push_back(Owed(*backend));
    sent += bytes.size() - part;
    return true;
  }

  // Set after construction, because the backend takes the sink in its constructor. It must be set
  // before the first row ends, as Write uses it unchecked.
  const PlainBackend* backend = nullptr;
  std::vector<std::string> owed_midway;

 private:
  std::size_t part_;
};

TEST(PlainBackend, InTheMiddleOfAWriteTheRestOfThatRowIsOwed) {
  auto sink = std::make_unique<InterruptedSink>(5);
  // Taken before the move; moving the unique_ptr leaves the sink itself where it is, so the
  // reference holds while the backend lives.
  InterruptedSink& interrupted = *sink;
  PlainBackend backend(std::move(sink), "\r\n");
  interrupted.backend = &backend;
  NoKeyboard keyboard;
  Console console(backend, keyboard);
  console.PrintLine("\xFE Opening");  // ■ is three bytes: the break falls inside the text
  console.Print("halves");
  console.Finish();
  // The first row is 13 bytes: 3 for ■, a space, 7 letters and the two-byte line end. Five are out
  // after "■ O", leaving "pening" and its line end. Of "halves", written by Finish, "halve" is
  // out.
  const std::vector<std::string> expected = {"pening\r\n", "s\r\n"};
  EXPECT_EQ(interrupted.owed_midway, expected);
}

TEST(PlainBackend, OwesOnlyWhatFitsWhereItIsPut) {
  Captured captured;
  PlainBackend backend(CaptureInto(captured));
  NoKeyboard keyboard;
  Console console(backend, keyboard);
  console.Print("abcdef");
  std::array<char, 4> small;
  // The count is what was stored, 4, not the 7 bytes owed with the line end; otherwise the string
  // would read past the array.
  EXPECT_EQ(std::string(small.data(), backend.OwedBytes(small)), "abcd");
}

#ifndef _WIN32

// Both ends of a pipe, closed when it goes.
class Pipe {
 public:
  // When no pipe can be made both descriptors stay -1, which the tests check before they go on.
  Pipe() {
    if (::pipe(fds_) != 0) std::perror("pipe");
  }
  ~Pipe() {
    CloseReadEnd();
    CloseWriteEnd();
  }
  // A copy would close the same descriptors a second time, perhaps after the system had given the
  // numbers to something else.
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void CloseReadEnd() { Close(fds_[0]); }
  void CloseWriteEnd() { Close(fds_[1]); }

  // Everything written until the write end is closed.
  std::string ReadAll() const {
    std::string bytes;
    char block[4096];
    for (;;) {
      const ssize_t got = ::read(fds_[0], block, sizeof block);
      if (got < 0 && errno == EINTR) continue;
      // Zero means that the write end is closed and the pipe is drained; an error also ends the
      // reading, with what has arrived so far.
      if (got <= 0) return bytes;
      bytes.append(block, static_cast<std::size_t>(got));
    }
  }

 private:
  // Takes the descriptor by reference to mark it closed, so a test may close an end early and the
  // destructor then skips it.
  static void Close(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  int fds_[2] = {-1, -1};
};

TEST(PlainBackend, WritesToAFileDescriptorThatTakesPartsOfAWrite) {
  Pipe pipe;
  ASSERT_GE(pipe.write_end(), 0);
  // A non-blocking pipe takes only what fits and then refuses for a while: the backend must
  // write the rest once there is room, not lose it or give up.
  ASSERT_EQ(::fcntl(pipe.write_end(), F_SETFL, O_NONBLOCK), 0);
#ifdef F_SETPIPE_SZ
  // A pipe smaller than the backend's buffer can never take a whole write at once.
  ASSERT_GE(::fcntl(pipe.write_end(), F_SETPIPE_SZ, 4096), 0);
#endif
  std::string received;
  // Must run before the backend writes: with no one draining the pipe, the writer would wait for
  // room forever.
  std::thread reader([&] { received = pipe.ReadAll(); });
  bool lost = false;
  // A ScreenLost that left the test here would destroy a thread not yet joined, which ends the
  // whole process. It is noted instead and checked after the join.
  try {
    PlainBackend backend(std::make_unique<FdSink>(pipe.write_end()));
    NoKeyboard keyboard;
    Console console(backend, keyboard);
    console.PrintLine("\xFE ok");
    // More than a pipe holds, so that the writes must wait for the reader.
    for (int i = 0; i < 2000; ++i) console.PrintLine(Repeat('\xB1', 80));
    console.Print("end");
    console.Finish();
  } catch (const ScreenLost&) {
    lost = true;
  }
  // Comes before the join, since the reader returns only once the write end is closed.
  pipe.CloseWriteEnd();
  reader.join();
  EXPECT_FALSE(lost);

  std::string expected = "■ ok\n";
  std::string line;
  for (int i = 0; i < 80; ++i) line += "▒";
  for (int i = 0; i < 2000; ++i) expected += line + "\n";
  expected += "end\n";
  // The sizes are compared first and the texts only as a yes or no, so a mismatch does not print
  // two strings of 482,011 bytes.
  EXPECT_EQ(received.size(), expected.size());
  EXPECT_TRUE(received == expected);
}

// By default SIGPIPE would kill the test process. Ignored, it lets the write fail with an error,
// which the sink reports as false and the backend turns into ScreenLost.
TEST(PlainBackend, AClosedPipeLosesTheScreen) {
  ::signal(SIGPIPE, SIG_IGN);
  Pipe pipe;
  ASSERT_GE(pipe.write_end(), 0);
  pipe.CloseReadEnd();
  PlainBackend backend(std::make_unique<FdSink>(pipe.write_end()));
  NoKeyboard keyboard;
  Console console(backend, keyboard);
  // Leaves the row open, so nothing is written yet and the failure must come out of Finish.
  console.Print("x");
  EXPECT_THROW(console.Finish(), ScreenLost);
}

#ifdef __linux__
TEST(PlainBackend, AFullDiskLosesTheScreen) {
  // Every write to this device fails as if the disk were full, while opening it succeeds.
  const int fd = ::open("/dev/full", O_WRONLY);
  ASSERT_GE(fd, 0) << "this test needs /dev/full";
  // FdSink does not own the descriptor, so the test closes it itself.
  PlainBackend backend(std::make_unique<FdSink>(fd));
  NoKeyboard keyboard;
  Console console(backend, keyboard);
  console.Print("x");
  EXPECT_THROW(console.Finish(), ScreenLost);
  ::close(fd);
}
#endif

#endif  // _WIN32

}  // namespace
}  // namespace kestrane
