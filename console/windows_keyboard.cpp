#include "console/windows_keyboard.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <utility>

#include "console/windows_key_events.h"

namespace kestrane {
namespace {

// Input events taken or looked at in one call.
constexpr DWORD kEventsAtOnce = 64;

}  // namespace

DWORD TicksToMilliseconds(int ticks) {
  if (ticks <= 0) return 0;
  return static_cast<DWORD>(std::chrono::round<std::chrono::milliseconds>(PcTicks(ticks)).count());
}

WindowsKeyboard::WindowsKeyboard(std::unique_ptr<ConsoleInput> input, MillisecondClock clock)
    : input_(std::move(input)),
      modes_(*input_),
      clock_(std::move(clock)),
      throttle_(kKeyboardLookInterval) {}

std::optional<Key> WindowsKeyboard::Poll() {
  if (keys_.empty()) {
    if (!throttle_.TimeToLook(std::chrono::milliseconds(clock_()))) return std::nullopt;
    ReadWaiting();
    if (keys_.empty()) return std::nullopt;
  }
  const Key key = keys_.front();
  keys_.pop_front();
  return key;
}

void WindowsKeyboard::StartPass() { throttle_.LookNow(); }

void WindowsKeyboard::Pause(int ticks) {
  const std::int64_t deadline = clock_() + TicksToMilliseconds(ticks);
  while (keys_.empty() && !KeyWaiting()) {
    const std::int64_t left = deadline - clock_();
    if (left <= 0) return;
    // Woken by any input event: a key, but also a release, the mouse or the focus, which
    // KeyWaiting takes away so that the wait can go on. Not woken, the time is up.
    if (!input_->Wait(static_cast<DWORD>(left))) return;
  }
}

void WindowsKeyboard::ReadWaiting() {
  // Only what waits is read, so the read returns at once.
  DWORD waiting = input_->Waiting();
  std::array<INPUT_RECORD, kEventsAtOnce> events;
  while (waiting > 0) {
    const DWORD got = input_->Read(events.data(), std::min<DWORD>(waiting, kEventsAtOnce));
    if (got == 0) return;
    waiting -= std::min(waiting, got);
    for (DWORD i = 0; i < got; ++i) {
      if (events[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& event = events[i].Event.KeyEvent;
      if (const auto key = KeyOfEvent(event)) {
        // A key held down comes as one event with a count.
        const WORD repeats = event.wRepeatCount > 0 ? event.wRepeatCount : 1;
        keys_.insert(keys_.end(), repeats, *key);
      }
    }
  }
}

bool WindowsKeyboard::KeyWaiting() {
  std::array<INPUT_RECORD, kEventsAtOnce> events;
  const DWORD got = input_->Peek(events.data(), kEventsAtOnce);
  for (DWORD i = 0; i < got; ++i) {
    if (events[i].EventType == KEY_EVENT && KeyOfEvent(events[i].Event.KeyEvent)) return true;
  }
  // None of them is a key: they are taken away, so that they stop waking the wait. Events come
  // in order, and no key was among the first `got`.
  if (got > 0) static_cast<void>(input_->Read(events.data(), got));
  return false;
}

}  // namespace kestrane
