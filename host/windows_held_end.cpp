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

}  // namespace kestrane
