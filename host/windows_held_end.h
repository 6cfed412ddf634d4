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

/// Waits until no HeldBackEnd lives, and keeps any new one from starting, so that nothing is
/// left half written when the process ends.
void WaitForHeldBackEnd();

/// Makes every console control event that ends the process (the console closed, a logoff or
/// shutdown, Ctrl-C where it is a signal; not Ctrl-Break, which the console drops) wait for
/// WaitForHeldBackEnd first. Registered once. Control handlers run the last registered first:
/// one registered before it (the console's, which the program opens before its file system)
/// runs after the wait, so that what it writes follows the list finished; one registered
/// later runs before it.
void HoldBackEndsAtConsoleEvents();

}  // namespace kestrane
