#include "host/windows_held_end.h"

#include <windows.h>

namespace kestrane {
namespace {

// Held by a rewrite while it runs; taken for good by an ending process.
SRWLOCK end_lock = SRWLOCK_INIT;

}  // namespace

HeldBackEnd::HeldBackEnd() { AcquireSRWLockShared(&end_lock); }

HeldBackEnd::~HeldBackEnd() { ReleaseSRWLockShared(&end_lock); }

void WaitForHeldBackEnd() {
  // Never released: the process ends, and a rewrite that would start now waits for that.
  AcquireSRWLockExclusive(&end_lock);
}

namespace {

// Returns FALSE, so that the next handler, and in the end the system, deals with the event.
BOOL WINAPI WaitAtEndingEvent(DWORD event) {
  if (event != CTRL_BREAK_EVENT) WaitForHeldBackEnd();
  return FALSE;
}

}  // namespace

void HoldBackEndsAtConsoleEvents() {
  static const bool registered = SetConsoleCtrlHandler(WaitAtEndingEvent, TRUE) != 0;
  static_cast<void>(registered);
}

}  // namespace kestrane
