/*
 * Checks the terminal backend by the bytes it sends: a Capture stands in for the terminal,
 * collects each accepted write and supplies a clock that moves only when a test moves it. Tests
 * fill Row cells with Put, pass the returned ColumnSpan to Update, and then look either at raw
 * sequences or at the screen TerminalReplay rebuilds from the bytes. One table test drives a
 * Console through a Tee into both the backend and a RecordingBackend and compares the two screens.
 * A Capture must outlive its backend, whose callbacks point back into it.
 */
#include "console/terminal_backend.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <regex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/recording_backend.h"
#include "testing/terminal_replay.h"

namespace kestrane {
namespace {

using testing::TerminalReplay;

// A terminal backend writing into a string, on a clock the test sets.
struct Capture {
  // Grows over the whole test and is not cleared; to see one call's output, note the size before
  // it and take the rest with substr.
  std::string bytes;
  int writes = 0;
  bool fail = false;
  std::int64_t now = 1000;
  // The mark as a signal would find it while each write is under way.
  const RowStartMark* watched = nullptr;
  std::vector<bool> at_row_start_while_written;

  std::unique_ptr<TerminalBackend> Backend(bool colour = true, int columns = kScreenColumns) {
    TerminalOptions options;
    options.colour = colour;
    options.columns = columns;
    // Both lambdas hold `this`, so the Capture must stay in place while the backend lives.
    // Declared before the backend, it is destroyed after it and still receives what the destructor
    // writes.
    options.clock = [this] { return now; };
    return std::make_unique<TerminalBackend>(
        [this](std::string_view written) {
          // The refusal comes first, so a failed write leaves the marks, the bytes and the count
          // as they were.
          if (fail) return false;
          if (watched != nullptr) at_row_start_while_written.push_back(watched->AtRowStart());
          bytes += written;
          ++writes;
          return true;
        },
        options);
  }

