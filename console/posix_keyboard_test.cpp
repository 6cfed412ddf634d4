/*
 * Drives PosixKeyboard through a pipe and checks which keys come out, when it looks for them and
 * how long a pause lasts. Typed bytes go into the pipe's write end, and Poll hands them back as
 * decoded keys. The tests declare the pipe before the keyboard, which doesn't own its descriptor,
 * so the keyboard is destroyed first. Polls that must find new input straight after an earlier
 * look are preceded by StartPass, or by moving a fake clock.
 */
#include "console/posix_keyboard.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <thread>

namespace kestrane {
namespace {

// A pipe standing in for the terminal: the test types into its write end.
class TypedInput {
 public:
  TypedInput() {
    int ends[2];
    if (::pipe(ends) != 0) ADD_FAILURE() << "no pipe";
    read_end_ = ends[0];
    write_end_ = ends[1];
  }
  TypedInput(const TypedInput&) = delete;
  TypedInput& operator=(const TypedInput&) = delete;
  ~TypedInput() {
    ::close(read_end_);
    if (write_end_ >= 0) ::close(write_end_);
  }

  int fd() const { return read_end_; }

  void Type(std::string_view bytes) const {
    // A failed ASSERT_EQ returns from the function at once, which is why Type returns void.
    ASSERT_EQ(::write(write_end_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  void Close() {
    ::close(write_end_);
    // Marks the end as closed, so that the destructor doesn't close the same descriptor number
    // twice.
    write_end_ = -1;
  }

 private:
  int read_end_ = -1;
  int write_end_ = -1;
};

// A key without a character has 0 first and its code second: ESC [ A decodes to kUp, ESC O P to
// kF1.
constexpr Key kUp{0, 72};
constexpr Key kF1{0, 59};

TEST(PosixKeyboardTest, AKeyTypedIsPolledAndNothingMore) {
  TypedInput input;
  PosixKeyboard keyboard(input.fd());
  EXPECT_EQ(keyboard.Poll(), std::nullopt);
  input.Type("\r");
  // The poll above has just looked, so without a new pass this one could come too soon to look
  // again.
  keyboard.StartPass();
  EXPECT_EQ(keyboard.Poll(), (Key{13, 0}));
  keyboard.StartPass();
  EXPECT_EQ(keyboard.Poll(), std::nullopt);
}

TEST(PosixKeyboardTest, PollsLookAtTheTerminalOnlyWhenTheClockSaysSoOrAPassStarts) {
  TypedInput input;
  // Captured by reference as the keyboard's clock, so time moves only when the test moves it: 500,
  // then 505.
  std::int64_t now = 500;
  PosixKeyboard keyboard(input.fd(), {[&now] { return now; }, {}, {}});
  EXPECT_EQ(keyboard.Poll(), std::nullopt);  // the first poll looks
  input.Type("a");
  EXPECT_EQ(keyboard.Poll(), std::nullopt) << "no look within the same millisecond";
  now += 5;
  EXPECT_EQ(keyboard.Poll(), (Key{'a', 0}));
  input.Type("b");
  EXPECT_EQ(keyboard.Poll(), std::nullopt);
  keyboard.StartPass();
  EXPECT_EQ(keyboard.Poll(), (Key{'b', 0})) << "a pass's first poll sees a queued key";
}

TEST(PosixKeyboardTest, ALoneEscapeIsEscapeAfterTheShortWait) {
  TypedInput input;
  int waits = 0;
  PosixKeyboard keyboard(input.fd(), {CoarseMonotonicMilliseconds, [&waits] { ++waits; }, {}});
  input.Type("\x1b");
  EXPECT_EQ(keyboard.Poll(), (Key{27, 0}));
  EXPECT_EQ(waits, 1) << "the screen is shown before the wait";
}

TEST(PosixKeyboardTest, TheRestOfASequenceArrivingDuringTheWaitMakesOneKey) {
  TypedInput input;
  // The rest of the sequence comes while the keyboard waits for it.
  PosixKeyboard keyboard(input.fd(), {CoarseMonotonicMilliseconds, [&input] { input.Type("[A"); }, {}});
  input.Type("\x1b");
  // The callback runs after ESC is read and before the wait, so the order is fixed without a
  // second thread.
  EXPECT_EQ(keyboard.Poll(), kUp);
  keyboard.StartPass();
  // Nothing more comes, so `[` and `A` were not also taken as letters.
  EXPECT_EQ(keyboard.Poll(), std::nullopt);
}

TEST(PosixKeyboardTest, SeveralKeysTypedAtOnceComeOneByOne) {
  TypedInput input;
  PosixKeyboard keyboard(input.fd());
  // Eight bytes for four keys; one look decodes them all, so the later polls need no StartPass.
  input.Type("\x1b[A\x1bOP\x03\r");
  EXPECT_EQ(keyboard.Poll(), kUp);
  EXPECT_EQ(keyboard.Poll(), kF1);
  EXPECT_EQ(keyboard.Poll(), (Key{3, 0}));
  EXPECT_EQ(keyboard.Poll(), (Key{13, 0}));
}

TEST(PosixKeyboardTest, AKeyEndsThePauseAndStaysQueued) {
  struct PauseCase {
    std::string_view name;
    std::string_view typed;
    Key key;
  };
  const PauseCase cases[] = {
      {"Enter", "\r", Key{13, 0}},
      {"Escape", "\x1b", Key{27, 0}},
      {"a cursor key", "\x1b[A", kUp},
      {"a letter", "x", Key{'x', 0}},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(c.name);
    TypedInput input;
    PosixKeyboard keyboard(input.fd());
    std::thread typist([&input, &c] {
      // Gives the pause time to start, so that the key arrives while it is waiting.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      input.Type(c.typed);
    });
    const auto start = std::chrono::steady_clock::now();
    keyboard.Pause(36);
    const auto waited = std::chrono::steady_clock::now() - start;
    // The thread uses `input` and `c` by reference, so it must finish before either goes.
    typist.join();
    // Far below the 1.98 s of a pause that no key ends.
    EXPECT_LT(waited, std::chrono::milliseconds(1500));
    keyboard.StartPass();
    EXPECT_EQ(keyboard.Poll(), c.key);
  }
}

TEST(PosixKeyboardTest, APauseWithAKeyAlreadyQueuedEndsAtOnce) {
  TypedInput input;
  PosixKeyboard keyboard(input.fd());
  input.Type("q");
  keyboard.Pause(36 * 1000);  // over half an hour, unless the key ends it
  EXPECT_EQ(keyboard.Poll(), (Key{'q', 0}));
}

TEST(PosixKeyboardTest, TheEndOfTheInputGivesNoKeysAndKeepsThePause) {
  TypedInput input;
  PosixKeyboard keyboard(input.fd());
  input.Type("z");
  // A pipe still delivers the bytes written before its end was closed; only then does a read
  // report the end.
  input.Close();
  EXPECT_EQ(keyboard.Poll(), (Key{'z', 0}));
  keyboard.StartPass();
  EXPECT_EQ(keyboard.Poll(), std::nullopt);
  const auto start = std::chrono::steady_clock::now();
  keyboard.Pause(2);
  // Two ticks are 2 / 18.2 s, about 109.9 ms. An ended pipe always counts as readable, so a pause
  // that trusted that alone would return at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
  EXPECT_EQ(keyboard.Poll(), std::nullopt);
}

TEST(PosixKeyboardTest, KeysThatAreNotTheProgramsYetAreLeftUnread) {
  TypedInput input;
  bool ready = false;
  PosixKeyboard keyboard(input.fd(), {CoarseMonotonicMilliseconds, {}, [&ready] { return ready; }});
  input.Type("a");
  EXPECT_EQ(keyboard.Poll(), std::nullopt) << "a job in the background reads nothing";
  pollfd entry{input.fd(), POLLIN, 0};
  // With a timeout of 0, poll() only reports: 1 means the byte is still unread in the pipe.
  EXPECT_EQ(::poll(&entry, 1, 0), 1) << "the key is still waiting on the terminal";
  ready = true;
  keyboard.StartPass();
  EXPECT_EQ(keyboard.Poll(), (Key{'a', 0}));
}

TEST(PosixKeyboardTest, APauseSeesAKeyOnceTheKeysBecomeThePrograms) {
  TypedInput input;
  // Counts the keyboard's questions: the first three are answered no, the fourth and later ones
  // yes.
  int asked = 0;
  // In the background for the first looks, then in the foreground: the pause goes on looking.
  PosixKeyboard keyboard(input.fd(),
                         {CoarseMonotonicMilliseconds, {}, [&asked] { return ++asked > 3; }});
  input.Type("q");
  keyboard.Pause(36 * 1000);  // over half an hour, unless the key ends it
  EXPECT_GT(asked, 3);
  EXPECT_EQ(keyboard.Poll(), (Key{'q', 0}));
}

TEST(PosixKeyboardTest, TicksAreEighteenPointTwoToTheSecond) {
  // 36 / 18.2 s is 1,978,021.98 microseconds, and the fraction is dropped, not rounded; 182 ticks
  // make exactly 10 s.
  EXPECT_EQ(TicksToDuration(36).count(), 1'978'021);
  EXPECT_EQ(TicksToDuration(182).count(), 10'000'000);
}

}  // namespace
}  // namespace kestrane
