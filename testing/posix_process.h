#pragma once

// Test code run in a process of its own, and what needs the superuser.

#include <unistd.h>

#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace kestrane::testing {

/// Runs `body` in a forked child and gives how it ended: the number of a Failure it threw, 0
/// when it returned, 255 for any other exception (its text on standard error), and 1000 plus
/// the signal when a signal ended it. What the child changes (resource limits, mount
/// namespaces, its user) never reaches the test process.
int InChild(const std::function<void()>& body);

/// Named texts that a child sends back to the test: what it saw inside a mount namespace of
/// its own, say, for the test to check once the child has ended.
class ChildReport {
 public:
  /// Sets `name` to `text`.
  void Set(const std::string& name, std::string text);
  /// Sets `name` to the digits of `number`.
  void Set(const std::string& name, long long number);
  /// The text set for `name`; throws std::out_of_range when none was.
  const std::string& Text(const std::string& name) const;
  /// The number set for `name`; throws when none was or its text is not a number.
  long long Number(const std::string& name) const;
  /// What the child's body threw, when it threw; empty when it returned.
  const std::string& error() const { return error_; }

  /// The report as bytes, to cross from the child to the test.
  std::string Encoded() const;
  /// The report that `Encoded` gave `bytes`; throws when they were cut short.
  static ChildReport Decoded(std::string_view bytes);
  /// Notes what the child's body threw.
  void set_error(std::string error) { error_ = std::move(error); }

 private:
  std::map<std::string, std::string> texts_;
  std::string error_;
};

/// Runs `body` in a forked child as InChild above does, and fills `report` with what the body
/// set in the report it is given and with the text of what it threw. A child that a signal
/// ended reports nothing.
int InChild(const std::function<void(ChildReport&)>& body, ChildReport& report);

#ifdef __linux__
/// Gives the calling process a mount namespace of its own, in which what it mounts reaches no
/// other process and goes when the process ends: for a child of InChild. Needs the superuser;
/// throws on failure.
void EnterPrivateMountNamespace();
#endif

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
