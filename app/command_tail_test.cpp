#include "app/command_tail.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace kestrane {
namespace {

struct TailCase {
  std::string tail;
  int direction;
};

TEST(CommandTailTest, DirectionFromTail) {
  const std::vector<TailCase> cases = {
      // The operator's documented choices and the usual mistakes.
      {"", 0},
      {"0", 0},
      {"1", 1},
      {"2", 1},
      {"-1", 0},
      {"0.5", 0},
      {"0.6", 1},
      {"1.5", 1},
      {"ABC", 0},
      {"&H1", 1},
      {"1 2", 1},
      {"40000", 1},
      // Rounding: halves go to the even neighbour, then the clamp.
      {"2.5", 1},
      {"0.50001", 1},
      {"0.49999", 0},
      {"5D-1", 0},
      {"2.5E-1", 0},
      {"6E-1", 1},
      {".6", 1},
      {"1E0", 1},
      {"1e", 1},
      {"1.5.5", 1},
      {"0.5.9", 0},
      // Signs and blanks inside a number.
      {"+1", 1},
      {"- 1", 0},
      {"-0.6", 0},
      {"0 . 6", 1},
      {"1 E -5", 0},
      // Leading blanks and tabs, and what ends the number.
      {"  1", 1},
      {"\t1", 1},
      {"  \t 1", 1},
      {"1ABC", 1},
      {"abc1", 0},
      {"1,1", 1},
      {"0,9", 0},
      // Hexadecimal and octal: up to FFFF a signed 16-bit number, beyond it positive.
      {"&h1", 1},
      {"&HFFFF", 0},
      {"&H8000", 0},
      {"&H7FFF", 1},
      {"&H10000", 1},
      {"&HFFFFFFFFFFFFFFFFFFFF", 1},
      {"&H0", 0},
      {"&H", 0},
      {"&O7", 1},
      {"&o177777", 0},
      {"&7", 1},
      {"&8", 0},
      {"&", 0},
      {"-&H1", 0},
      // Numbers far beyond any range must not break the reading.
      {"1E999999", 1},
      {"-1E999", 0},
      {"1E-999999", 0},
      {"1E99999999999999999999999", 1},
      {std::string(5000, '9'), 1},
      {"0." + std::string(5000, '0') + "1", 0},
  };
  for (const TailCase& c : cases) {
    SCOPED_TRACE("tail \"" + c.tail + "\"");
    const Direction expected = c.direction == 1 ? Direction::kDescending : Direction::kAscending;
    EXPECT_EQ(DirectionFromTail(c.tail), expected);
  }
}

struct NumberCase {
  std::string text;
  double value;
};

TEST(CommandTailTest, ReadNumber) {
  const double infinity = std::numeric_limits<double>::infinity();
  const std::vector<NumberCase> cases = {
      {"", 0},
      {"ABC", 0},
      {"12ABC", 12},
      {"1 2", 12},
      {"\n\r\t 7", 7},
      {"1\r\n2", 12},
      {"- 1", -1},
      {"+ 3.25", 3.25},
      {"1D2", 100},
      {"1d2", 100},
      {"1 E 2", 100},
      {"1E+2", 100},
      {"2.5E-1", 0.25},
      {"1.5.5", 1.5},
      {"1E2E3", 100},
      {"007", 7},
      {"0.0125", 0.0125},
      {".5", 0.5},
      {"5.", 5},
      {"-.", 0},
      {"1e", 1},
      {"1E-", 1},
      {"0.1", 0.1},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"1E308", 1E308},
      {"1E309", infinity},
      {"-1E999", -infinity},
      {"1E-400", 0},
      {"&HFFFF", -1},
      {"&hffff", -1},
      {"&H8000", -32768},
      {"&H7FFF", 32767},
      {"&H10000", 65536},
      {"&O17", 15},
      {"&17", 15},
      {"&O177777", -1},
      {"&O200000", 65536},
      {"&H1G", 1},
      {"&O78", 7},
      {"&H 1", 0},
      {"-&H1", 0},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    EXPECT_EQ(ReadNumber(c.text), c.value);
  }
}

}  // namespace
}  // namespace kestrane
