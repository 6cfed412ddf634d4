#pragma once

#include <string_view>

#include "console/signal_end_task.h"

namespace kestrane {

/// Keeps a task registered for the end of the process by a signal while it lives.
///
/// While any task is registered, a signal whose default action ends the process (SIGTERM,
/// SIGHUP, SIGINT, SIGQUIT, a crash such as SIGSEGV or SIGABRT, and the other ending ones) first
/// runs every registered task, in the order they were registered, and then ends the process as
/// the signal would have. A signal that was ignored when the first task came stays ignored; the
/// handlers found then are put back when the last task goes. The handlers run on a stack of
/// their own, so that a crash from a stack overflow still runs the tasks.
class SignalEndRegistration {
 public:
  /// Registers `task`, which must outlive the registration. Throws std::length_error when too
  /// many tasks are registered at once.
  explicit SignalEndRegistration(SignalEndTask& task);
  SignalEndRegistration(const SignalEndRegistration&) = delete;
  SignalEndRegistration& operator=(const SignalEndRegistration&) = delete;
  /// Takes the task off again.
  ~SignalEndRegistration();

 private:
  SignalEndTask& task_;
};

/// Writes what of `bytes` the open descriptor `fd` takes at once, never waiting for it (the
/// descriptor is made non-blocking for the write and then set back); the rest is dropped. Only
/// async-signal-safe calls, for use by a SignalEndTask.
void WriteWithoutBlocking(int fd, std::string_view bytes) noexcept;

}  // namespace kestrane
