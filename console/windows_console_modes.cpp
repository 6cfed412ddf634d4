#include "console/windows_console_modes.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace kestrane {
namespace {

// The living saved modes. Control events run on threads of their own, hence the lock. Made
// before main, it outlives every end handler registered while the program runs.
struct EnlistedModes {
  std::mutex lock;
  std::vector<SavedConsoleModes*> modes;
} enlisted;

}  // namespace

void SavedConsoleModes::Enlist() {
  const std::lock_guard<std::mutex> hold(enlisted.lock);
  enlisted.modes.push_back(this);
}

void SavedConsoleModes::Leave() {
  const std::lock_guard<std::mutex> hold(enlisted.lock);
  std::erase(enlisted.modes, this);
}

void RestoreEveryConsoleMode() {
  const std::lock_guard<std::mutex> hold(enlisted.lock);
  // The newest first, as destructors would.
  for (auto modes = enlisted.modes.rbegin(); modes != enlisted.modes.rend(); ++modes) {
    (*modes)->Restore();
  }
}

ScreenModes::ScreenModes(ConsoleScreen& screen) : screen_(screen) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (screen_.GetInfo(info)) {
    attribute_ = info.wAttributes;
    have_attribute_ = true;
  }
  have_mode_ = screen_.GetMode(mode_);
  have_cursor_ = screen_.GetCursor(cursor_);
  Enlist();
  if (have_mode_) {
    // Line ends are written as CR LF, which the console must take as moves, not as glyphs.
    const DWORD program_mode =
        (mode_ | ENABLE_PROCESSED_OUTPUT) & ~DWORD{ENABLE_WRAP_AT_EOL_OUTPUT};
    static_cast<void>(screen_.SetMode(program_mode));
  }
  if (have_cursor_) {
    CONSOLE_CURSOR_INFO hidden = cursor_;
    hidden.bVisible = FALSE;
    static_cast<void>(screen_.SetCursor(hidden));
  }
}

ScreenModes::~ScreenModes() {
  Leave();
  Restore();
}

void ScreenModes::Restore() {
  // A console that is gone takes nothing back; there is no one left to tell.
  if (have_attribute_) static_cast<void>(screen_.SetAttribute(attribute_));
  if (have_mode_) static_cast<void>(screen_.SetMode(mode_));
  if (have_cursor_) static_cast<void>(screen_.SetCursor(cursor_));
}

InputModes::InputModes(ConsoleInput& input) : input_(input) {
  have_mode_ = input_.GetMode(mode_);
  if (!have_mode_) return;
  Enlist();
  constexpr DWORD kOff = ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                         ENABLE_VIRTUAL_TERMINAL_INPUT;
  raw_ = input_.SetMode(mode_ & ~kOff);
}

InputModes::~InputModes() {
  if (!have_mode_) return;
  Leave();
  Restore();
}

void InputModes::Restore() {
  if (have_mode_) static_cast<void>(input_.SetMode(mode_));
}

}  // namespace kestrane
