/*
 * Opens a pseudo-terminal pair, gives the slave known modes and a fixed size, and turns those
 * modes into values a test can compare and print. The constructor reports a failure to GoogleTest
 * and returns instead of throwing, so the object exists even when set-up stopped part-way, with
 * any end it did not reach still -1. Modes() takes a fresh snapshot from the slave at each call;
 * SameModes and DescribeModes work on snapshots alone.
 */
#include "testing/posix_pty.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace kestrane::testing {

TestPty::TestPty() {
  // O_NOCTTY, here and for the slave, keeps the new terminal from becoming the test process's own
  // controlling terminal.
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
  // The slave can be opened only after both grantpt and unlockpt have succeeded.
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    ADD_FAILURE() << "cannot make a pseudo-terminal: " << std::strerror(errno);
    return;
  }
  slave_name_ = ::ptsname(master_);
  slave_ = ::open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
  if (slave_ < 0) {
    ADD_FAILURE() << "cannot open " << slave_name_ << ": " << std::strerror(errno);
    return;
  }
  winsize size{};
  size.ws_row = 24;
  size.ws_col = 80;
  ::ioctl(master_, TIOCSWINSZ, &size);

  // The modes of an interactive shell's terminal, with two control characters set apart from
  // the defaults, so that only a program that restores what it found leaves them so.
  termios modes{};
  ::tcgetattr(slave_, &modes);
  modes.c_iflag |= ICRNL | IXON | BRKINT;
  modes.c_iflag &= ~static_cast<tcflag_t>(INLCR | IGNCR | ISTRIP);
  modes.c_lflag |= ECHO | ICANON | ISIG | IEXTEN | ECHOE;
  modes.c_oflag |= OPOST | ONLCR;
  modes.c_cc[VERASE] = 0x08;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  modes.c_cc[VKILL] = 0x15;
  if (::tcsetattr(slave_, TCSANOW, &modes) != 0) {
    ADD_FAILURE() << "cannot set the modes of " << slave_name_ << ": " << std::strerror(errno);
  }
}

TestPty::~TestPty() {
  if (slave_ >= 0) ::close(slave_);
  if (master_ >= 0) ::close(master_);
}

termios TestPty::Modes() const {
  termios modes{};
  if (::tcgetattr(slave_, &modes) != 0) {
    ADD_FAILURE() << "cannot read the modes of " << slave_name_ << ": " << std::strerror(errno);
  }
  return modes;
}

bool SameModes(const termios& a, const termios& b) {
  // Compared field by field, as a memcmp of the whole struct would also compare padding.
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         ::cfgetispeed(&a) == ::cfgetispeed(&b) && ::cfgetospeed(&a) == ::cfgetospeed(&b);
}

std::string DescribeModes(const termios& modes) {
  std::ostringstream text;
  text << std::hex << "iflag " << modes.c_iflag << " oflag " << modes.c_oflag << " cflag "
       << modes.c_cflag << " lflag " << modes.c_lflag << " cc";
  // cc_t is a character type, so without the cast the stream would write raw control bytes instead
  // of hex numbers.
  for (const cc_t c : modes.c_cc) text << ' ' << static_cast<unsigned>(c);
  return text.str();
}

}  // namespace kestrane::testing
