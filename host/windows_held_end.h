#pragma once

namespace kestrane {

/// While it lives, an end of the process asked for from outside (the console closed, a logoff
/// or shutdown, Ctrl-C where it is a signal) waits: a list being rewritten in place is finished
/// first.
class HeldBackEnd {
 public:
  HeldBackEnd();
  ~HeldBackEnd();
  HeldBackEnd(const HeldBackEnd&) = delete;
  HeldBackEnd& operator=(const HeldBackEnd&) = delete;
};

/// Called by the console's control handler when the process is about to be ended: waits until
/// no HeldBackEnd lives, and keeps any new one from starting, so that nothing is left half
/// written when the handler returns and the process ends.
void WaitForHeldBackEnd();

}  // namespace kestrane
