#include "console/posix_keyboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>
#include <thread>
#include <utility>

namespace kestrane {
namespace {

using SteadyClock = std::chrono::steady_clock;

// How long the rest of an escape sequence may take after its ESC. A terminal sends a whole
// sequence at once; over a slow remote link its bytes may be a few milliseconds apart, while
// no one presses another key this fast after Escape.
constexpr std::chrono::milliseconds kEscapeWait{40};

// How often a pause looks whether the keys have become the program's, while a job in the
// background: a job brought to the foreground while running is sent no signal.
constexpr std::chrono::milliseconds kForegroundLookInterval{50};

}  // namespace

std::chrono::microseconds TicksToDuration(int ticks) {
  return std::chrono::duration_cast<std::chrono::microseconds>(PcTicks(ticks));
}

PosixKeyboard::PosixKeyboard(int fd, PosixKeyboardOptions options)
    : fd_(fd), options_(std::move(options)), throttle_(kKeyboardLookInterval) {}

std::optional<Key> PosixKeyboard::Poll() {
  if (auto key = decoder_.Take()) return key;
  if (ended_) return std::nullopt;
  if (!throttle_.TimeToLook(std::chrono::milliseconds(options_.clock()))) return std::nullopt;
  if (!KeysReady()) return std::nullopt;
  ReadAvailable();
  if (decoder_.AwaitingMore()) AwaitRestOfSequence();
  return decoder_.Take();
}

void PosixKeyboard::StartPass() { throttle_.LookNow(); }

void PosixKeyboard::Pause(int ticks) {
  const auto deadline = SteadyClock::now() + TicksToDuration(ticks);
  while (!decoder_.HasKey()) {
    const auto left = deadline - SteadyClock::now();
    if (left <= SteadyClock::duration::zero()) return;
    if (ended_) {
      // No key can come any more, but the pause still lasts its time.
      std::this_thread::sleep_for(left);
      return;
    }
    if (!KeysReady()) {
      std::this_thread::sleep_for(std::min<SteadyClock::duration>(left, kForegroundLookInterval));
      continue;
    }
    // Where the keys can stop being the program's, the pause looks again now and then: a stop
    // and a continue in the background leave the wait running.
    const auto slice =
        options_.keys_ready ? std::min<SteadyClock::duration>(left, kForegroundLookInterval) : left;
    if (!WaitReadable(slice)) continue;
    if (!KeysReady()) continue;
    ReadAvailable();
    if (decoder_.AwaitingMore()) AwaitRestOfSequence();
  }
}

bool PosixKeyboard::WaitReadable(SteadyClock::duration timeout) {
  const auto deadline = SteadyClock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now());
    // Waits of more than a minute are taken a minute at a time.
    const auto timeout_ms = std::clamp<std::int64_t>(left.count(), 0, 60'000);
    pollfd entry{fd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(timeout_ms));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) {
      ended_ = true;
      return false;
    }
  }
}

void PosixKeyboard::ReadAvailable() {
  // Raw mode lets read() return at once, but looking first keeps a poll from ever blocking,
  // whatever the terminal's settings.
  pollfd entry{fd_, POLLIN, 0};
  const int ready = ::poll(&entry, 1, 0);
  if (ready <= 0) {
    if (ready < 0 && errno != EINTR) ended_ = true;
    return;
  }
  if ((entry.revents & POLLIN) == 0) {
    // Hung up or failed, with nothing left to read.
    ended_ = true;
    return;
  }
  std::array<char, 256> bytes{};
  const ssize_t count = ::read(fd_, bytes.data(), bytes.size());
  if (count > 0) {
    decoder_.Feed(std::string_view(bytes.data(), static_cast<std::size_t>(count)));
  } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
    ended_ = true;
  }
}

void PosixKeyboard::AwaitRestOfSequence() {
  if (options_.before_wait) options_.before_wait();
  while (decoder_.AwaitingMore()) {
    if (ended_ || !WaitReadable(kEscapeWait)) {
      decoder_.Expire();
      return;
    }
    ReadAvailable();
  }
}

}  // namespace kestrane
