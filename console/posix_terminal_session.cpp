#include "console/posix_terminal_session.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

#include "console/terminal_sequences.h"

namespace kestrane {
namespace {

// The signals whose default action ends the process and that a program may catch. SIGPROF and
// SIGVTALRM are left to profilers, which repeat them.
constexpr std::array<int, 14> kEndingSignals = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2,
    SIGXCPU, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL,  SIGABRT, SIGSYS,
};

// Signals the processor raises at a faulting instruction, which raises them again when it runs
// once more.
bool IsFault(int signal) {
  return signal == SIGSEGV || signal == SIGBUS || signal == SIGFPE || signal == SIGILL;
}

// Everything a signal handler needs, in static storage, since a handler can reach nothing else.
struct Held {
  bool in_use = false;
  int input_fd = -1;   // the terminal put into raw mode, or -1
  termios modes{};     // its modes before that
  int screen_fd = -1;  // the terminal screen to give back at a signal, or -1
  std::array<struct sigaction, kEndingSignals.size()> previous{};
  std::array<bool, kEndingSignals.size()> replaced{};
  bool own_signal_stack = false;
};

Held held;

// Whether anything is left to give back; a handler and the session's end race for it.
volatile sig_atomic_t armed = 0;

// A stack for the handlers, so that a crash from a stack overflow still gives the terminal back.
alignas(16) std::array<char, 64 * 1024> signal_stack;

// write() alone, as a signal handler may use nothing else.
void WriteFromHandler(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Restores the input terminal's modes and, when `screen` holds, shows the cursor and resets
// the attributes. Only async-signal-safe calls; the first caller does it.
void GiveBack(bool screen) {
  if (armed == 0) return;
  armed = 0;
  if (held.input_fd >= 0) {
    while (::tcsetattr(held.input_fd, TCSANOW, &held.modes) != 0 && errno == EINTR) {
    }
  }
  if (screen && held.screen_fd >= 0) WriteFromHandler(held.screen_fd, kGiveTerminalBack);
}

void OnEndingSignal(int signal, siginfo_t* info, void*) {
  const int saved_errno = errno;
  GiveBack(/*screen=*/true);
  // The signal goes to whoever had it before (the default action, as a rule), so the process
  // ends as this signal ends it.
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == signal && held.replaced[i]) {
      ::sigaction(signal, &held.previous[i], nullptr);
    }
  }
  // A fault comes again by itself when the handler returns to the faulting instruction; a
  // signal sent by a process is sent again. It is blocked here, so it arrives on the return.
  const bool sent = info == nullptr || info->si_code <= 0;
  if (sent || !IsFault(signal)) ::raise(signal);
  errno = saved_errno;
}

// For a program that calls exit(), which runs no destructor of the session.
void GiveBackAtExit() { GiveBack(/*screen=*/true); }

void InstallHandlers() {
  struct sigaction action {};
  action.sa_sigaction = OnEndingSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // No other signal interrupts the giving back.
  sigfillset(&action.sa_mask);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction found {};
    if (::sigaction(kEndingSignals[i], nullptr, &found) != 0) continue;
    // A signal ignored at the start (nohup) stays ignored.
    if ((found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_IGN) continue;
    held.previous[i] = found;
    held.replaced[i] = ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

void RestoreHandlers() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (held.replaced[i]) ::sigaction(kEndingSignals[i], &held.previous[i], nullptr);
    held.replaced[i] = false;
  }
}

void SetUpSignalStack() {
  stack_t current{};
  // One set up by someone else (a sanitizer's) serves as well.
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t ours{};
  ours.ss_sp = signal_stack.data();
  ours.ss_size = signal_stack.size();
  held.own_signal_stack = ::sigaltstack(&ours, nullptr) == 0;
}

void TakeDownSignalStack() {
  if (!held.own_signal_stack) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  held.own_signal_stack = false;
}

int SetModes(int fd, const termios& modes) {
  int result = 0;
  while ((result = ::tcsetattr(fd, TCSANOW, &modes)) != 0 && errno == EINTR) {
  }
  return result;
}

// Puts the terminal on `fd`, found with `found`, into raw mode; returns whether the changes the
// keyboard relies on took.
bool SetRawMode(int fd, const termios& found) {
  termios raw = found;
  raw.c_iflag &= ~static_cast<tcflag_t>(BRKINT    // a break on the line interrupts nothing
                                        | ICRNL   // Enter stays CR 13, not turned into LF
                                        | INLCR   // and Ctrl-J stays LF 10, not turned into CR
                                        | IGNCR   // CR is not dropped
                                        | INPCK   // no parity checking of input
                                        | ISTRIP  // all eight bits of each byte are kept
                                        | IXON);  // Ctrl-S and Ctrl-Q are keys, not flow control
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO      // keys are not shown as typed
                                        | ICANON  // each key comes at once, no line editing
                                        | IEXTEN  // Ctrl-V and Ctrl-O are keys
                                        | ISIG);  // Ctrl-C, Ctrl-\ and Ctrl-Z are keys too
  // A read returns at once with whatever has come, even nothing; the keyboard never waits in
  // read(). Output processing is left as found: the screen is drawn the same either way.
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (SetModes(fd, raw) != 0) return false;
  // tcsetattr() succeeds when any one change took.
  termios now{};
  if (::tcgetattr(fd, &now) != 0) return false;
  return (now.c_lflag & (ECHO | ICANON | ISIG)) == 0 && (now.c_iflag & (ICRNL | IXON)) == 0;
}

}  // namespace

TerminalSession::TerminalSession(int input_fd, int screen_fd) {
  if (held.in_use) throw std::logic_error("a terminal session is already open");
  held = Held{};
  held.in_use = true;
  held.screen_fd = screen_fd;

  static const bool exit_hook_registered = std::atexit(GiveBackAtExit) == 0;
  static_cast<void>(exit_hook_registered);
  SetUpSignalStack();
  // The handlers come first, so that no moment passes in raw mode without them.
  InstallHandlers();

  termios found{};
  if (input_fd >= 0 && ::tcgetattr(input_fd, &found) == 0) {
    held.input_fd = input_fd;
    held.modes = found;
    armed = 1;
    raw_ = SetRawMode(input_fd, found);
    if (!raw_) {
      SetModes(input_fd, found);
      held.input_fd = -1;
    }
  }
  armed = (raw_ || screen_fd >= 0) ? 1 : 0;
}

TerminalSession::~TerminalSession() {
  // The modes first, the handlers after: no signal finds the terminal raw and no handler. The
  // screen backend gives the screen back itself.
  GiveBack(/*screen=*/false);
  RestoreHandlers();
  TakeDownSignalStack();
  held.in_use = false;
}

}  // namespace kestrane
