/*
 * Feeds byte strings to TextReader and checks the lines, the kept tail, the failures and the
 * memory used. Most cases go through a round trip: the lines, the chosen line end and the tail are
 * joined by WrittenBytes, then read and joined again, which must change nothing. The other tests
 * read line by line, to see what a failed read consumes, or compare addresses, to see which buffer
 * a view points into. Lines are views, so each test keeps the bytes and the reader alive while it
 * uses them.
 */
#include "host/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/failure.h"
#include "host/text_writer.h"
#include "testing/failure_number.h"

namespace kestrane {
namespace {

using testing::FailureNumberOf;

using namespace std::string_literals;

// A file's bytes, the lines read from them, and the bytes they are written back as when no line
// moves: each line with the one line end the file's line ends call for, then the kept tail.
struct LineCase {
  const char* name;
  std::string bytes;
  std::vector<std::string> lines;
  std::string written;
};

std::vector<std::string> ToStrings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

// Reads the whole of `c.bytes` and checks its lines, what they are written back as, and that
// reading that gives the same lines and the same bytes again.
void ExpectReadAndWritten(const LineCase& c) {
  SCOPED_TRACE(c.name);
  const std::string bytes = c.bytes;
  TextReader reader(bytes);
  // Asked before reading, since it counts only what is left. The bound can be one too high:
  // "A\r\nB\r\n" has two line ends and gives 3 for two lines.
  EXPECT_GE(reader.MaxLinesLeft(), c.lines.size());
  const std::vector<std::string_view> lines = ReadAllLines(reader);
  EXPECT_EQ(ToStrings(lines), c.lines);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(bytes, c.bytes) << "the file's bytes were changed";
  // line_end() judges by the line ends read so far, so it is asked only after the last line.
  const std::string written = WrittenBytes({lines, reader.line_end(), reader.tail()});
  EXPECT_EQ(written, c.written);

  // What was written must be stable: "A\r\nB\n" becomes "A\r\nB\r\n", whose line ends now all
  // agree, so a second pass changes nothing.
  TextReader again(written);
  const std::vector<std::string_view> lines_again = ReadAllLines(again);
  EXPECT_EQ(ToStrings(lines_again), c.lines);
  EXPECT_EQ(WrittenBytes({lines_again, again.line_end(), again.tail()}), written);
}

// LF is chosen only when lone LFs outnumber all other line ends. "A\n\r\nB\n" has two lone LFs
// against one CR LF and is written with LF; "A\n\rB" has one LF and one CR, a tie, and gets CR LF.
// NULs go before line ends are looked for, so a CR and an LF with a NUL between them make one line
// end.
TEST(TextReaderTest, LineRules) {
  // Literals holding a NUL need the s suffix: without it the string would stop at the first NUL.
  const std::vector<LineCase> cases = {
      {"CR LF ends lines", "A\r\nB\r\n", {"A", "B"}, "A\r\nB\r\n"},
      {"lone CRs end lines", "A\rB\r", {"A", "B"}, "A\r\nB\r\n"},
      {"CR CR LF is a line and an empty line", "A\r\r\nB", {"A", "", "B"}, "A\r\n\r\nB\r\n"},
      {"a line appended by echo to a CR LF list",
       "ZIP.EXE x\r\nARC.EXE y\r\nNEW.ZIP z\n",
       {"ZIP.EXE x", "ARC.EXE y", "NEW.ZIP z"},
       "ZIP.EXE x\r\nARC.EXE y\r\nNEW.ZIP z\r\n"},
      {"two lines appended by echo to a CR LF list",
       "A\r\nB\r\nC\r\nNEW1\nNEW2\n",
       {"A", "B", "C", "NEW1", "NEW2"},
       "A\r\nB\r\nC\r\nNEW1\r\nNEW2\r\n"},
      {"more lines appended than the list had: most line ends are LFs",
       "A\r\nNEW1\nNEW2\n",
       {"A", "NEW1", "NEW2"},
       "A\nNEW1\nNEW2\n"},
      {"as many lone LFs as CR LFs: CR LF", "A\r\nB\n", {"A", "B"}, "A\r\nB\r\n"},
      {"LF CR is two line ends", "A\n\rB", {"A", "", "B"}, "A\r\n\r\nB\r\n"},
      {"LF CR LF is two line ends", "A\n\r\nB\n", {"A", "", "B"}, "A\n\nB\n"},
      {"lone CRs among CR LFs", "A\rB\r\nC\rD", {"A", "B", "C", "D"}, "A\r\nB\r\nC\r\nD\r\n"},
      {"a Unix list", "A\nB\n", {"A", "B"}, "A\nB\n"},
      {"a Unix list with one CR LF line", "A\nB\r\nC\nD\n", {"A", "B", "C", "D"}, "A\nB\nC\nD\n"},
      {"a Unix list with one lone CR", "A\nB\rC\nD\n", {"A", "B", "C", "D"}, "A\nB\nC\nD\n"},
      {"a last line without a line end does not count", "A\nB", {"A", "B"}, "A\nB\n"},
      {"a CR LF list, last line without a line end", "A\r\nB", {"A", "B"}, "A\r\nB\r\n"},
      {"no line end at all", "ABC", {"ABC"}, "ABC\r\n"},
      {"Unix empty lines", "A\n\nB\n\n", {"A", "", "B", ""}, "A\n\nB\n\n"},
      {"only LFs", "\n\n", {"", ""}, "\n\n"},
      {"only CR LF pairs", "\r\n\r\n\r\n", {"", "", ""}, "\r\n\r\n\r\n"},
      {"only CRs", "\r\r", {"", ""}, "\r\n\r\n"},
      {"NUL between CR and LF", "A\r\0\nB"s, {"A", "B"}, "A\r\nB\r\n"},
      {"NUL between LF and CR", "A\n\0\rB"s, {"A", "", "B"}, "A\r\n\r\nB\r\n"},
      {"NUL inside a line", "A\0B\r\n\0"s, {"AB"}, "AB\r\n"},
      {"trailing NULs add no line", "A\r\n\0\0"s, {"A"}, "A\r\n"},
      {"NULs in a Unix list", "\0A\0\n\0B\n"s, {"A", "B"}, "A\nB\n"},
      {"tab, control and high bytes unchanged",
       "\tA\x01\x7F\xE1\xFF\r\n",
       {"\tA\x01\x7F\xE1\xFF"},
       "\tA\x01\x7F\xE1\xFF\r\n"},
  };
  for (const LineCase& c : cases) ExpectReadAndWritten(c);
}

// A tail is kept whole as soon as it holds one byte that is not a Ctrl-Z, and a NUL is such a
// byte. A last line cut off by the Ctrl-Z still gets a line end when written, before the tail.
TEST(TextReaderTest, CtrlZEndsTheTextAndWhatFollowsItIsKept) {
  // A literal is split after \x1A where a hex digit such as C follows, which would otherwise be
  // taken into the escape.
  const std::vector<LineCase> cases = {
      {"a tail of text",
       "B\r\nA\r\n\x1A"
       "C\r\nD\r\n",
       {"B", "A"},
       "B\r\nA\r\n\x1A"
       "C\r\nD\r\n"},
      {"a Ctrl-Z inside a line",
       "A\r\nB\x1A"
       "C\r\nD",
       {"A", "B"},
       "A\r\nB\r\n\x1A"
       "C\r\nD"},
      {"padding of Ctrl-Z's only", "A\r\nB\r\n\x1A\x1A\x1A", {"A", "B"}, "A\r\nB\r\n"},
      {"one Ctrl-Z at the end", "A\r\nB\r\n\x1A", {"A", "B"}, "A\r\nB\r\n"},
      {"a tail of NULs", "A\r\n\x1A\0\0"s, {"A"}, "A\r\n\x1A\0\0"s},
      {"a tail of Ctrl-Z's and a NUL", "A\r\n\x1A\x1A\0"s, {"A"}, "A\r\n\x1A\x1A\0"s},
      {"a Unix list with a tail", "B\nA\n\x1A\r\nZ", {"B", "A"}, "B\nA\n\x1A\r\nZ"},
      {"a NUL before the tail", "A\r\nB\0\x1A\0X"s, {"A", "B"}, "A\r\nB\r\n\x1A\0X"s},
      {"line ends after the Ctrl-Z do not count",
       "A\nB\n\x1A\r\n\r\n\r\n",
       {"A", "B"},
       "A\nB\n\x1A\r\n\r\n\r\n"},
  };
  for (const LineCase& c : cases) ExpectReadAndWritten(c);
}

// The tail is set when the reader is built, so it is there although no line can be read.
TEST(TextReaderTest, AFileOfACtrlZAndATailHoldsNoLineAndKeepsItsTail) {
  const std::string bytes =
      "\x1A"
      "A\r\nB\r\n";
  TextReader reader(bytes);
  EXPECT_TRUE(reader.AtEnd());
  EXPECT_EQ(FailureNumberOf([&] { reader.ReadLine(); }), 62);
  EXPECT_EQ(reader.tail(), bytes);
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
    TextReader reader(bytes);
    EXPECT_TRUE(reader.AtEnd());
    EXPECT_EQ(reader.MaxLinesLeft(), 0u);
    // A read that fails at the end consumes nothing, so the same reader can be tried again below.
    EXPECT_EQ(FailureNumberOf([&] { reader.ReadLine(); }), 62);
    EXPECT_EQ(FailureNumberOf([&] { ReadAllLines(reader); }), 62);
  }
}

// The final CR LF belongs to "A" and does not start an empty second line.
TEST(TextReaderTest, ReadingPastTheLastLineIsFailure62) {
  std::string bytes = "A\r\n";
  TextReader reader(bytes);
  EXPECT_EQ(reader.ReadLine(), "A");
  EXPECT_EQ(FailureNumberOf([&] { reader.ReadLine(); }), 62);
}

TEST(TextReaderTest, EndTestConsumesNothing) {
  std::string bytes = "A\r\nB";
  TextReader reader(bytes);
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
  // 0 when that read must succeed.
  int failure;            // of the first read
  std::string next_line;  // read after it; empty when the file must then be at its end
};

// The reader moves past the line and its line end before it throws, so the next read starts at
// "NEXT" rather than failing on the same line again.
TEST(TextReaderTest, LinesOf32767BytesOrMoreAreFailure5AndConsumed) {
  const std::string longest(32766, 'A');
  const std::string too_long(32767, 'A');
  // The limit applies after NULs are removed: 32,766 letters and a NUL are 32,767 bytes in the
  // file but still an accepted line.
  const std::vector<LongLineCase> cases = {
      {"32,766 bytes and CR LF", longest + "\r\nNEXT", 0, "NEXT"},
      {"32,766 bytes at the end", longest, 0, ""},
      {"32,766 bytes after a NUL is removed", longest + "\0\r\nNEXT"s, 0, "NEXT"},
      {"32,767 bytes and CR LF", too_long + "\r\nNEXT", 5, "NEXT"},
      {"32,767 bytes and a lone CR", too_long + "\rNEXT", 5, "NEXT"},
      {"32,767 bytes at the end", too_long, 5, ""},
      {"32,767 bytes and a lone LF", too_long + "\nNEXT\r\n", 5, "NEXT"},
      {"32,767 bytes in a Unix file", too_long + "\nNEXT", 5, "NEXT"},
      {"far beyond the limit", std::string(100000, 'A') + "\r\nNEXT", 5, "NEXT"},
  };
  for (const LongLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = c.bytes;
    TextReader reader(bytes);
    std::string_view first;
    EXPECT_EQ(FailureNumberOf([&] { first = reader.ReadLine(); }), c.failure);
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

// Addresses are compared because equal text would not reveal a copy. The NUL here lies behind the
// Ctrl-Z at offset 8, where the scan stops, so no copy is made and the lines start at offsets 0, 4
// and 7.
TEST(TextReaderTest, LinesAreViewsIntoTheBufferAndTheTailIsTheFilesOwnBytes) {
  const std::string bytes = "AB\r\nCD\nE\x1A\0"s;
  TextReader reader(bytes);
  const std::vector<std::string_view> lines = ReadAllLines(reader);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].data(), bytes.data());
  EXPECT_EQ(lines[1].data(), bytes.data() + 4);
  EXPECT_EQ(lines[2].data(), bytes.data() + 7);
  EXPECT_EQ(reader.tail().data(), bytes.data() + 8);
}

// Here NULs come before the Ctrl-Z, so the lines are views into the reader's own copy,
// "AB\r\nC\r\nD". The tail still points into the original bytes, at offset 11, where the Ctrl-Z
// stands with the NULs counted.
TEST(TextReaderTest, NulsAreRemovedFromACopyAndTheFileKeepsItsBytes) {
  const std::string original = "A\0B\r\nC\0\r\0\nD\x1A\0"s;
  const std::string bytes = original;
  TextReader reader(bytes);
  EXPECT_EQ(ToStrings(ReadAllLines(reader)), (std::vector<std::string>{"AB", "C", "D"}));
  EXPECT_EQ(bytes, original);
  EXPECT_EQ(reader.tail().data(), bytes.data() + 11);
}

TEST(TextReaderTest, ReadAllLinesReservesNoMoreThanTheFileNeeds) {
  // Growing by doubling would leave room for 1,024 lines here.
  for (const std::string ender : {"\r\n", "\n", "\r"}) {
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += "FILE" + std::to_string(i) + ".ZIP" + ender;
    TextReader reader(bytes);
    const std::vector<std::string_view> views = ReadAllLines(reader);
    EXPECT_EQ(views.size(), 1000u);
    // With CR LF the text is 12,890 bytes, so the first reserve is 12,890 / 24 + 1 = 538 lines.
    // When those are full, 462 line ends are left, and 538 + 462 + 1 gives 1,001.
    EXPECT_LE(views.capacity(), 1001u);
    EXPECT_EQ(views.back(), "FILE999.ZIP");
  }
}

}  // namespace
}  // namespace kestrane
