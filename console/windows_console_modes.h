#pragma once

#include <windows.h>

#include "console/windows_console_api.h"

namespace kestrane {

/// Something the program changed on the console, that every end of the process gives back.
/// While it lives it is on a list that RestoreEveryConsoleMode goes through.
class SavedConsoleModes {
 public:
  SavedConsoleModes(const SavedConsoleModes&) = delete;
  SavedConsoleModes& operator=(const SavedConsoleModes&) = delete;

  /// Gives back what was saved. May run more than once, and on the thread of a control event.
  virtual void Restore() = 0;

 protected:
  SavedConsoleModes() = default;
  ~SavedConsoleModes() = default;
  /// Puts this on the list; called once everything is saved.
  void Enlist();
  /// Takes this off the list, waiting for a RestoreEveryConsoleMode under way.
  void Leave();
};

/// The console screen as the program runs it: on construction the output mode, the cursor's
/// size and visibility and the text attribute are saved, then the cursor is hidden, CR and LF
/// are made moves (processed output) and the wrap at the end of a row is turned off (the screen
/// model does its own wrapping, and a character in the last column must not scroll the
/// console). Restore gives all of it back, and so does
/// the destructor.
class ScreenModes : public SavedConsoleModes {
 public:
  explicit ScreenModes(ConsoleScreen& screen);
  ~ScreenModes();

  /// Shows the cursor again as it was, and sets the saved output mode and text attribute.
  void Restore() override;

  /// The text attribute in force at the start (its background is kept for all output).
  WORD start_attribute() const { return attribute_; }

 private:
  ConsoleScreen& screen_;
  DWORD mode_ = 0;
  CONSOLE_CURSOR_INFO cursor_ = {};
  WORD attribute_ = 0x07;
  bool have_mode_ = false;
  bool have_cursor_ = false;
  bool have_attribute_ = false;
};

/// The console input as the program reads it: on construction the input mode is saved, then
/// line editing, echo, Ctrl-C processing (so that Ctrl-C is the character 3) and the VT key
/// sequences are turned off. Restore gives the saved mode back, and so does the destructor.
class InputModes : public SavedConsoleModes {
 public:
  explicit InputModes(ConsoleInput& input);
  ~InputModes();

  /// Sets the saved input mode.
  void Restore() override;

  /// True when the program's input mode is in force, so that keys can be read.
  bool raw() const { return raw_; }

 private:
  ConsoleInput& input_;
  DWORD mode_ = 0;
  bool have_mode_ = false;
  bool raw_ = false;
};

/// Gives back every console mode that a living ScreenModes or InputModes saved, for the ends
/// that skip destructors: the console closed, a logoff or shutdown, std::terminate.
void RestoreEveryConsoleMode();

}  // namespace kestrane
