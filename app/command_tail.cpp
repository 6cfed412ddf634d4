#include "app/command_tail.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "ascii/ascii.h"

namespace kestrane {
namespace {

// Beyond this the exponent's size no longer matters: any value is out of a double's range.
constexpr std::int64_t kExponentCap = 1'000'000'000;
// A hexadecimal or octal value stops growing here; it only has to stay above FFFF.
constexpr std::uint64_t kRadixValueCap = std::uint64_t{1} << 48;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of `c` as a digit in `radix` (8 or 16), or -1.
int DigitValue(char c, int radix) {
  int value = -1;
  if (IsDigit(c)) {
    value = c - '0';
  } else if (AsciiUpper(c) >= 'A' && AsciiUpper(c) <= 'F') {
    value = AsciiUpper(c) - 'A' + 10;
  }
  return value < radix ? value : -1;
}

// Reads an integer in `radix` from the start of `digits`. A value up to FFFF is a signed 16-bit
// number; a larger one is taken as it is.
double ReadRadixInteger(std::string_view digits, int radix) {
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = DigitValue(c, radix);
    if (digit < 0) break;
    if (value < kRadixValueCap) value = value * static_cast<std::uint64_t>(radix) + digit;
  }
  if (value <= 0xFFFF) return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
  return static_cast<double>(value);
}

// Reads a decimal number: sign, digits with at most one point, an E or D exponent; blanks,
// tabs, LF and CR anywhere inside are passed over.
class DecimalReader {
 public:
  explicit DecimalReader(std::string_view text) : text_(text) {}

  double Read() {
    const bool negative = ReadSign();
    ReadMantissa();
    const std::int64_t exponent = ReadExponent();
    if (significant_.empty()) return 0.0;  // no digits, or only zeros
    const double magnitude = Evaluate(exponent);
    return negative ? -magnitude : magnitude;
  }

 private:
  // The next character that is not passed over, or '\0' at the end.
  char Peek() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }

  // Reads an optional sign; true when it is a minus.
  bool ReadSign() {
    const char c = Peek();
    if (c != '+' && c != '-') return false;
    ++pos_;
    return c == '-';
  }

  // Keeps the significant digits (leading zeros dropped) and where the point falls among them.
  void ReadMantissa() {
    bool seen_point = false;
    for (char c = Peek(); IsDigit(c) || (c == '.' && !seen_point); c = Peek()) {
      ++pos_;
      if (c == '.') {
        seen_point = true;
      } else if (c != '0' || !significant_.empty()) {
        significant_.push_back(c);
        if (!seen_point) ++integer_digits_;
      } else if (seen_point) {
        --integer_digits_;  // a zero between the point and the first significant digit
      }
    }
  }

  // Reads an optional exponent; an E or D with no digits after it is an exponent of 0.
  std::int64_t ReadExponent() {
    const char marker = AsciiUpper(Peek());
    if (marker != 'E' && marker != 'D') return 0;
    ++pos_;
    const bool negative = ReadSign();
    std::int64_t exponent = 0;
    for (char c = Peek(); IsDigit(c); c = Peek()) {
      ++pos_;
      if (exponent < kExponentCap) exponent = exponent * 10 + (c - '0');
    }
    return negative ? -exponent : exponent;
  }

  // The value of 0.<significant digits> times ten to (integer digits + exponent), correctly
  // rounded; far outside a double's range it is infinity or 0.
  double Evaluate(std::int64_t exponent) const {
    const std::int64_t scale = integer_digits_ + exponent;
    if (scale > 400) return std::numeric_limits<double>::infinity();
    if (scale < -400) return 0.0;
    std::string number = "0." + significant_ + "e" + std::to_string(scale);
    double value = 0.0;
    const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
      return scale > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::string significant_;
  std::int64_t integer_digits_ = 0;  // digits of `significant_` before the point; may be < 0
};

// Rounds to the nearest integer, a half to the even neighbour.
double RoundHalfToEven(double value) {
  if (!std::isfinite(value)) return value;
  const double below = std::floor(value);
  const double fraction = value - below;
  if (fraction < 0.5) return below;
  if (fraction > 0.5) return below + 1.0;
  return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

}  // namespace

double ReadNumber(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size() && IsSpace(text[start])) ++start;
  text.remove_prefix(start);
  if (!text.empty() && text.front() == '&') {
    text.remove_prefix(1);
    if (!text.empty() && AsciiUpper(text.front()) == 'H')
      return ReadRadixInteger(text.substr(1), 16);
    if (!text.empty() && AsciiUpper(text.front()) == 'O')
      return ReadRadixInteger(text.substr(1), 8);
    return ReadRadixInteger(text, 8);
  }
  return DecimalReader(text).Read();
}

Direction DirectionFromTail(std::string_view tail) {
  const std::size_t start = tail.find_first_not_of(' ');
  const std::string upper =
      AsciiUpper(start == std::string_view::npos ? std::string_view() : tail.substr(start));
  // Clamped to 0 or 1, so 1 or more means descending.
  return RoundHalfToEven(ReadNumber(upper)) >= 1.0 ? Direction::kDescending : Direction::kAscending;
}

}  // namespace kestrane
