#include "host/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/failure.h"

namespace kestrane {
namespace {

using namespace std::string_literals;

struct LineCase {
  const char* name;
  std::string bytes;
  LineEnd line_end;
  std::vector<std::string> lines;
};

std::vector<std::string> ToStrings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

// Runs `read` and returns the failure number it threw, or 0 when it threw nothing.
template <typename Read>
int FailureOf(Read read) {
  try {
    read();
  } catch (const Failure& failure) {
    return static_cast<int>(failure.number());
  }
  return 0;
}

TEST(TextReaderTest, LineRules) {
  const std::vector<LineCase> cases = {
      {"CR LF ends lines", "A\r\nB\r\n", LineEnd::kCrLf, {"A", "B"}},
      {"lone CR ends lines", "A\rB\r", LineEnd::kCrLf, {"A", "B"}},
      {"CR CR LF is a line and an empty line", "A\r\r\nB", LineEnd::kCrLf, {"A", "", "B"}},
      {"lone LF stays in the line", "A\nB\r\nC", LineEnd::kCrLf, {"A\nB", "C"}},
      {"CR after a stored LF is stored", "A\n\rB\r\nC", LineEnd::kCrLf, {"A\n\rB", "C"}},
      {"CR after several stored LFs is stored", "A\n\n\rB\r\n", LineEnd::kCrLf, {"A\n\n\rB"}},
      {"second CR after LF CR ends the line", "A\n\r\rB", LineEnd::kCrLf, {"A\n\r", "B"}},
      {"LF after a swallowed LF is stored", "A\r\n\nB\r", LineEnd::kCrLf, {"A", "\nB"}},
      {"line opening with LF CR", "A\r\n\n\rB\r\n", LineEnd::kCrLf, {"A", "\n\rB"}},
      {"LF CR alone", "\n\r", LineEnd::kCrLf, {"\n\r"}},
      {"LF at the very end of a CR file", "A\r\nB\n", LineEnd::kCrLf, {"A", "B\n"}},
      {"Unix file", "A\nB\n", LineEnd::kLf, {"A", "B"}},
      {"Unix file, last line without LF", "A\nB", LineEnd::kLf, {"A", "B"}},
      {"Unix file with empty lines", "A\n\nB\n\n", LineEnd::kLf, {"A", "", "B", ""}},
      {"Unix file of LF LF", "\n\n", LineEnd::kLf, {"", ""}},
      {"Unix file of one LF", "\n", LineEnd::kLf, {""}},
      {"NUL between CR and LF", "A\r\0\nB"s, LineEnd::kCrLf, {"A", "B"}},
      {"NUL inside a line", "A\0B\r\n\0"s, LineEnd::kCrLf, {"AB"}},
      {"trailing NULs add no line", "A\r\n\0\0"s, LineEnd::kCrLf, {"A"}},
      {"NULs in a Unix file", "\0A\0\n\0B"s, LineEnd::kLf, {"A", "B"}},
      {"NUL between LF and CR", "A\n\0\rB"s, LineEnd::kCrLf, {"A\n\rB"}},
      {"Ctrl-Z at the end", "A\r\nB\r\n\x1A", LineEnd::kCrLf, {"A", "B"}},
      {"Ctrl-Z in the middle cuts the file",
       "A\r\nB\x1A"
       "C\r\nD",
       LineEnd::kCrLf,
       {"A", "B"}},
      {"CR after Ctrl-Z does not count", "A\nB\x1A\r\n", LineEnd::kLf, {"A", "B"}},
      {"NUL after Ctrl-Z is not moved in", "A\x1A\0B"s, LineEnd::kCrLf, {"A"}},
      {"last line without line end", "A\r\nB", LineEnd::kCrLf, {"A", "B"}},
      {"no line end at all", "ABC", LineEnd::kCrLf, {"ABC"}},
      {"tab, control and high bytes unchanged",
       "\tA\x01\x7F\xE1\xFF\r\n",
       LineEnd::kCrLf,
       {"\tA\x01\x7F\xE1\xFF"}},
      {"only CR LF pairs", "\r\n\r\n\r\n", LineEnd::kCrLf, {"", "", ""}},
      {"only CRs", "\r\r", LineEnd::kCrLf, {"", ""}},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    TextReader reader(std::span<char>(bytes.data(), bytes.size()));
    EXPECT_EQ(reader.line_end(), c.line_end);
    EXPECT_GE(reader.MaxLinesLeft(), c.lines.size());
    EXPECT_EQ(ToStrings(ReadAllLines(reader)), c.lines);
    EXPECT_TRUE(reader.AtEnd());
  }
}

TEST(TextReaderTest, NothingToReadIsFailure62AtTheFirstRead) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", ""},
      {"only Ctrl-Z", "\x1A"},
      {"Ctrl-Z before text",
       "\x1A"
       "A\r\n"},
      {"only NULs", "\0\0\0"s},
      {"NULs then Ctrl-Z",
       "\0\x1A"
       "A"s},
  };
  for (const auto& [name, original] : cases) {
    SCOPED_TRACE(name);
    std::string bytes = original;
    TextReader reader(std::span<char>(bytes.data(), bytes.size()));
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.MaxLinesLeft(), 0u);
    EXPECT_EQ(FailureOf([&] { reader.ReadLine(); }), 62);
    EXPECT_EQ(FailureOf([&] { ReadAllLines(reader); }), 62);
  }
}

