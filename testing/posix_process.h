#pragma once

// Test code run in a process of its own, and what needs the superuser.

#include <unistd.h>

#include <functional>
#include <string>

namespace kestrane::testing {

/// Runs `body` in a forked child and gives how it ended: the number of a Failure it threw, 0
/// when it returned, 255 for any other exception (its text on standard error), and 1000 plus
/// the signal when a signal ended it. What the child changes (resource limits, mount
/// namespaces, its user) never reaches the test process.
int InChild(const std::function<void()>& body);

/// Throws, naming `what` and errno, unless `result` is 0: for set-up steps inside a child.
void Require(int result, const std::string& what);

/// Whether the tests run as the superuser, as CI does.
bool RunningAsRoot();

}  // namespace kestrane::testing

/// Skips the test, saying why, unless it runs as the superuser: only the superuser can give a
/// file to another user, mark a folder immutable or mount a file system, which these cases need
/// to build what stops even it. CI runs the tests as root, so there they always run.
#define KESTRANE_SKIP_UNLESS_SUPERUSER()     \
  if (!::kestrane::testing::RunningAsRoot()) \
  GTEST_SKIP() << "needs the superuser to build this case; run the tests as root to include it"
