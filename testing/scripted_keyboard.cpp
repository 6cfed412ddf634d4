/*
 * Replays a queue of keys against a poll counter, so that a test decides at which poll a key
 * arrives.
 */
#include "testing/scripted_keyboard.h"

namespace kestrane::testing {

ScriptedKeyboard::ScriptedKeyboard(std::vector<Press> presses)
    : presses_(presses.begin(), presses.end()) {}

std::optional<Key> ScriptedKeyboard::Poll() {
  const int poll = polls_++;
  // Two keys due at poll 0 come out at polls 0 and 1.
  if (!presses_.empty() && presses_.front().at_poll <= poll) {
    const Key key = presses_.front().key;
    presses_.pop_front();
    return key;
  }
  return std::nullopt;
}

void ScriptedKeyboard::Pause(int ticks) {
  if (on_pause) on_pause();
  pauses_.push_back(ticks);
}

}  // namespace kestrane::testing
