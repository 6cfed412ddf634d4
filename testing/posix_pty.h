#pragma once

#include <termios.h>

#include <string>

namespace kestrane::testing {

/// A pseudo-terminal made for a test: the master end, as a terminal emulator holds it, and
/// the name of the slave end, which a program takes as its terminal. Both ends it opens are
/// closed when it goes.
class TestPty {
 public:
  /// Opens a new pseudo-terminal 80 columns by 24 rows, its slave in the usual interactive
  /// modes (canonical input, echo, signal keys, CR turned into LF). Fails the test on error.
  TestPty();
  TestPty(const TestPty&) = delete;
  TestPty& operator=(const TestPty&) = delete;
  ~TestPty();

  /// The master end.
  int master() const { return master_; }

  /// An open descriptor on the slave end, for reading its modes (not a controlling terminal).
  int slave() const { return slave_; }

  /// The path of the slave end, for a child to open as its controlling terminal.
  const std::string& slave_name() const { return slave_name_; }

  /// The slave's modes now.
  termios Modes() const;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string slave_name_;
};

/// True when `a` and `b` are the same terminal modes: every flag, every control character and
/// both speeds.
bool SameModes(const termios& a, const termios& b);

/// The modes as one readable line, for test failure messages.
std::string DescribeModes(const termios& modes);

}  // namespace kestrane::testing
