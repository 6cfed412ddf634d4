#include "console/terminal_backend.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/terminal_replay.h"

namespace kestrane {
namespace {

// A terminal backend writing into a string, on a clock the test sets.
struct Capture {
  std::string bytes;
  int writes = 0;
  bool fail = false;
  std::int64_t now = 1000;

  std::unique_ptr<TerminalBackend> Backend(bool colour = true, int columns = kScreenColumns) {
    TerminalOptions options;
    options.colour = colour;
    options.columns = columns;
    options.clock = [this] { return now; };
    return std::make_unique<TerminalBackend>(
        [this](std::string_view written) {
          if (fail) return false;
          bytes += written;
          ++writes;
          return true;
        },
        options);
  }

  TerminalReplay Replay(int columns = kScreenColumns) const {
    TerminalReplay replay(columns);
    replay.Play(bytes);
    return replay;
  }
};

// Puts `text` (code page 437) into `row` from `column` on, in `colour`.
void Put(Row& row, int column, std::string_view text, std::uint8_t colour = 7) {
  for (const char c : text) {
    row[static_cast<std::size_t>(column++)] = Cell{static_cast<std::uint8_t>(c), colour};
  }
}

// The SGR colour sequences in `bytes`, as texts.
std::vector<std::string> ColourSequences(const std::string& bytes) {
  static const std::regex kSgr("\x1b\\[[0-9;]*m");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), kSgr);
       it != std::sregex_iterator(); ++it) {
    found.push_back(it->str());
  }
  return found;
}

