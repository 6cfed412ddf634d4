#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "console/keyboard.h"

namespace kestrane::testing {

/// A keyboard that hands out the given keys, each at the given poll (0 is the first poll of the
/// run), and records what it was asked: polls, passes started and pauses.
class ScriptedKeyboard : public Keyboard {
 public:
  /// A key and the poll from which on it is handed out.
  struct Press {
    int at_poll;
    Key key;
  };

  /// Keys in the order they are handed out.
  explicit ScriptedKeyboard(std::vector<Press> presses = {});

  /// Adds `key` after the others, handed out as soon as they are.
  void Type(Key key) { presses_.push_back({polls_, key}); }

  /// Hands out the first key whose poll has come.
  std::optional<Key> Poll() override;
  /// Counts the pass.
  void StartPass() override { ++passes_started_; }
  /// Calls `on_pause`, then records the tick count.
  void Pause(int ticks) override;

  /// Called at each pause before it is recorded: a test can note what was drawn by then.
  std::function<void()> on_pause;

  /// The tick counts of every pause, in order.
  const std::vector<int>& pauses() const { return pauses_; }
  /// How many polls were made.
  int polls() const { return polls_; }
  /// How many list passes were started.
  int passes_started() const { return passes_started_; }

 private:
  std::deque<Press> presses_;
  std::vector<int> pauses_;
  int polls_ = 0;
  int passes_started_ = 0;
};

}  // namespace kestrane::testing