  // Plays all bytes from the start into a new terminal, so it can be called repeatedly in
  // mid-test. `columns` has to match the width given to Backend, or the replay would wrap rows
  // elsewhere.
  TerminalReplay Replay(int columns = kScreenColumns) const {
    TerminalReplay replay(columns);
    replay.Play(bytes);
    return replay;
  }
};

// Puts `text` (code page 437) into `row` from `column` on, in `colour`; returns the columns
// written, as the screen model tells a backend.
ColumnSpan Put(Row& row, int column, std::string_view text, std::uint8_t colour = 7) {
  // Taken before the loop advances `column`. The end is exclusive: "0001" at 60 gives {60, 64}.
  // The text must fit in the row, as nothing here wraps or cuts it.
  const ColumnSpan written{column, column + static_cast<int>(text.size())};
  for (const char c : text) {
    row[static_cast<std::size_t>(column++)] = Cell{static_cast<std::uint8_t>(c), colour};
  }
  return written;
}

// The span of two spans written one after the other.
ColumnSpan Both(ColumnSpan a, ColumnSpan b) {
  // Add takes single columns, so the first and the last column of `b` are enough to widen `a` over
  // both, with any gap between them: {0, 7} and {60, 64} become {0, 64}. `b` must not be empty, or
  // end - 1 would lie before its start.
  a.Add(b.first);
  a.Add(b.end - 1);
  return a;
}

// The SGR colour sequences in `bytes`, as texts.
std::vector<std::string> ColourSequences(const std::string& bytes) {
  // Matches only sequences that end in "m" and hold digits and semicolons, so cursor hiding and
  // showing ("?25l", "?25h") and column moves are left out.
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
  // The blank before "Keeps" was printed in colour 15, yet it is expected ahead of the colour
  // change: a blank has no ink, so the new colour is needed only at the "K".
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
  // The name fills columns 0 to 14 and the blank column 15, so column 16 is the "K" in bright
  // white.
  EXPECT_EQ(replay.CellAt(1, 16).foreground, 97);
  EXPECT_TRUE(replay.cursor_visible());
  EXPECT_EQ(replay.cursor_row(), 3);
  EXPECT_EQ(replay.cursor_column(), 0);
}

TEST(TerminalBackendTest, EachPaletteNumberGetsItsAnsiColour) {
  // The palette and ANSI swap the red and blue bits: 1 (blue) becomes 34 and 4 (red) becomes 31.
  // Numbers 8 to 15 are the bright colours, 90 to 97.
  const int ansi[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int colour = 0; colour < 16; ++colour) {
    SCOPED_TRACE(colour);
    Capture capture;
    auto backend = capture.Backend();
    Row row{};
    Put(row, 0, "X", static_cast<std::uint8_t>(colour));
    backend->Flush(row, 1);
    // The glyph must follow the sequence directly, so that no later sequence can change its
    // colour. Colour 7 is sent as 37 too, not left to the terminal's default.
    EXPECT_NE(capture.bytes.find("\x1b[" + std::to_string(ansi[colour]) + "mX"), std::string::npos);
  }
}

TEST(TerminalBackendTest, NoColourSendsNoColourSequence) {
  Capture capture;
  {
    auto backend = capture.Backend(/*colour=*/false);
    Row row{};
    const ColumnSpan name = Put(row, 0, "Kestrane v1.00\xE1", 12);
    // The inner Put fills the row before Update runs, and Update takes the row by reference, so it
    // sees both texts. They cover columns 0 to 14 and 15 to 21, hence cursor column 22.
    backend->Update(row, 22, Both(name, Put(row, 15, " Notice", 15)));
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
  // These include tab, line feed, carriage return and escape, which a terminal would obey if they
  // were sent raw; each must arrive as the Unicode character of its glyph instead.
  Put(row, 0, std::string_view("\x01\x09\x0A\x0D\x1B\x7F\xFE", 7));
  backend->Flush(row, 7);
  EXPECT_NE(capture.bytes.find("☺○◙♪←⌂■"), std::string::npos);
  EXPECT_TRUE(capture.Replay().unknown().empty()) << "no byte of a text acts on the terminal";
}

TEST(TerminalBackendTest, OnlyTheChangedCellsAreSent) {
  Capture capture;
  auto backend = capture.Backend();
  Row row{};
  const ColumnSpan opening = Put(row, 0, "Opening", 11);
  backend->Update(row, 64, Both(opening, Put(row, 60, "0001", 14)));
  const std::size_t before = capture.bytes.size();
  // An overwrite of shown text waits for the redraw interval, so the clock has to move on before
  // the next Update sends anything.
  capture.now += 100;
  backend->Update(row, 64, Put(row, 60, "0002", 14));
  // Put rewrote columns 60 to 63, but only the last digit differs. Column 63 is 64 in the
  // sequence, which counts from 1, and no colour is sent because 14 is still in force.
  EXPECT_EQ(capture.bytes.substr(before), "\x1b[64G2");
}

// The bounds are for 1000 updates. At 1 ms each, a redraw about every 30 ms makes some 33 writes;
// at 31 ms each update is already due; with a still clock only the first digits, landing on
// blanks, have to go out.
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
    backend->Update(row, 41, Put(row, 0, "\xFE Opening area1\\files.bbs for sorting... ", 11));
    // Read after the opening text has gone out, so that its write is not counted with the
    // counter's.
    const int writes_before = capture.writes;
    for (int count = 1; count <= 1000; ++count) {
      // Adding 10000 and dropping the first digit pads to four places: 7 gives "10007" and then
      // "0007", 1000 gives "11000" and then "1000".
      const std::string digits = std::to_string(10000 + count).substr(1);
      capture.now += c.clock_step_ms;
      backend->Update(row, 64, Put(row, 60, digits, 14));
    }
    const int counter_writes = capture.writes - writes_before;
    EXPECT_GE(counter_writes, c.fewest_writes);
    EXPECT_LE(counter_writes, c.most_writes);
    // The last count may still be waiting for the clock. The flush comes after the writes were
    // counted, so it cannot upset the bounds.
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
  backend->Update(row, 64, Put(row, 60, "0001", 14));
  backend->Update(row, 64, Put(row, 60, "0002", 14));  // an overwrite in the same instant waits
  EXPECT_EQ(capture.Replay().RowText(0), std::string(60, ' ') + "0001");
  // New text goes out at once, with the waiting change.
  backend->Update(row, 73, Put(row, 64, " Writing ", 12));
  // The changed span was columns 64 to 72 only, yet the waiting "2" in column 63 is shown too: the
  // span decides whether to draw, not which cells are drawn.
  EXPECT_EQ(capture.Replay().RowText(0), std::string(60, ' ') + "0002 Writing");
}

TEST(TerminalBackendTest, ShowPendingDrawsTheChangeThatWaits) {
  Capture capture;
  auto backend = capture.Backend();
  Row row{};
  backend->Update(row, 64, Put(row, 60, "0001", 14));
  backend->Update(row, 64, Put(row, 60, "0002", 14));
  backend->Update(row, 64, Put(row, 63, "3", 14));
  backend->Update(row, 64, ColumnSpan{});  // a cursor move writes nothing
  EXPECT_EQ(capture.Replay().RowText(0), std::string(60, ' ') + "0001");
  // Takes no row, so the backend must know the latest state from the Updates before it. Two
  // overwrites have waited, and only their result, "0003", is shown; "0002" never appears.
  backend->ShowPending();
  EXPECT_EQ(capture.Replay().RowText(0), std::string(60, ' ') + "0003");
}

// Hands every call to a terminal backend and to a recording of the rows the screen model has.
class Tee : public ScreenBackend {
 public:
  Tee(ScreenBackend& terminal, RecordingBackend& model) : terminal_(terminal), model_(model) {}