TEST(TerminalBackendTest, BannerIsDrawnInItsColoursBetweenCursorHideAndShow) {
  Capture capture;
  {
    auto backend = capture.Backend();
    NoKeyboard keyboard;
    Console console(*backend, keyboard);
    console.PrintLine();
    console.SetColour(12);
    console.Print("Kestrane v1.00\xE1");
    console.SetColour(15);
    console.PrintLine(" Keeps the file lists in order");
    console.SetColour(10);
    console.PrintLine("Credits");
    console.Finish();
  }
  const std::string& out = capture.bytes;
  EXPECT_EQ(out.rfind("\x1b[?25l", 0), 0u) << "the cursor is hidden before anything is drawn";
  EXPECT_NE(out.find("\x1b[91mKestrane v1.00\xC3\x9F \x1b[97mKeeps the file lists in order"),
            std::string::npos);
  EXPECT_NE(out.find("\x1b[92mCredits"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\x1b[0m\x1b[?25h")) << "attributes reset and cursor shown last";

  const TerminalReplay replay = capture.Replay();
  EXPECT_TRUE(replay.unknown().empty());
  EXPECT_EQ(replay.RowTexts(),
            (std::vector<std::string>{"", "Kestrane v1.00ß Keeps the file lists in order",
                                      "Credits", ""}));
  EXPECT_EQ(replay.CellAt(1, 0).foreground, 91);
  EXPECT_EQ(replay.CellAt(1, 16).foreground, 97);
  EXPECT_TRUE(replay.cursor_visible());
  EXPECT_EQ(replay.cursor_row(), 3);
  EXPECT_EQ(replay.cursor_column(), 0);
}

TEST(TerminalBackendTest, EachPaletteNumberGetsItsAnsiColour) {
  const int ansi[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    Capture capture;
    auto backend = capture.Backend();
    Row row{};
    Put(row, 0, "X", static_cast<std::uint8_t>(colour));
    backend->Flush(row, 1);
    EXPECT_NE(capture.bytes.find("\x1b[" + std::to_string(ansi[colour]) + "mX"), std::string::npos);
  }
}

TEST(TerminalBackendTest, NoColourSendsNoColourSequence) {
  Capture capture;
  {
    auto backend = capture.Backend(/*colour=*/false);
    Row row{};
    Put(row, 0, "Kestrane v1.00\xE1", 12);
    Put(row, 15, " Notice", 15);
    backend->Update(row, 22);
    backend->EndRow(row);
    backend->Finish(Row{}, 0);
  }
  // Only the reset at the end, which gives back whatever the terminal had.
  EXPECT_EQ(ColourSequences(capture.bytes), std::vector<std::string>{"\x1b[0m"});
  EXPECT_EQ(capture.Replay().RowText(0), "Kestrane v1.00ß Notice");
}

TEST(TerminalBackendTest, EveryByteShowsAsItsGlyph) {
  Capture capture;
  auto backend = capture.Backend();
  Row row{};
  Put(row, 0, std::string_view("\x01\x09\x0A\x0D\x1B\x7F\xFE", 7));
  backend->Flush(row, 7);
  EXPECT_NE(capture.bytes.find("☺○◙♪←⌂■"), std::string::npos);
  EXPECT_TRUE(capture.Replay().unknown().empty()) << "no byte of a text acts on the terminal";
}

TEST(TerminalBackendTest, OnlyTheChangedCellsAreSent) {
  Capture capture;
  auto backend = capture.Backend();
  Row row{};
  Put(row, 0, "Opening", 11);
  Put(row, 60, "0001", 14);
  backend->Update(row, 64);
  const std::size_t before = capture.bytes.size();
  Put(row, 60, "0002", 14);
  capture.now += 100;
  backend->Update(row, 64);
  EXPECT_EQ(capture.bytes.substr(before), "\x1b[64G2");
}

struct CounterCase {
  std::string_view name;
  std::int64_t clock_step_ms;  // how far the clock moves between two counter updates
  int fewest_writes;
  int most_writes;
};

TEST(TerminalBackendTest, CounterUpdatesAreCoalescedByTheClock) {
  const std::vector<CounterCase> cases = {
      {"a fast list is drawn a few times", 0, 1, 3},
      {"a list of 1 ms per line is drawn every 30 lines or so", 1, 30, 40},
      {"a slow list is drawn at every line", 31, 1000, 1003},
  };
  for (const CounterCase& c : cases) {
    SCOPED_TRACE(c.name);
    Capture capture;
    auto backend = capture.Backend();
    Row row{};
    Put(row, 0, "\xFE Opening area1\\files.bbs for sorting... ", 11);
    backend->Update(row, 41);
    const int writes_before = capture.writes;
    for (int count = 1; count <= 1000; ++count) {
      const std::string digits = std::to_string(10000 + count).substr(1);
      Put(row, 60, digits, 14);
      capture.now += c.clock_step_ms;
      backend->Update(row, 64);
    }
    const int counter_writes = capture.writes - writes_before;
    EXPECT_GE(counter_writes, c.fewest_writes);
    EXPECT_LE(counter_writes, c.most_writes);
    backend->Flush(row, 64);
    const TerminalReplay replay = capture.Replay();
    std::string counter;
    for (int column = 60; column < 64; ++column) counter += replay.CellAt(0, column).glyph;
    EXPECT_EQ(counter, "1000");
  }
}

TEST(TerminalBackendTest, NewTextIsShownAtOnceBetweenRedraws) {
  Capture capture;
  auto backend = capture.Backend();
  Row row{};
  Put(row, 60, "0001", 14);
  backend->Update(row, 64);
  Put(row, 60, "0002", 14);
  backend->Update(row, 64);  // an overwrite in the same instant waits
  EXPECT_EQ(capture.Replay().RowText(0), std::string(60, ' ') + "0001");
  Put(row, 64, " Writing ", 12);
  backend->Update(row, 73);  // new text goes out at once, with the waiting change
  EXPECT_EQ(capture.Replay().RowText(0), std::string(60, ' ') + "0002 Writing");
}

TEST(TerminalBackendTest, EightyColumnsAndALineEndMakeOneRow) {
  Capture capture;
  auto backend = capture.Backend();
  Row full{};
  Put(full, 0, std::string(80, '='), 15);
  backend->EndRow(full);
  Row next{};
  Put(next, 0, "next", 15);
  backend->Flush(next, 4);
  EXPECT_EQ(capture.Replay().RowTexts(), (std::vector<std::string>{std::string(80, '='), "next"}));
}

TEST(TerminalBackendTest, CursorLeftIntoTheRowAboveRedrawsItsLastColumn) {
  Capture capture;
  auto backend = capture.Backend();
  Row above{};
  Put(above, 0, std::string(80, 'x'));
  backend->EndRow(above);
  Row row{};
  Put(row, 0, "ab");
  backend->Update(row, 2);
  backend->EnterRowAbove(row, above);
  Put(above, 79, "Y");
  backend->Flush(above, 80);
  const TerminalReplay replay = capture.Replay();
  EXPECT_EQ(replay.RowTexts(), (std::vector<std::string>{std::string(79, 'x') + "Y", "ab"}));
  EXPECT_TRUE(replay.unknown().empty());
}

TEST(TerminalBackendTest, ANarrowTerminalShowsTheStartOfEachRowOnOneRow) {
  Capture capture;
  auto backend = capture.Backend(/*colour=*/true, /*columns=*/60);
  Row row{};
  Put(row, 0, std::string(70, 'a'));
  Put(row, 61, "0042");
  backend->EndRow(row);
  Row next{};
  Put(next, 0, "b");
  backend->Finish(next, 1);
  const TerminalReplay replay = capture.Replay(60);
  EXPECT_EQ(replay.RowTexts(), (std::vector<std::string>{std::string(60, 'a'), "b"}));
  EXPECT_EQ(replay.cursor_column(), 1);
}

TEST(TerminalBackendTest, FinishLeavesTheCursorWhereTheScreenHasIt) {
  Capture capture;
  auto backend = capture.Backend();
  Row row{};
  Put(row, 0, "Done");
  backend->Update(row, 4);
  backend->Finish(row, 65);
  const TerminalReplay replay = capture.Replay();
  EXPECT_EQ(replay.cursor_column(), 65);
  EXPECT_TRUE(replay.cursor_visible());
  EXPECT_TRUE(replay.cursor_was_hidden());
}

TEST(TerminalBackendTest, WithoutFinishTheDestructorGivesTheTerminalBack) {
  Capture capture;
  {
    auto backend = capture.Backend();
    Row row{};
    Put(row, 0, "half");
    backend->Update(row, 4);
  }
  EXPECT_TRUE(capture.bytes.ends_with("\x1b[0m\x1b[?25h"));
  EXPECT_TRUE(capture.Replay().cursor_visible());
}

TEST(TerminalBackendTest, AFailedWriteIsScreenLostAndEndsAllOutput) {
  Capture capture;
  {
    auto backend = capture.Backend();
    capture.fail = true;
    Row row{};
    Put(row, 0, "text");
    EXPECT_THROW(backend->Update(row, 4), ScreenLost);
    capture.fail = false;
    EXPECT_NO_THROW(backend->EndRow(row));
    EXPECT_NO_THROW(backend->Finish(row, 4));
  }
  EXPECT_EQ(capture.writes, 0);
}

}  // namespace
}  // namespace kestrane
