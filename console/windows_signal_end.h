#pragma once

#include <windows.h>

#include <string_view>

#include "console/signal_end_task.h"

namespace kestrane {

/// Keeps a task registered for the end of the process by a console control event while it
/// lives.
///
/// An event that ends the process (the console closed, a logoff or shutdown, Ctrl-C where it
/// arrives as a signal) runs on a thread of its own while the run goes on. RunSignalEndTasks,
/// which the console's control handler calls, runs every registered task once, in the order
/// they were registered, with the thread that registered the first task (the run's) held still
/// meanwhile, so that a task finds the run's state whole, as a signal handler does on POSIX.
/// From then on the run writes nothing more to a standard stream: each of its writes, the plain
/// output's, the line writers' and the console backend's drawing, is a StandardStreamWrite.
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

/// While it lives, the calling thread writes to a standard stream. Once an end by a console
/// event has begun, a thread that begins or finishes such a write stops there for good (the
/// process is ending), so that nothing it writes comes after what the end writes. An end that
/// comes while such a write is under way leaves the streams to it (a full pipe may keep it
/// waiting) and writes nothing itself.
class StandardStreamWrite {
 public:
  /// Begins the write; stops the thread for good when an end has begun.
  StandardStreamWrite();
  /// Finishes the write; stops the thread for good when an end began meanwhile.
  ~StandardStreamWrite();
  StandardStreamWrite(const StandardStreamWrite&) = delete;
  StandardStreamWrite& operator=(const StandardStreamWrite&) = delete;
};

/// Runs the registered tasks for an end by a console event, on the calling thread (the
/// event's); does nothing when no task is registered, and nothing after the first time.
void RunSignalEndTasks() noexcept;

/// Writes what of `bytes` the standard stream `file` takes at once, never waiting for a reader:
/// a pipe in its non-waiting mode (set back afterwards), a disk file as usual, a console
/// through its Unicode interface, each LF as CR LF; any other device gets nothing. For use by a
/// SignalEndTask: it allocates nothing.
void WriteWithoutBlocking(HANDLE file, std::string_view bytes) noexcept;

}  // namespace kestrane
