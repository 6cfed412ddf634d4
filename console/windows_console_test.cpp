// The Windows console backend, keyboard and console modes, driven through the console seam by
// a console in memory: what a real console would show and hand out, without one.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/windows_console_backend.h"
#include "console/windows_console_modes.h"
#include "console/windows_console_session.h"
#include "console/windows_fake_console.h"
#include "console/windows_key_events.h"
#include "console/windows_keyboard.h"

namespace kestrane {
namespace {

using testing::FakeConsoleInput;
using testing::FakeConsoleScreen;
using testing::FakeInputState;
using testing::FakeScreenState;
using testing::KeyEvent;

// In a console attribute the low four bits are the text colour and the next four the background,
// so 0x10 with text colour 7 makes 0x17.
constexpr WORD kBlueBackground = 0x10;
constexpr DWORD kAlt = LEFT_ALT_PRESSED;
constexpr DWORD kCtrl = LEFT_CTRL_PRESSED;
// Windows reports AltGr as right Alt together with left Ctrl, so a character typed with it must
// not be taken for an Alt or a Ctrl key.
constexpr DWORD kAltGr = RIGHT_ALT_PRESSED | LEFT_CTRL_PRESSED;

// A key has a character or a scan code and the other part is zero, so comparing whole keys also
// catches one reported in the wrong form.
Key Character(std::uint8_t character) { return Key{character, 0}; }
Key Extended(std::uint8_t scan_code) { return Key{0, scan_code}; }

// ---- Key events ----

TEST(WindowsKeyEventTest, KeysAreWhatAPcKeyboardReports) {
  // An empty key means that the event must give no key at all; the text names the row when its
  // check fails.
  struct Case {
    const char* what;
    KEY_EVENT_RECORD event;
    std::optional<Key> key;
  };
  // The function keys show how modifiers choose the code: F1 has scan code 59 and gives 59 alone,
  // 84 with Shift (59 + 25), 94 with Ctrl (59 + 35) and 104 with Alt (59 + 45). Alt-1 turns scan
  // code 2 into 120. The two End rows with Alt differ just in ENHANCED_KEY, which tells the grey
  // key from the keypad. The last row is a key going up that still gives a character, since the
  // composed one arrives when Alt is let go.
  const std::vector<Case> cases = {
      {"Enter", KeyEvent(VK_RETURN, L'\r', 28), Character(13)},
      {"Escape", KeyEvent(VK_ESCAPE, 0x1B, 1), Character(27)},
      {"Ctrl-C, with Ctrl-C processing off", KeyEvent('C', 3, 46, kCtrl), Character(3)},
      {"a letter", KeyEvent('A', L'a', 30), Character('a')},
      {"a character of code page 437", KeyEvent(0, L'\u00E9', 0), Character(0x82)},
      {"a character code page 437 lacks", KeyEvent(0, L'\u20AC', 0), std::nullopt},
      {"AltGr typing a character", KeyEvent('Q', L'@', 16, kAltGr), Character('@')},
      {"F1", KeyEvent(VK_F1, 0, 59), Extended(59)},
      {"Shift-F1", KeyEvent(VK_F1, 0, 59, SHIFT_PRESSED), Extended(84)},
      {"Ctrl-F1", KeyEvent(VK_F1, 0, 59, kCtrl), Extended(94)},
      {"Alt-F1", KeyEvent(VK_F1, 0, 59, kAlt), Extended(104)},
      {"F12", KeyEvent(VK_F12, 0, 88), Extended(134)},
      {"Up", KeyEvent(VK_UP, 0, 72, ENHANCED_KEY), Extended(72)},
      {"Ctrl-Left", KeyEvent(VK_LEFT, 0, 75, ENHANCED_KEY | kCtrl), Extended(115)},
      {"Page Down", KeyEvent(VK_NEXT, 0, 81, ENHANCED_KEY), Extended(81)},
      {"Delete", KeyEvent(VK_DELETE, 0, 83, ENHANCED_KEY), Extended(83)},
      {"Shift-Tab", KeyEvent(VK_TAB, L'\t', 15, SHIFT_PRESSED), Extended(15)},
      {"Tab", KeyEvent(VK_TAB, L'\t', 15), Character(9)},
      {"Alt-X", KeyEvent('X', L'x', 45, kAlt), Extended(45)},
      {"Alt-1", KeyEvent('1', L'1', 2, kAlt), Extended(120)},
      {"Ctrl-2, which types no character", KeyEvent('2', 0, 3, kCtrl), Extended(3)},
      {"a key going up", KeyEvent('A', L'a', 30, 0, false), std::nullopt},
      {"Shift alone", KeyEvent(VK_SHIFT, 0, 42, SHIFT_PRESSED), std::nullopt},
      {"Ctrl-Break", KeyEvent(VK_CANCEL, 3, 70, kCtrl), std::nullopt},
      {"a keypad digit while Alt composes", KeyEvent(VK_NUMPAD1, 0, 79, kAlt), std::nullopt},
      {"the keypad's End while Alt composes", KeyEvent(VK_END, 0, 79, kAlt), std::nullopt},
      {"the grey End with Alt", KeyEvent(VK_END, 0, 79, kAlt | ENHANCED_KEY), Extended(159)},
      {"Alt let go after composing", KeyEvent(VK_MENU, L'\u00FC', 56, 0, false), Character(0x81)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyOfEvent(c.event), c.key) << c.what;
  }
}

// ---- Keyboard ----

struct KeyboardRig {
  // The clock handed to the keyboard reads this rig's own time through the captured pointer, so a
  // rig must stay where it was made: a copied or moved one would leave the keyboard reading the
  // old object.
  KeyboardRig() {
    auto input = std::make_unique<FakeConsoleInput>(state);
    keyboard = std::make_unique<WindowsKeyboard>(std::move(input), [this] { return now; });
  }

