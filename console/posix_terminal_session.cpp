#include "console/posix_terminal_session.h"

#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

#include "console/posix_signals_blocked.h"
#include "console/terminal_sequences.h"

namespace kestrane {
namespace {

// Everything a signal handler needs, in static storage, since a handler can reach nothing else.
// Changed outside a handler only with the signals of the session blocked.
struct Held {
  bool in_use = false;
  int input_fd = -1;    // the input terminal, or -1
  int screen_fd = -1;   // the terminal screen to give back, or -1
  termios modes{};      // the input terminal's modes as found when the program last took it
  bool raw_refused = false;  // the input terminal would not take raw mode: no keys from it
  bool replaced_stop = false;
  bool replaced_continue = false;
  struct sigaction previous_stop {};
  struct sigaction previous_continue {};
};

Held held;

// What is to be given back: the modes (raw mode is set), the screen (its cursor may be hidden
// and its colours changed). Handlers and the main line race for them.
volatile sig_atomic_t modes_owed = 0;
volatile sig_atomic_t screen_owed = 0;

// Counts the times the terminal was given back for a stop or found changed at a continue.
std::atomic<unsigned> times_given_back{0};
static_assert(std::atomic<unsigned>::is_always_lock_free, "a signal handler raises the count");

// The terminal the process group is checked against.
int JobTerminal() { return held.input_fd >= 0 ? held.input_fd : held.screen_fd; }

// True when the process may change the terminal's modes without being stopped for it: its
// process group is the terminal's foreground group, or the terminal controls no job of ours.
bool InForeground() {
  const int terminal = JobTerminal();
  if (terminal < 0) return true;
  const pid_t foreground = ::tcgetpgrp(terminal);
  return foreground < 0 || foreground == ::getpgrp();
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

// Restores the input terminal's modes and, when `screen` holds, shows the cursor and resets
// the attributes, without waiting. Only async-signal-safe calls.
void GiveBack(bool screen) {
  if (modes_owed != 0) {
    modes_owed = 0;
    // From the background the modes are the shell's to set; changing them would stop the
    // process.
    if (InForeground()) SetModes(held.input_fd, held.modes);
  }
  if (screen && screen_owed != 0) {
    screen_owed = 0;
    WriteWithoutBlocking(held.screen_fd, kGiveTerminalBack);
  }
}

// Takes the terminal from its modes now into raw mode and hides the cursor; the process must
// be in the foreground. Only async-signal-safe calls.
void Take() {
  if (held.input_fd >= 0 && !held.raw_refused && modes_owed == 0) {
    termios found{};
    if (::tcgetattr(held.input_fd, &found) == 0) {
      held.modes = found;
      modes_owed = 1;
      if (!SetRawMode(held.input_fd, found)) {
        SetModes(held.input_fd, found);
        modes_owed = 0;
        held.raw_refused = true;
      }
    }
  }
  if (held.screen_fd >= 0 && screen_owed == 0) {
    screen_owed = 1;
    WriteWithoutBlocking(held.screen_fd, kHideCursor);
  }
}

void OnStop(int) {
  const int saved_errno = errno;
  GiveBack(/*screen=*/true);
  ++times_given_back;
  // Stops as the default action does, and goes on here when continued. SIGTSTP is blocked
  // while this handler runs, so it waits until it is let through.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  struct sigaction ours {};
  ::sigaction(SIGTSTP, &default_action, &ours);
  ::raise(SIGTSTP);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  ::sigprocmask(SIG_BLOCK, &stop, nullptr);
  ::sigaction(SIGTSTP, &ours, nullptr);
  // The terminal is taken again by the handler of SIGCONT, which runs once this one returns, or
  // by the next look for keys when no SIGCONT came (a stop is not made in an orphaned group).
  errno = saved_errno;
}

void OnContinue(int) {
  const int saved_errno = errno;
  // The shell has drawn on the terminal meanwhile.
  ++times_given_back;
  if (InForeground()) {
    // After a stop that could not be caught (SIGSTOP) the shell has put its own modes back.
    if (modes_owed != 0 && !SetRawMode(held.input_fd, held.modes)) GiveBack(/*screen=*/false);
    screen_owed = 0;
    Take();
  } else {
    // The shell holds the terminal, in its modes: they are not the program's to give back.
    modes_owed = 0;
  }
  errno = saved_errno;
}

// For a program that calls exit(), which runs no destructor of the session.
void GiveBackAtExit() { GiveBack(/*screen=*/true); }

// Installs `handler` for `signal` unless the signal was ignored at the start; returns whether
// it did, with the disposition found in `previous`.
bool Replace(int signal, void (*handler)(int), struct sigaction& previous) {
  if (::sigaction(signal, nullptr, &previous) != 0) return false;
  if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) return false;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_ONSTACK | SA_RESTART;
  sigfillset(&action.sa_mask);
  return ::sigaction(signal, &action, nullptr) == 0;
}

}  // namespace

TerminalSession::TerminalSession(int input_fd, int screen_fd) {
  if (held.in_use) throw std::logic_error("a terminal session is already open");
  const AllSignalsBlocked blocked;
  held = Held{};
  held.in_use = true;
  held.screen_fd = screen_fd;
  termios found{};
  if (input_fd >= 0 && ::tcgetattr(input_fd, &found) == 0) held.input_fd = input_fd;

  static const bool exit_hook_registered = std::atexit(GiveBackAtExit) == 0;
  static_cast<void>(exit_hook_registered);
  // The handlers come first, so that no moment passes in raw mode without them.
  held.replaced_stop = Replace(SIGTSTP, OnStop, held.previous_stop);
  held.replaced_continue = Replace(SIGCONT, OnContinue, held.previous_continue);

  // The screen backend hides the cursor with its first output, in the background too.
  screen_owed = screen_fd >= 0 ? 1 : 0;
  modes_owed = 0;
  if (InForeground()) Take();
}

TerminalSession::~TerminalSession() {
  const AllSignalsBlocked blocked;
  // The modes first, the handlers after: no signal finds the terminal raw and no handler. The
  // screen backend gives the screen back itself.
  GiveBack(/*screen=*/false);
  screen_owed = 0;
  if (held.replaced_stop) ::sigaction(SIGTSTP, &held.previous_stop, nullptr);
  if (held.replaced_continue) ::sigaction(SIGCONT, &held.previous_continue, nullptr);
  held.in_use = false;
}

bool TerminalSession::raw() const { return modes_owed != 0; }

bool TerminalSession::has_keys() const { return held.input_fd >= 0 && !held.raw_refused; }

bool TerminalSession::KeysReady() {
  if (modes_owed != 0) return true;
  if (!has_keys() || !InForeground()) return false;
  const AllSignalsBlocked blocked;
  if (InForeground()) Take();
  return modes_owed != 0;
}

unsigned TerminalSession::TimesGivenBack() { return times_given_back.load(); }

void TerminalSession::RunAtSignalEnd() noexcept { GiveBack(/*screen=*/true); }

}  // namespace kestrane