  bool interactive() const override { return true; }
  void Update(const Row& row, int cursor_column, ColumnSpan changed) override {
    // The terminal goes first in each call, so if it throws ScreenLost the model does not record
    // that call.
    terminal_.Update(row, cursor_column, changed);
    model_.Update(row, cursor_column, changed);
  }
  void EndRow(const Row& row) override {
    terminal_.EndRow(row);
    model_.EndRow(row);
  }
  void EnterRowAbove(const Row& row, const Row& above) override {
    terminal_.EnterRowAbove(row, above);
    model_.EnterRowAbove(row, above);
  }
  void Flush(const Row& row, int cursor_column) override {
    terminal_.Flush(row, cursor_column);
    model_.Flush(row, cursor_column);
  }
  void Finish(const Row& row, int cursor_column) override {
    terminal_.Finish(row, cursor_column);
    model_.Finish(row, cursor_column);
  }

 private:
  ScreenBackend& terminal_;
  RecordingBackend& model_;
};

// One thing a program does on the console: print a text, end a row with it, or move to a
// column (1-based).
struct ConsoleStep {
  enum Kind { kPrint, kLine, kColumn } kind;
  std::string text;
  // Read only for kColumn steps, as `text` is only for the other two kinds.
  int column = 0;
};

ConsoleStep Print(std::string text) { return {ConsoleStep::kPrint, std::move(text)}; }
ConsoleStep Line(std::string text = {}) { return {ConsoleStep::kLine, std::move(text)}; }
ConsoleStep Column(int column) { return {ConsoleStep::kColumn, {}, column}; }

struct ConsoleCase {
  std::string_view name;
  std::vector<ConsoleStep> steps;
};

// The console tells the terminal only the columns it wrote; whatever a program does, text that
// lands on a blank must reach the terminal at once, on a clock that never moves.
TEST(TerminalBackendTest, ThroughTheConsoleNewTextIsNeverLeftWaiting) {
  // Each \x1D moves the cursor one column left. Column(65) is index 64, so four of them lead back
  // to 60, where the counter's digits start.
  const std::string back4(4, '\x1D');
  // Moving left past column 0 goes on in the row above: after "ab" the cursor is at 2, and three
  // steps back reach column 79 there. Texts of 70 and 12 characters make 82, too many for one row,
  // while 78 and 2 fill it exactly.
  const std::vector<ConsoleCase> cases = {
      {"the counter after the opening text",
       {Print("Opening AREA1 for sorting... "), Column(65), Print(back4 + "0001"),
        Print(back4 + "0002"), Print(back4 + "0003"), Print(" Writing "), Line("Done")}},
      {"back over blanks, then text",
       {Print("ab"), Column(41), Print(std::string(5, '\x1D') + "xyz"), Column(50),
        Print("cd" + std::string(8, '\x1D') + "Q")}},
      {"a text that does not fit starts the next row",
       {Print(std::string(70, 'a')), Print("0123456789AB"), Print("c")}},
      {"the deferred wrap ends the row at the next glyph",
       {Print(std::string(78, 'x')), Print("yy"), Print("z"), Print(back4 + "w")}},
      {"up into the row above and back into the row left",
       {Line("first row"), Print("ab"), Print(std::string(3, '\x1D')), Print("Y"), Line(),
        Column(4), Print("c")}},
      {"two rows up and back down, the rows below kept",
       {Line(std::string(80, '-')), Line("upper"), Print("low"), Print(std::string(4, '\x1D')),
        Print(std::string(80, '\x1D')), Print("!"), Line(), Column(10), Line(), Column(2)}},
  };
  for (const ConsoleCase& c : cases) {
    SCOPED_TRACE(c.name);
    Capture capture;  // its clock never moves: only new text is drawn before the flush
    auto terminal = capture.Backend();
    RecordingBackend model(/*interactive=*/true);
    Tee tee(*terminal, model);
    NoKeyboard keyboard;
    Console console(tee, keyboard);
    for (std::size_t step = 0; step < c.steps.size(); ++step) {
      SCOPED_TRACE("after step " + std::to_string(step + 1));
      const ConsoleStep& s = c.steps[step];
      switch (s.kind) {
        case ConsoleStep::kPrint:
          console.Print(s.text);
          break;
        case ConsoleStep::kLine:
          console.PrintLine(s.text);
          break;
        case ConsoleStep::kColumn:
          console.MoveToColumn(s.column);
          break;
      }
      // A line end leaves the row entered to the next update, which is checked.
      if (s.kind == ConsoleStep::kLine) continue;
      const TerminalReplay replay = capture.Replay();
      // The terminal's cursor may still wait to move with the next drawing; its rows may not.
      const int row = model.cursor_row();
      // CellAt below needs a row the replay has; the assertion ends the test rather than read past
      // the last one.
      ASSERT_LT(row, replay.row_count()) << model.Transcript();
      const Row& model_row = model.rows()[static_cast<std::size_t>(row)];
      for (int column = 0; column < kScreenColumns; ++column) {
        // Only cells with ink in the model are checked, and only for ink on the terminal, not for
        // the same glyph: an overwrite may rightly still show the old character while the clock
        // stands still.
        if (model_row[static_cast<std::size_t>(column)].glyph == ' ') continue;
        EXPECT_NE(replay.CellAt(row, column).glyph, " ") << "column " << column << " waits\n"
                                                         << model.Transcript();
      }
    }
    // Brings out the overwrites still waiting, so that from here the two screens must agree in
    // every row and not just in where they have ink.
    console.Pause(0);
    EXPECT_EQ(capture.Replay().RowTexts(), model.Texts()) << model.Transcript();
  }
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
  // A blank row between the two would mean that the full row's wrap and its line end had each
  // moved the cursor down.
  EXPECT_EQ(capture.Replay().RowTexts(), (std::vector<std::string>{std::string(80, '='), "next"}));
}

TEST(TerminalBackendTest, CursorLeftIntoTheRowAboveRedrawsItsLastColumn) {
  Capture capture;
  auto backend = capture.Backend();
  Row above{};
  Put(above, 0, std::string(80, 'x'));
  backend->EndRow(above);
  Row row{};
  backend->Update(row, 2, Put(row, 0, "ab"));
  backend->EnterRowAbove(row, above);
  // Changed only after EnterRowAbove was told what the row holds, so the flush finds one differing
  // cell, in the last column. Cursor column 80 stands just past it.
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
  // Columns 61 to 64 lie beyond the 60 shown, so the digits must neither appear nor wrap onto a
  // second row.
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
  backend->Update(row, 4, Put(row, 0, "Done"));
  // Column 65 is far past the drawn text, so the cursor has to be placed by itself, not just left
  // where "Done" ended.
  backend->Finish(row, 65);
  const TerminalReplay replay = capture.Replay();
  EXPECT_EQ(replay.cursor_column(), 65);
  EXPECT_TRUE(replay.cursor_visible());
  EXPECT_TRUE(replay.cursor_was_hidden());
}

TEST(TerminalBackendTest, TheRowStartMarkSaysWhetherTheCursorStandsAtTheStartOfABlankRow) {
  Capture capture;
  auto backend = capture.Backend();
  const RowStartMark& mark = backend->row_start();
  capture.watched = &mark;
  EXPECT_FALSE(mark.AtRowStart()) << "nothing is known before the first write";
  Row row{};
  backend->EndRow(row);
  EXPECT_TRUE(mark.AtRowStart()) << "a row ended";
  backend->Flush(row, 0);
  EXPECT_TRUE(mark.AtRowStart()) << "nothing drawn since";
  backend->Update(row, 7, Put(row, 0, "Opening"));
  EXPECT_FALSE(mark.AtRowStart()) << "a row in progress";
  backend->EndRow(row);
  EXPECT_TRUE(mark.AtRowStart());
  Row blank{};
  backend->EndRow(blank);
  EXPECT_TRUE(mark.AtRowStart());
  backend->EnterRowAbove(blank, row);
  backend->Flush(row, 0);
  EXPECT_FALSE(mark.AtRowStart()) << "the row above holds text";
  backend->EndRow(row);
  // The cell already showed a blank, so nothing is sent and the terminal's cursor stays at column
  // 0 even though Flush names column 3. Finish with the same column does move it.
  backend->Update(blank, 3, Put(blank, 2, " "));
  backend->Flush(blank, 3);
  EXPECT_TRUE(mark.AtRowStart()) << "a blank drawn only where one is shown moves nothing";
  backend->Finish(blank, 3);
  EXPECT_FALSE(mark.AtRowStart()) << "the cursor placed further on the row";
  // While a write goes out, the cursor may stand where it starts or where it ends: only the
  // blank row's line end, from one row start to the next, is at a row start throughout.
  EXPECT_EQ(capture.at_row_start_while_written,
            (std::vector<bool>{false, false, false, true, false, false, false}));
}

TEST(TerminalBackendTest, WithoutFinishTheDestructorGivesTheTerminalBack) {
  Capture capture;
  {
    // Lives in an inner scope so that its destructor has written before the checks read the bytes.
    auto backend = capture.Backend();
    Row row{};
    backend->Update(row, 4, Put(row, 0, "half"));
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
    EXPECT_THROW(backend->Update(row, 4, Put(row, 0, "text")), ScreenLost);
    // Writes would succeed again from here, so the count of 0 at the end shows that the backend
    // itself stopped, through EndRow, Finish and its destructor.
    capture.fail = false;
    EXPECT_NO_THROW(backend->EndRow(row));
    EXPECT_NO_THROW(backend->Finish(row, 4));
  }
  EXPECT_EQ(capture.writes, 0);
}

}  // namespace
}  // namespace kestrane