  // Shared with the fake input, so a test can queue events and read the counters while the
  // keyboard owns the input. Declared before the keyboard, the state and the time outlive it.
  std::shared_ptr<FakeInputState> state = std::make_shared<FakeInputState>();
  std::int64_t now = 1000;
  std::unique_ptr<WindowsKeyboard> keyboard;
};

TEST(WindowsKeyboardTest, PollsTakeKeysInOrderAndSkipWhatIsNoKey) {
  KeyboardRig rig;
  rig.state->Focus();
  rig.state->Press(VK_F1, 0, 59);
  rig.state->Press('A', L'a', 30);
  // Built by hand because Press gives each record a repeat count of 1. One record with a count of
  // 3 must come out as three keys.
  INPUT_RECORD held = {};
  held.EventType = KEY_EVENT;
  held.Event.KeyEvent = KeyEvent('B', L'b', 48);
  held.Event.KeyEvent.wRepeatCount = 3;  // a key held down
  rig.state->events.push_back(held);
  rig.state->Press(VK_RETURN, L'\r', 28);

  // The clock stands still in this loop, so every key after the first must come out without
  // waiting for a later time. The queue also holds a focus event and keys going up, which must
  // neither appear as keys nor end the loop early.
  std::vector<Key> keys;
  while (const auto key = rig.keyboard->Poll()) keys.push_back(*key);
  const std::vector<Key> expected = {Extended(59),   Character('a'), Character('b'),
                                     Character('b'), Character('b'), Character(13)};
  EXPECT_EQ(keys, expected);
  EXPECT_TRUE(rig.state->events.empty());
}

TEST(WindowsKeyboardTest, APollNeverReadsWhenNothingWaits) {
  KeyboardRig rig;
  for (int i = 0; i < 5; ++i) {
    // Moving the clock makes each poll due for a look, which is why five polls give exactly five
    // looks below.
    rig.now += 10;
    EXPECT_EQ(rig.keyboard->Poll(), std::nullopt);
  }
  // Reading with nothing waiting is what would block.
  EXPECT_EQ(rig.state->reads, 0);
  EXPECT_EQ(rig.state->waiting_calls, 5);
}

TEST(WindowsKeyboardTest, PollsLookAtTheConsoleOncePerTickButAlwaysAtAPassStart) {
  KeyboardRig rig;
  EXPECT_EQ(rig.keyboard->Poll(), std::nullopt);
  // Taken after a first poll has used up the look for this time, so that the check below counts
  // just what the hundred polls add.
  const int looks = rig.state->waiting_calls;
  // Queued after that look, so the polls at the same time must still report nothing although a key
  // is waiting.
  rig.state->Press(VK_ESCAPE, 0x1B, 1);
  // Within the same millisecond: no look, so a poll per list line costs nothing.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(rig.keyboard->Poll(), std::nullopt);
  EXPECT_EQ(rig.state->waiting_calls, looks);
  // A new pass looks at once, and sees the key already queued.
  rig.keyboard->StartPass();
  EXPECT_EQ(rig.keyboard->Poll(), Character(27));
  // As does a poll once the clock has moved on.
  rig.state->Press(VK_RETURN, L'\r', 28);
  // Without this step the poll would fall in the same time as the look made for the new pass, and
  // Enter would stay unseen.
  rig.now += 16;
  EXPECT_EQ(rig.keyboard->Poll(), Character(13));
}

TEST(WindowsKeyboardTest, APauseEndsOnAKeyAndLeavesItQueued) {
  KeyboardRig rig;
  rig.state->Focus();
  rig.state->Press(VK_SPACE, L' ', 57);
  rig.keyboard->Pause(36);
  // Nothing was taken from the console's queue, and the pause did not wait.
  EXPECT_EQ(rig.state->events.size(), 3u);
  EXPECT_TRUE(rig.state->waits.empty());
  // The key that ended the pause is still there for the next poll, so a key pressed to cut a pause
  // short is not lost to the program.
  EXPECT_EQ(rig.keyboard->Poll(), Character(' '));
}

TEST(WindowsKeyboardTest, APauseWithoutKeysWaitsOnTheInputForItsWholeTime) {
  KeyboardRig rig;
  rig.state->Focus();
  rig.keyboard->Pause(36);
  // 36 ticks of 1/18.2 s; the focus event woke the first wait and was taken away.
  ASSERT_FALSE(rig.state->waits.empty());
  // 36 / 18.2 is 1.978 seconds, hence 1978 milliseconds.
  EXPECT_EQ(rig.state->waits.front(), 1978u);
  // The fake's wait does not move the rig's clock, so after the focus event is taken away the
  // whole time is still left and is asked for again. The second wait finds the queue empty, and
  // the pause ends.
  EXPECT_EQ(rig.state->waits.back(), 1978u);
  EXPECT_TRUE(rig.state->events.empty());
}

// ---- Console modes ----

TEST(WindowsConsoleModesTest, TheKeyboardTurnsOffLineEditingEchoAndCtrlCAndGivesThemBack) {
  auto state = std::make_shared<FakeInputState>();
  // The bit is put in so that there is something to turn off and to give back, whatever mode the
  // fake starts with.
  const DWORD before = state->mode | ENABLE_VIRTUAL_TERMINAL_INPUT;
  state->mode = before;
  {
    // The inner block ends the keyboard's life before the last check, which is therefore about its
    // destructor.
    WindowsKeyboard keyboard(std::make_unique<FakeConsoleInput>(state));
    // The whole mode is compared, so a change to any bit outside these four fails too.
    EXPECT_EQ(state->mode, before & ~DWORD{ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT |
                                           ENABLE_PROCESSED_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT});
    // Quick edit, the mouse and the extended flags are the user's, and stay.
    EXPECT_NE(state->mode & ENABLE_QUICK_EDIT_MODE, 0u);
    EXPECT_NE(state->mode & ENABLE_MOUSE_INPUT, 0u);
  }
  EXPECT_EQ(state->mode, before);
}

TEST(WindowsConsoleModesTest, EndsThatSkipDestructorsGiveEveryModeBack) {
  auto input = std::make_shared<FakeInputState>();
  auto screen = std::make_shared<FakeScreenState>(80, 25, WORD{0x17}, COORD{0, 0});
  const DWORD input_before = input->mode;
  const DWORD screen_before = screen->mode;
  WindowsKeyboard keyboard(std::make_unique<FakeConsoleInput>(input));
  WindowsConsoleBackend backend(std::make_unique<FakeConsoleScreen>(screen));
  // If the modes had not changed in the first place, the checks after the restore would pass
  // without proving anything.
  ASSERT_NE(input->mode, input_before);
  ASSERT_FALSE(screen->cursor_info.bVisible);

  // Ctrl-Break is dropped, and changes nothing.
  EXPECT_TRUE(HandleConsoleControl(CTRL_BREAK_EVENT));
  EXPECT_NE(input->mode, input_before);

  // What std::terminate or a closing console runs.
  RestoreEveryConsoleMode();
  // Both owners are still alive here, so these values come from the list of saved modes and not
  // from a destructor.
  EXPECT_EQ(input->mode, input_before);
  EXPECT_EQ(screen->mode, screen_before);
  EXPECT_TRUE(screen->cursor_info.bVisible);
  EXPECT_EQ(screen->attribute, 0x17);
}

TEST(WindowsConsoleModesTest, AClosingConsoleGetsEveryModeBackAndEndsTheProcess) {
  auto input = std::make_shared<FakeInputState>();
  const DWORD before = input->mode;
  // Kept alive past the checks, so that the handler has a saved mode to give back. It is called
  // directly on the test's thread, and its return value is all that shows how the process would
  // end.
  WindowsKeyboard keyboard(std::make_unique<FakeConsoleInput>(input));
  // Returning FALSE lets the system end the process, as a closing console does.
  EXPECT_FALSE(HandleConsoleControl(CTRL_CLOSE_EVENT));
  EXPECT_EQ(input->mode, before);
}

// ---- Screen ----

struct ScreenRig {
  // The default start is row 3, which leaves rows above that a test can check for stray output.
  explicit ScreenRig(int width = 80, int height = 25, COORD start = {0, 3})
      : state(std::make_shared<FakeScreenState>(width, height, kBlueBackground | 0x07, start)) {
    // Set before the backend is made, because the cursor is saved when the backend takes the
    // console over. A later change would not be what Finish gives back.
    state->cursor_info = {40, TRUE};
    WindowsConsoleOptions options;
    // The clock captures this rig, which must therefore not be copied or moved while the backend
    // lives.
    options.clock = [this] { return now; };
    backend = std::make_unique<WindowsConsoleBackend>(std::make_unique<FakeConsoleScreen>(state),
                                                      std::move(options));
    console = std::make_unique<Console>(*backend, keyboard);
  }

