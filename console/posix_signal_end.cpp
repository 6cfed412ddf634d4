#include "console/posix_signal_end.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

#include "console/posix_signals_blocked.h"
#include "console/signal_end_task_list.h"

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

// Everything the handler needs, in static storage, since a handler can reach nothing else.
// Changed only with every signal blocked.
struct Registry {
  SignalEndTaskList tasks;
  std::array<struct sigaction, kEndingSignals.size()> previous{};
  std::array<bool, kEndingSignals.size()> replaced{};
  bool own_signal_stack = false;
};

Registry registry;

// Set by the first ending signal, so that the tasks run once.
volatile sig_atomic_t ending = 0;

// A stack for the handler, so that a crash from a stack overflow still runs the tasks.
alignas(16) std::array<char, 64 * 1024> signal_stack;

void OnEndingSignal(int signal, siginfo_t* info, void*) {
  const int saved_errno = errno;
  if (ending == 0) {
    ending = 1;
    registry.tasks.RunAll();
  }
  // The signal goes to whoever had it before (the default action, as a rule), so the process
  // ends as this signal ends it.
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (kEndingSignals[i] == signal && registry.replaced[i]) {
      ::sigaction(signal, &registry.previous[i], nullptr);
    }
  }
  // A fault comes again by itself when the handler returns to the faulting instruction; a
  // signal sent by a process is sent again. It is blocked here, so it arrives on the return.
  const bool sent = info == nullptr || info->si_code <= 0;
  if (sent || !IsFault(signal)) ::raise(signal);
  errno = saved_errno;
}

void SetUpSignalStack() {
  stack_t current{};
  // One set up by someone else (a sanitizer's) serves as well.
  if (::sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE) == 0) return;
  stack_t ours{};
  ours.ss_sp = signal_stack.data();
  ours.ss_size = signal_stack.size();
  registry.own_signal_stack = ::sigaltstack(&ours, nullptr) == 0;
}

void TakeDownSignalStack() {
  if (!registry.own_signal_stack) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  registry.own_signal_stack = false;
}

void InstallHandlers() {
  SetUpSignalStack();
  struct sigaction action {};
  action.sa_sigaction = OnEndingSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  // No other signal interrupts the tasks.
  sigfillset(&action.sa_mask);
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    struct sigaction found {};
    if (::sigaction(kEndingSignals[i], nullptr, &found) != 0) continue;
    // A signal ignored at the start (nohup) stays ignored.
    if ((found.sa_flags & SA_SIGINFO) == 0 && found.sa_handler == SIG_IGN) continue;
    registry.previous[i] = found;
    registry.replaced[i] = ::sigaction(kEndingSignals[i], &action, nullptr) == 0;
  }
}

void RestoreHandlers() {
  for (std::size_t i = 0; i < kEndingSignals.size(); ++i) {
    if (registry.replaced[i]) ::sigaction(kEndingSignals[i], &registry.previous[i], nullptr);
    registry.replaced[i] = false;
  }
  TakeDownSignalStack();
}

}  // namespace

SignalEndRegistration::SignalEndRegistration(SignalEndTask& task) : task_(task) {
  const AllSignalsBlocked blocked;
  registry.tasks.Add(task_);
  if (registry.tasks.size() == 1) InstallHandlers();
}

SignalEndRegistration::~SignalEndRegistration() {
  const AllSignalsBlocked blocked;
  if (registry.tasks.Remove(task_) && registry.tasks.size() == 0) RestoreHandlers();
}

void WriteWithoutBlocking(int fd, std::string_view bytes) noexcept {
  if (fd < 0 || bytes.empty()) return;
  const int saved_errno = errno;
  const int flags = ::fcntl(fd, F_GETFL);
  const bool was_blocking = flags >= 0 && (flags & O_NONBLOCK) == 0;
  // Better nothing written than a wait that keeps the process from ending.
  if (flags < 0 || (was_blocking && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)) {
    errno = saved_errno;
    return;
  }
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  // The open file may be shared with other processes (a shell's pipe), which expect it as it was.
  if (was_blocking) ::fcntl(fd, F_SETFL, flags);
  errno = saved_errno;
}

}  // namespace kestrane
