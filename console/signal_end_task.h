#pragma once

namespace kestrane {

/// Something to do when a signal ends the process: give a terminal back, write the row a log
/// was on. It runs inside a signal handler (on Windows, on the thread of a console control
/// event, with the run's thread held still), so it may use only async-signal-safe calls, may
/// not allocate, and must never wait (a full pipe or a stopped terminal may not keep the signal
/// from ending the process): what cannot be written at once is dropped.
class SignalEndTask {
 public:
  /// Does the task; called at most once, from the handler of the ending signal.
  virtual void RunAtSignalEnd() noexcept = 0;

 protected:
  ~SignalEndTask() = default;
};

}  // namespace kestrane