TEST(TextReaderTest, ReadingPastTheLastLineIsFailure62) {
  std::string bytes = "A\r\n";
  TextReader reader(std::span<char>(bytes.data(), bytes.size()));
  EXPECT_EQ(reader.ReadLine(), "A");
  EXPECT_EQ(FailureOf([&] { reader.ReadLine(); }), 62);
}

TEST(TextReaderTest, EndTestConsumesNothing) {
  std::string bytes = "A\r\nB";
  TextReader reader(std::span<char>(bytes.data(), bytes.size()));
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "A");
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_FALSE(reader.AtEnd());
  EXPECT_EQ(reader.ReadLine(), "B");
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_TRUE(reader.AtEnd());
}

struct LongLineCase {
  const char* name;
  std::string bytes;
  int failure;            // of the first read
  std::string next_line;  // read after it; empty when the file must then be at its end
};

TEST(TextReaderTest, LinesOf32767BytesOrMoreAreFailure5AndConsumed) {
  const std::string longest(32766, 'A');
  const std::string too_long(32767, 'A');
  const std::vector<LongLineCase> cases = {
      {"32,766 bytes and CR LF", longest + "\r\nNEXT", 0, "NEXT"},
      {"32,766 bytes at the end", longest, 0, ""},
      {"32,766 bytes after a NUL is removed", longest + "\0\r\nNEXT"s, 0, "NEXT"},
      {"32,767 bytes and CR LF", too_long + "\r\nNEXT", 5, "NEXT"},
      {"32,767 bytes and a lone CR", too_long + "\rNEXT", 5, "NEXT"},
      {"32,767 bytes at the end", too_long, 5, ""},
      {"32,767 bytes counting a stored LF", std::string(32765, 'A') + "\nB\r\nNEXT", 5, "NEXT"},
      {"32,767 bytes in a Unix file", too_long + "\nNEXT", 5, "NEXT"},
      {"far beyond the limit", std::string(100000, 'A') + "\r\nNEXT", 5, "NEXT"},
  };
  for (const LongLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    TextReader reader(std::span<char>(bytes.data(), bytes.size()));
    std::string_view first;
    EXPECT_EQ(FailureOf([&] { first = reader.ReadLine(); }), c.failure);
    if (c.failure == 0) {
      EXPECT_EQ(first.size(), longest.size());
    }
    if (c.next_line.empty()) {
      EXPECT_TRUE(reader.AtEnd());
    } else {
      ASSERT_FALSE(reader.AtEnd());
      EXPECT_EQ(reader.ReadLine(), c.next_line);
    }
  }
}

TEST(TextReaderTest, LinesAreViewsIntoTheBuffer) {
  std::string bytes = "A\0B\r\nCD\r\n"s;
  TextReader reader(std::span<char>(bytes.data(), bytes.size()));
  const std::vector<std::string_view> lines = ReadAllLines(reader);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "AB");
  EXPECT_EQ(lines[0].data(), bytes.data());
  EXPECT_EQ(lines[1], "CD");
  EXPECT_EQ(lines[1].data(), bytes.data() + 4);  // moved down over the removed NUL
}

TEST(TextReaderTest, ReadAllLinesReservesNoMoreThanTheFileNeeds) {
  // Growing by doubling would leave room for 1,024 lines here.
  for (const std::string ender : {"\r\n", "\n"}) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "FILE" + std::to_string(i) + ".ZIP" + ender;
    TextReader reader(std::span<char>(bytes.data(), bytes.size()));
    const std::vector<std::string_view> views = ReadAllLines(reader);
    EXPECT_EQ(views.size(), 1000u);
    EXPECT_LE(views.capacity(), 1001u);
    EXPECT_EQ(views.back(), "FILE999.ZIP");
  }
}

}  // namespace
}  // namespace kestrane
