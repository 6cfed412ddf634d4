// Fuzz target: the command-tail reader. Any tail gives direction 0 or 1 without a crash, and a
// plain decimal number, with blanks sprinkled in, reads as the C library reads it.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/command_tail.h"

namespace kestrane {
namespace {

/// Stops the run with `what` and the text, so that the fuzzer keeps the input as a crash.
[[noreturn]] void Mismatch(const char* what, std::string_view text) {
  std::fprintf(stderr, "command tail mismatch: %s, text \"%.*s\"\n", what,
               static_cast<int>(text.size()), text.data());
  std::abort();
}

/// Draws small numbers from the fuzzer's bytes; 0 once they are used up.
class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool Empty() const { return next_ == size_; }

  /// The next byte, or 0 past the end.
  unsigned Next() { return next_ < size_ ? data_[next_++] : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t next_ = 0;
};

/// A plain decimal number and the same number with blanks inside it.
struct PlainNumber {
  std::string plain;   // [-]digits[.digits][E[-]digits], as the C library reads it
  std::string spaced;  // the same, with blanks, tabs, LF and CR inside, D for some E
};

/// Makes a plain decimal from the fuzzer's bytes. Blanks, tabs and LFs may also stand before
/// it; a CR only inside it, where the reader is sure to pass over it.
PlainNumber MakePlainNumber(Bytes& bytes) {
  static constexpr char kLeading[] = {' ', '\t', '\n'};
  static constexpr char kInside[] = {' ', '\t', '\n', '\r'};
  PlainNumber number;
  const unsigned shape = bytes.Next();
  for (unsigned k = shape % 3; k > 0; --k) number.spaced += kLeading[bytes.Next() % 3];
  const auto put_as = [&](char plain, char spaced) {
    number.plain += plain;
    number.spaced += spaced;
    if (bytes.Next() % 4 == 0) number.spaced += kInside[bytes.Next() % 4];
  };
  const auto put = [&](char c) { put_as(c, c); };
  if (shape & 0x04) put('-');
  const auto put_digits = [&](unsigned count) {
    for (; count > 0; --count) put(static_cast<char>('0' + bytes.Next() % 10));
  };
  put_digits(1 + bytes.Next() % 24);
  if (shape & 0x08) {
    put('.');
    put_digits(bytes.Next() % 24);
  }
  if (shape & 0x10) {
    put_as('E', (shape & 0x20) ? 'D' : 'e');
    if (shape & 0x40) put('-');
    put_digits(1 + bytes.Next() % 3);
  }
  return number;
}

/// The direction as 0 or 1; anything else stops the run.
int DirectionNumber(std::string_view tail) {
  const auto direction = static_cast<int>(DirectionFromTail(tail));
  if (direction != 0 && direction != 1) Mismatch("direction is neither 0 nor 1", tail);
  return direction;
}

}  // namespace
}  // namespace kestrane

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kestrane;
  const std::string_view tail(reinterpret_cast<const char*>(data), size);

  // Any text: a number that is not NaN, and the direction 1 exactly when it is above 0.5.
  const double value = ReadNumber(tail);
  if (std::isnan(value)) Mismatch("NaN", tail);
  std::string upper;
  for (const char c : tail.substr(std::min(tail.find_first_not_of(' '), tail.size()))) {
    upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  if (DirectionNumber(tail) != (ReadNumber(upper) > 0.5 ? 1 : 0)) {
    Mismatch("direction is not (number > 0.5)", tail);
  }

  // A plain decimal made from the same bytes: the value strtod reads, correctly rounded.
  Bytes bytes(data, size);
  while (!bytes.Empty()) {
    const PlainNumber number = MakePlainNumber(bytes);
    const double expected = std::strtod(number.plain.c_str(), nullptr);
    if (ReadNumber(number.spaced) != expected) Mismatch("value differs from strtod", number.spaced);
    if (DirectionNumber(number.spaced) != (expected > 0.5 ? 1 : 0)) {
      Mismatch("direction differs from (value > 0.5)", number.spaced);
    }
  }
  return 0;
}