  // The order matters: the console refers to the backend and the keyboard, and the backend's clock
  // reads the time. Members are destroyed from the last to the first, so each goes before what it
  // uses.
  std::shared_ptr<FakeScreenState> state;
  std::int64_t now = 0;
  NoKeyboard keyboard;
  std::unique_ptr<WindowsConsoleBackend> backend;
  std::unique_ptr<Console> console;
};

TEST(WindowsConsoleBackendTest, TextGoesFromTheStartRowInPaletteColoursOnTheKeptBackground) {
  ScreenRig rig;
  rig.console->SetColour(11);
  rig.console->Print("\xFE Opening ");
  rig.console->SetColour(14);
  rig.console->Print("c:\\bbs\\util\\files.bbs");
  rig.console->SetColour(12);
  rig.console->PrintLine(" Writing ");
  rig.console->SetColour(10);
  rig.console->PrintLine("Done");
  rig.console->Finish();

  // Text drops blanks at the end of a row, so the space printed after "Writing" is not in the
  // expected string.
  EXPECT_EQ(rig.state->Text(3), L"\u25A0 Opening c:\\bbs\\util\\files.bbs Writing");
  EXPECT_EQ(rig.state->Text(4), L"Done");
  // The palette numbers are the console's own colour bits; the blue background stays.
  EXPECT_EQ(rig.state->AttributeAt(0, 3), 0x1B);
  // The first piece fills columns 0 to 9 and the path columns 10 to 30, so column 10 is the first
  // in colour 14 and column 33 lies in the piece after it. Each value is 0x10 with the colour
  // added: 14 gives 0x1E.
  EXPECT_EQ(rig.state->AttributeAt(10, 3), 0x1E);
  EXPECT_EQ(rig.state->AttributeAt(33, 3), 0x1C);
  EXPECT_EQ(rig.state->AttributeAt(0, 4), 0x1A);
  // Nothing above the start row was touched.
  EXPECT_EQ(rig.state->Text(2), L"");
}

TEST(WindowsConsoleBackendTest, EveryByteIsShownAsItsCodePage437Glyph) {
  ScreenRig rig;
  // Bytes 0x09 and 0x1B are a tab and an escape elsewhere; here they must be drawn as glyphs and
  // not acted on.
  rig.console->Print(std::string("\x01\x09\x1B\x7F\xE1\xB0", 6));
  rig.console->Finish();
  EXPECT_EQ(rig.state->Text(3), L"\u263A\u25CB\u2190\u2302\u00DF\u2591");
}

TEST(WindowsConsoleBackendTest, TheCounterIsRedrawnInPlaceAtMostEvery30Ms) {
  ScreenRig rig;
  rig.console->Print("Opening");
  // Columns count from 1, so this is index 64. Four steps left lead to index 60, where the checks
  // cut the row.
  rig.console->MoveToColumn(65);
  // The literal is split because a hex escape takes every hex digit that follows: written
  // together, the zeros and the one would become part of it.
  rig.console->Print(
      "\x1d\x1d\x1d\x1d"
      "0001");
  const int writes = rig.state->writes;
  rig.console->Print(
      "\x1d\x1d\x1d\x1d"
      "0002");
  rig.console->Print(
      "\x1d\x1d\x1d\x1d"
      "0003");
  // New digits over old ones add no text: they wait for the clock.
  EXPECT_EQ(rig.state->writes, writes);
  EXPECT_EQ(rig.state->Text(3).substr(60), L"0001");
  rig.now += 30;
  rig.console->Print(
      "\x1d\x1d\x1d\x1d"
      "0004");
  // The values 0002 and 0003 were replaced before the clock let a redraw through, so they never
  // reached the screen.
  EXPECT_EQ(rig.state->Text(3).substr(60), L"0004");
  // Only the changed digit was written.
  EXPECT_EQ(rig.state->writes, writes + 1);
  rig.console->Finish();
}

TEST(WindowsConsoleBackendTest, FinishGivesTheCursorAndTheConsoleBack) {
  ScreenRig rig;
  // Read after the backend has turned the wrap off, so the mode expected after Finish is this one
  // with the wrap bit put back.
  const DWORD mode_before = rig.state->mode;
  // While running: the cursor hidden, the console's wrap off.
  EXPECT_FALSE(rig.state->cursor_info.bVisible);
  EXPECT_EQ(rig.state->mode & ENABLE_WRAP_AT_EOL_OUTPUT, 0u);
  rig.console->SetColour(12);
  rig.console->Print("Cant open");
  rig.console->Finish();
  EXPECT_TRUE(rig.state->cursor_info.bVisible);
  EXPECT_EQ(rig.state->cursor_info.dwSize, 40u);
  EXPECT_EQ(rig.state->mode, mode_before | ENABLE_WRAP_AT_EOL_OUTPUT);
  EXPECT_EQ(rig.state->attribute, kBlueBackground | 0x07);
  // Placed after the last output.
  EXPECT_EQ(rig.state->cursor.X, 9);
  // "Cant open" fills columns 0 to 8 of row 3, which leaves the cursor at column 9; no row has
  // ended, so it is still on the start row.
  EXPECT_EQ(rig.state->cursor.Y, 3);
}

TEST(WindowsConsoleBackendTest, EightyColumnsAndALineEndMakeOneRowWithoutTheConsoleWrapping) {
  ScreenRig rig(80, 25, COORD{0, 0});
  // The full row and the line end after it must together count as one row end. Counted twice, they
  // would leave row 1 blank and put "next" on row 2.
  rig.console->PrintLine(std::string(80, 'x'));
  rig.console->PrintLine("next");
  rig.console->Finish();
  EXPECT_EQ(rig.state->Text(0), std::wstring(80, L'x'));
  EXPECT_EQ(rig.state->Text(1), L"next");
  EXPECT_EQ(rig.state->Text(2), L"");
}

TEST(WindowsConsoleBackendTest, ALineEndAtTheBottomScrollsAndTheNewRowIsBlank) {
  ScreenRig rig(80, 3, COORD{0, 1});
  // Old text on the last row, where the next row will be.
  rig.state->cells[2][0].character = L'?';
  // "one" goes on row 1 and "two" on row 2, the last. The line end after "two" scrolls "one" to
  // row 0, and the one after "three" scrolls it off, leaving "two", "three" and a blank row.
  rig.console->PrintLine("one");
  rig.console->PrintLine("two");
  rig.console->PrintLine("three");
  rig.console->Finish();
  EXPECT_EQ(rig.state->Text(0), L"two");
  EXPECT_EQ(rig.state->Text(1), L"three");
  EXPECT_EQ(rig.state->Text(2), L"");
}

TEST(WindowsConsoleBackendTest, CursorLeftGoesBackIntoTheRowAbove) {
  ScreenRig rig(80, 25, COORD{0, 5});
  rig.console->PrintLine("above");
  rig.console->Print(
      "\x1d"
      "!");
  rig.console->Finish();
  // From column 0 the step left lands in column 79 of the row above: 5 letters, 74 blanks and the
  // mark make 80.
  EXPECT_EQ(rig.state->Text(5), L"above" + std::wstring(74, L' ') + L"!");
}

TEST(WindowsConsoleBackendTest, TheRowStartMarkSaysWhetherTheCursorStandsAtTheStartOfABlankRow) {
  ScreenRig rig;
  // A reference to the backend's own mark, so each check below sees its present state.
  const RowStartMark& mark = rig.backend->row_start();
  EXPECT_FALSE(mark.AtRowStart()) << "nothing is known before the first row ends";
  rig.console->PrintLine("Cant open bad\\files.bbs to read");
  EXPECT_TRUE(mark.AtRowStart()) << "a row ended";
  rig.console->Print("\xFE Opening area\\files.bbs for sorting...");
  // A redraw may be held back by the clock, so Show comes before the mark and the fake's cursor
  // are read.
  rig.console->Show();
  EXPECT_FALSE(mark.AtRowStart()) << "a row in progress";
  EXPECT_NE(rig.state->cursor.X, 0);
  rig.console->PrintLine("");
  EXPECT_TRUE(mark.AtRowStart());
  EXPECT_EQ(rig.state->cursor.X, 0);
  rig.console->Print("\x1d!");
  rig.console->Show();
  EXPECT_FALSE(mark.AtRowStart()) << "the cursor went back into the row above";
  rig.console->Finish();
}

TEST(WindowsConsoleBackendTest, ANarrowConsoleShowsTheStartOfEachRowOnOneRow) {
  ScreenRig rig(40, 25, COORD{0, 0});
  // 44 characters for 40 columns. The "b" expected in the last column shows that the rest is cut
  // off: with the wrap off, letters sent on to the console would overwrite that cell and leave an
  // "f".
  rig.console->PrintLine(std::string(39, 'a') + "bcdef");
  rig.console->PrintLine("second");
  rig.console->Finish();
  EXPECT_EQ(rig.state->Text(0), std::wstring(39, L'a') + L"b");
  EXPECT_EQ(rig.state->Text(1), L"second");
}

TEST(WindowsConsoleBackendTest, NoColourKeepsTheStartAttributeForAllText) {
  auto state = std::make_shared<FakeScreenState>(80, 25, WORD{0x1F}, COORD{0, 0});
  WindowsConsoleOptions options;
  options.colour = false;
  WindowsConsoleBackend backend(std::make_unique<FakeConsoleScreen>(state), std::move(options));
  NoKeyboard keyboard;
  Console console(backend, keyboard);
  console.SetColour(12);
  console.Print("red?");
  console.Finish();
  EXPECT_EQ(state->Text(0), L"red?");
  // With colour on, colour 12 over this background would give 0x1C.
  EXPECT_EQ(state->AttributeAt(0, 0), 0x1F);
}

TEST(WindowsConsoleBackendTest, AFailedWriteIsScreenLostAndTheConsoleIsStillGivenBack) {
  ScreenRig rig;
  // Set once the rig is built; at 0 the next write fails, and so does each one after it.
  rig.state->fail_writes_after = 0;
  EXPECT_THROW(rig.console->PrintLine("lost"), ScreenLost);
  // Giving the console back must work after the loss. In the fake just Write fails, so the mode
  // and the cursor can still be set.
  rig.console->Finish();
  EXPECT_TRUE(rig.state->cursor_info.bVisible);
  EXPECT_NE(rig.state->mode & ENABLE_WRAP_AT_EOL_OUTPUT, 0u);
}

}  // namespace
}  // namespace kestrane
