#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>

#include "console/signal_end_task.h"

namespace kestrane {

/// The tasks registered for an end by a signal (or console event), in the order they came, in
/// storage of a fixed size that a signal handler can walk. The caller keeps it from changing
/// while a handler may walk it (signals blocked, a lock held).
class SignalEndTaskList {
 public:
  /// A few tasks at most: the terminal, the log's row, held-back messages.
  static constexpr std::size_t kMostTasks = 8;

  /// Adds `task` at the end. Throws std::length_error when kMostTasks are there already.
  void Add(SignalEndTask& task) {
    if (count_ == tasks_.size()) throw std::length_error("too many tasks for the end by a signal");
    tasks_[count_++] = &task;
  }

  /// Takes `task` off, keeping the order of the others; false when it was not there.
  bool Remove(const SignalEndTask& task) noexcept {
    std::size_t at = 0;
    while (at < count_ && tasks_[at] != &task) ++at;
    if (at == count_) return false;
    for (; at + 1 < count_; ++at) tasks_[at] = tasks_[at + 1];
    --count_;
    return true;
  }

  /// How many tasks there are.
  std::size_t size() const noexcept { return count_; }

  /// Runs every task, in order. Async-signal-safe as the tasks are.
  void RunAll() const noexcept {
    for (std::size_t i = 0; i < count_; ++i) tasks_[i]->RunAtSignalEnd();
  }

 private:
  std::array<SignalEndTask*, kMostTasks> tasks_{};
  std::size_t count_ = 0;
};

}  // namespace kestrane
