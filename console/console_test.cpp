/*
 * Drives a Console with print, colour, cursor and key calls and compares what reaches a recording
 * backend: row texts, cell colours, the cursor and the number of calls. A Screen ties one backend
 * and one scripted keyboard to one console, and each layout case gets a new one, so no cursor
 * position or colour carries over. Expected rows leave out trailing blanks but include the row the
 * cursor is on, even when it is empty.
 */
#include "console/console.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/recording_backend.h"
#include "testing/scripted_keyboard.h"

namespace kestrane {
namespace {

std::string Repeat(char c, int count) { return std::string(static_cast<std::size_t>(count), c); }

// The counter text the list pass prints for line `number`: four columns back, four digits.
std::string CounterText(int number) {
  // Four digits and the terminating NUL need five bytes. The width is only a minimum: 10000 would
  // print five digits, and the text would then no longer cover exactly the four columns it backs
  // over.
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", number);
  return std::string("\x1d\x1d\x1d\x1d") + digits;
}

// The members depend on their order: console binds references to backend and keyboard, so both
// must be built before it and destroyed after it.
struct Screen {
  explicit Screen(bool interactive = false) : backend(interactive) {
    // Notes how many flushes had happened when the wait began, which lets a test prove the order
    // of the two and not just that both took place.
    keyboard.on_pause = [this] { flushes_before_pause.push_back(backend.flush_count()); };
  }
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  RecordingBackend backend;
  testing::ScriptedKeyboard keyboard;
  Console console{backend, keyboard};
  std::vector<int> flushes_before_pause;  // the backend's flushes at each pause
};

// The row and 0-based column of the cursor; column 80 is just after the last column.
struct Cursor {
  // Counts from the first row printed, not from the top of the 25-row screen, so it keeps growing
  // as rows scroll off.
  int row;
  int column;
};

struct LayoutCase {
  const char* name;
  std::function<void(Console&)> draw;
  std::vector<std::string> rows;
  Cursor cursor;
};

void CheckLayouts(const std::vector<LayoutCase>& cases) {
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    Screen screen;
    c.draw(screen.console);
    EXPECT_EQ(screen.backend.Texts(), c.rows) << screen.backend.Transcript();
    EXPECT_EQ(screen.backend.cursor_row(), c.cursor.row);
    EXPECT_EQ(screen.backend.cursor_column(), c.cursor.column);
  }
}

// The fit rule is applied once to a whole text, before its first byte, while the wrap is checked
// for each glyph. With 70 columns used, 10 bytes equal the 10 left and stay, and 11 move down
// whole. At column 1 the rule is skipped, so 200 bytes split into 80, 80 and 40. A full row stays
// open until something more is written, hence cursor column 80.
TEST(Console, LineFitAndWrap) {
  const std::string a70 = Repeat('a', 70);
  CheckLayouts({
      {"text that fits exactly stays on the row",
       [&](Console& c) {
         c.Print(a70);
         c.Print(Repeat('b', 10));
       },
       {a70 + Repeat('b', 10)},
       {0, 80}},
      {"text one too long starts the next row",
       [&](Console& c) {
         c.Print(a70);
         c.Print(Repeat('b', 11));
       },
       {a70, Repeat('b', 11)},
       {1, 11}},
      {"at column 1 a long text wraps across rows",
       [](Console& c) { c.Print(Repeat('x', 200)); },
       {Repeat('x', 80), Repeat('x', 80), Repeat('x', 40)},
       {2, 40}},
      {"80 characters and a line end make one row",
       [](Console& c) { c.PrintLine(Repeat('x', 80)); },
       {Repeat('x', 80), ""},
       {1, 0}},
      {"81 characters make two rows",
       [](Console& c) { c.PrintLine(Repeat('x', 81)); },
       {Repeat('x', 80), "x", ""},
       {2, 0}},
      {"two full rows leave the cursor after the last column",
       [](Console& c) { c.Print(Repeat('x', 160)); },
       {Repeat('x', 80), Repeat('x', 80)},
       {1, 80}},
      {"a line end after the last column ends only that row",
       [](Console& c) {
         c.Print(Repeat('x', 80));
         // No columns are left, but an empty text needs none, so the fit rule ends nothing and the
         // line end closes the full row once, with no blank row after it.
         c.PrintLine();
         c.PrintLine("next");
       },
       {Repeat('x', 80), "next", ""},
       {2, 0}},
      {"a text after the last column starts the next row",
       [](Console& c) {
         c.Print(Repeat('x', 80));
         c.Print("y");
       },
       {Repeat('x', 80), "y"},
       {1, 1}},
      {"an empty text after the last column changes nothing",
       [](Console& c) {
         c.Print(Repeat('x', 80));
         c.Print("");
       },
       {Repeat('x', 80)},
       {0, 80}},
      {"an empty line at column 1 leaves a blank row",
       [](Console& c) {
         c.PrintLine();
         c.PrintLine("a");
       },
       {"", "a", ""},
       {2, 0}},
      {"an empty line mid-row ends that row",
       [](Console& c) {
         c.Print("abc");
         c.PrintLine();
       },
       {"abc", ""},
       {1, 0}},
      {"leading blanks are cells like any other",
       [](Console& c) {
         c.Print(Repeat('a', 75));
         c.Print("     ");
         c.Print(" b");
       },
       {Repeat('a', 75), " b"},
       {1, 2}},
  });
}

TEST(Console, CursorLeftByte) {
  const std::string hello_row = "hello" + Repeat(' ', 74) + "Y";
  CheckLayouts({
      {"moves left and overwrites", [](Console& c) { c.Print("abc\x1d\x1dX"); }, {"aXc"}, {0, 2}},
      {"erases nothing", [](Console& c) { c.Print("abc\x1d\x1d\x1d"); }, {"abc"}, {0, 0}},
      {"from column 1 goes to the last column of the row above",
       [](Console& c) {
         c.PrintLine("hello");
         c.Print("\x1dY");
       },
       {hello_row, ""},
       {0, 80}},
      {"after going up, a wrap comes back to the row below",
       [](Console& c) {
         c.PrintLine("hello");
         c.Print("\x1dY");
         c.Print("Z");
       },
       {hello_row, "Z"},
       {1, 1}},
      {"the row left upward keeps its text",
       [](Console& c) {
         c.PrintLine("top");
         c.Print("below");
         c.MoveToColumn(1);
         c.Print("\x1d");
         // Moving up put the cursor on the last column of the first row. Ending that row brings
         // back the saved one at column 1, so the B replaces only its first letter.
         c.PrintLine();
         c.Print("B");
       },
       {"top", "Below"},
       {1, 1}},
      {"with no row above it stays in column 1",
       [](Console& c) {
         // The literal is split because a hex escape takes in every hex digit that follows it, and
         // A is one.
         c.Print(
             "\x1d\x1d"
             "A");
       },
       {"A"},
       {0, 1}},
      {"from after the last column goes to column 80",
       [](Console& c) { c.Print(Repeat('x', 80) + "\x1d" + "y"); },
       {Repeat('x', 79) + "y"},
       {0, 80}},
      {"counts toward the length of its text",
       [](Console& c) {
         c.Print(Repeat('a', 74));
         c.Print(
             "\x1d\x1d\x1d\x1d"
             "12");  // six bytes, six columns left: fits
       },
       {Repeat('a', 70) + "12aa"},
       {0, 72}},
      {"a text one byte too long ends the row first, and then goes up from column 1",
       [](Console& c) {
         c.Print(Repeat('a', 74));
         // Seven bytes do not fit in six columns, so the row ends first. The first step left then
         // returns to its last column, index 79, and three more reach index 76; the digits fill 76
         // to 78 and leave 74 and 75 blank.
         c.Print(
             "\x1d\x1d\x1d\x1d"
             "123");
       },
       {Repeat('a', 74) + "  123", ""},
       {0, 79}},
  });
}

TEST(Console, CursorLeftReachesBackOnlyAScreenful) {
  Screen screen;
  // With the cursor on row 30, only rows 6 to 29 can still be reached; the console has dropped
  // rows 0 to 5.
  for (int i = 0; i < 30; ++i) screen.console.PrintLine("r" + std::to_string(i));
  // Each row above costs 80 steps; the extra steps find no row above the screen's top.
  screen.console.Print(Repeat('\x1d', Console::kRowsAbove * kScreenColumns + 5) + "X");

  const int top = 30 - Console::kRowsAbove;
  EXPECT_EQ(screen.backend.Text(top), "X" + std::to_string(top)) << screen.backend.Transcript();
  EXPECT_EQ(screen.backend.Text(top - 1), "r" + std::to_string(top - 1));
  EXPECT_EQ(screen.backend.cursor_row(), top);
  EXPECT_EQ(screen.backend.cursor_column(), 1);
  EXPECT_EQ(screen.backend.rows().size(), 31u);
}

TEST(Console, MoveToColumn) {
  CheckLayouts({
      {"moves within the row",
       [](Console& c) {
         c.Print("abcdef");
         c.MoveToColumn(3);
         c.Print("Z");
       },
       {"abZdef"},
       {0, 3}},
      {"column 65 is 0-based 64", [](Console& c) { c.MoveToColumn(65); }, {""}, {0, 64}},
      {"below 1 is column 1",
       [](Console& c) {
         c.Print("abc");
         c.MoveToColumn(-3);
       },
       {"abc"},
       {0, 0}},
      {"beyond 80 is column 80",
       [](Console& c) {
         c.MoveToColumn(200);
         c.Print("z");
       },
       {Repeat(' ', 79) + "z"},
       {0, 80}},
      {"cancels the wrap after the last column",
       [](Console& c) {
         c.Print(Repeat('x', 80));
         // Steps back from the pending wrap at index 80 to index 79, so the y replaces the last x
         // and needs no new row.
         c.MoveToColumn(80);
         c.Print("y");
       },
       {Repeat('x', 79) + "y"},
       {0, 80}},
  });
}

TEST(Console, CounterRunsInColumns61To64) {
  Screen screen;
  Console& console = screen.console;
  console.SetColour(11);
  console.Print("\xFE Opening ");
  console.SetColour(14);
  console.Print("c:\\bbs\\util");
  console.Print("\\files.bbs");
  console.SetColour(11);
  console.Print(" for sorting... ");
  // Column 65 is index 64, one past the counter. Each counter text backs up to index 60, writes 60
  // to 63 and ends at 64 again, so the next needs no move of its own.
  console.MoveToColumn(65);
  console.SetColour(14);
  for (int line = 1; line <= 42; ++line) console.Print(CounterText(line));
  EXPECT_EQ(screen.backend.cursor_column(), 64);
  console.SetColour(12);
  console.Print(" Writing ");
  console.SetColour(10);
  console.PrintLine("Done");

  std::string head = "\xFE Opening c:\\bbs\\util\\files.bbs for sorting... ";
  const int head_length = static_cast<int>(head.size());
  head.resize(60, ' ');
  EXPECT_EQ(screen.backend.Texts(), (std::vector<std::string>{head + "0042 Writing Done", ""}));
  // Colours are one hex digit a cell: b is 11, e is 14, c is 12, a is 10. The head is 10 + 21 + 16
  // = 47 bytes long, so the 13 cells up to index 60 were never written and keep the default 7.
  EXPECT_EQ(screen.backend.Colours(0), Repeat('b', 10) + Repeat('e', 21) + Repeat('b', 16) +
                                           Repeat('7', 60 - head_length) + "eeee" + Repeat('c', 9) +
                                           Repeat('a', 4));
}

TEST(Console, CounterOverwritesALongProgressText) {
  Screen screen;
  screen.console.Print(Repeat('t', 70));
  screen.console.MoveToColumn(65);
  const int updates_before = screen.backend.update_count();
  for (int line = 1; line <= 1200; ++line) screen.console.Print(CounterText(line));

  EXPECT_EQ(screen.backend.Texts(),
            (std::vector<std::string>{Repeat('t', 60) + "1200" + Repeat('t', 6)}));
  EXPECT_EQ(screen.backend.cursor_column(), 64);
  EXPECT_EQ(screen.backend.update_count() - updates_before, 1200);  // one per counter text
}

TEST(Console, EachCellKeepsTheColourItWasWrittenIn) {
  Screen screen;
  screen.console.SetColour(12);
  screen.console.Print("Kestrane v1.00\xE1");
  screen.console.SetColour(15);
  screen.console.PrintLine(" notice");
  screen.console.SetColour(10);
  screen.console.Print("credits");
  screen.console.SetColour(12);
  // From index 7 three steps lead back to index 4, so only the i and t are rewritten, in colour
  // 12, and the final s keeps colour 10.
  screen.console.Print(
      "\x1d\x1d\x1d"
      "IT");

  EXPECT_EQ(screen.backend.Text(0), "Kestrane v1.00\xE1 notice");
  EXPECT_EQ(screen.backend.Colours(0), Repeat('c', 15) + Repeat('f', 7));
  EXPECT_EQ(screen.backend.Text(1), "credITs");
  EXPECT_EQ(screen.backend.Colours(1), "aaaacca");
}

TEST(Console, PauseShowsEverythingAndWaitsOnlyOnALiveDisplay) {
  for (const bool interactive : {false, true}) {
    SCOPED_TRACE(interactive ? "live display" : "stream");
    Screen screen(interactive);
    screen.console.Print("banner");
    screen.console.Pause(36);
    EXPECT_EQ(screen.backend.flush_count(), 1);
    EXPECT_EQ(screen.backend.Text(0), "banner");
    if (interactive) {
      EXPECT_EQ(screen.keyboard.pauses(), std::vector<int>{36});
      // The flush count was already 1 when the wait began; 0 would mean waiting before the banner
      // was shown.
      EXPECT_EQ(screen.flushes_before_pause, std::vector<int>{1});
    } else {
      EXPECT_TRUE(screen.keyboard.pauses().empty());
    }
  }
}

TEST(Console, KeysComeFromTheKeyboard) {
  Screen screen;
  for (const Key key : {Key{kEnterKey, 0}, Key{0, 0x3B}, Key{kEscapeKey, 0}}) {
    screen.keyboard.Type(key);
  }
  screen.console.StartPass();
  EXPECT_EQ(screen.keyboard.passes_started(), 1);
  EXPECT_EQ(screen.console.PollKey(), (Key{kEnterKey, 0}));
  EXPECT_EQ(screen.console.PollKey(), (Key{0, 0x3B}));
  EXPECT_EQ(screen.console.PollKey(), (Key{kEscapeKey, 0}));
  EXPECT_EQ(screen.console.PollKey(), std::nullopt);
}

TEST(Console, FinishHandsOverTheOpenRowOnce) {
  Screen screen;
  screen.console.PrintLine("first");
  screen.console.Print("last");
  screen.console.Finish();
  // Returns before reaching the backend, so the open row is not handed over twice.
  screen.console.Finish();
  EXPECT_EQ(screen.backend.finish_count(), 1);
  EXPECT_EQ(screen.backend.Texts(), (std::vector<std::string>{"first", "last"}));
  EXPECT_EQ(screen.backend.cursor_column(), 4);
}

TEST(RecordingBackend, TranscriptShowsGlyphsAndTheCursorRow) {
  Screen screen;
  screen.console.PrintLine("\xFE ok  ");
  // Only byte 29 moves the cursor; another control byte such as 0x01 takes a cell and shows as its
  // glyph.
  screen.console.Print("\x01x");
  EXPECT_EQ(screen.backend.Transcript(), "   0  |■ ok|\n   1 >|☺x|\n");
}

}  // namespace
}  // namespace kestrane
