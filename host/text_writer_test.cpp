/*
 * Checks the list writer's bytes, sizes and block cuts against written forms spelt out or built up
 * by the tests themselves. WriteBlocks runs WriteContents with a sink that keeps each block, and
 * Join puts the blocks together again, so one run can be judged by its bytes as well as by where
 * it was cut. ExpectSoundBlocks makes both judgements for a chosen block size; other tests read
 * the bytes back through TextReader or let the sink throw.
 */
#include "host/text_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/failure.h"
#include "host/text_reader.h"

namespace kestrane {
namespace {

using namespace std::literals;

// Writes `contents` and keeps every block the sink was handed.
std::vector<std::string> WriteBlocks(const ListContents& contents, std::size_t block_size) {
  std::vector<std::string> blocks;
  // Each block is copied into its own string, because the view may lie in the buffer that the next
  // block is gathered in.
  WriteContents(
      contents, [&](std::string_view block) { blocks.emplace_back(block); }, block_size);
  return blocks;
}

std::string Join(const std::vector<std::string>& blocks) {
  std::string joined;
  for (const std::string& block : blocks) joined += block;
  return joined;
}

std::string WriteAll(const std::vector<std::string_view>& lines, LineEnd line_end) {
  return Join(WriteBlocks({lines, line_end}, kWriteBlockSize));
}

TEST(TextWriterTest, WrittenFormIsTheLinesEachWithTheLineEndThenTheTail) {
  struct Case {
    const char* name;
    std::vector<std::string_view> lines;
    LineEnd line_end;
    std::string_view tail;
    std::string written;
  };
  // The literals with a NUL inside need their sv and s suffixes, which take the whole length; a
  // plain literal would end at the NUL.
  const std::vector<Case> cases = {
      {"CR LF",
       {"ZIP.EXE x", "", "\tA\x01\xE1\xFF", "-- Games"},
       LineEnd::kCrLf,
       "",
       "ZIP.EXE x\r\n\r\n\tA\x01\xE1\xFF\r\n-- Games\r\n"},
      {"LF",
       {"ZIP.EXE x", "", "\tA\x01\xE1\xFF", "-- Games"},
       LineEnd::kLf,
       "",
       "ZIP.EXE x\n\n\tA\x01\xE1\xFF\n-- Games\n"},
      {"a tail after the last line end",
       {"A", "B"},
       LineEnd::kCrLf,
       "\x1A\0C\r"sv,
       "A\r\nB\r\n\x1A\0C\r"s},
      {"a tail after Unix lines", {"A"}, LineEnd::kLf, "\x1A\x1A-", "A\n\x1A\x1A-"},
      {"no lines, no tail", {}, LineEnd::kCrLf, "", ""},
      {"a tail alone", {}, LineEnd::kCrLf, "\x1Ax", "\x1Ax"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ListContents contents{c.lines, c.line_end, c.tail};
    EXPECT_EQ(WrittenBytes(contents), c.written);
    EXPECT_EQ(Join(WriteBlocks(contents, kWriteBlockSize)), c.written);
    // Blocks of 3 also cut a line end in two: after the 9 bytes of "ZIP.EXE x", the next block is
    // CR LF CR and the LF of the empty line starts another.
    EXPECT_EQ(Join(WriteBlocks(contents, 3)), c.written);
    EXPECT_EQ(WrittenSize(contents), c.written.size());
    EXPECT_TRUE(WritesExactly(contents, c.written));
  }
}

TEST(TextWriterTest, WritesExactlyTellsAnyDifferentByte) {
  const std::vector<std::string_view> lines = {"A", "BC"};
  const ListContents contents{lines, LineEnd::kCrLf, "\x1Az"};
  const std::string written = "A\r\nBC\r\n\x1Az";
  ASSERT_TRUE(WritesExactly(contents, written));
  // No byte of the written form is NUL, so putting one at k is a real change at each of the 9
  // places; the prefixes run from 0 to 8 bytes.
  for (std::size_t k = 0; k < written.size(); ++k) {
    std::string changed = written;
    changed[k] = '\0';
    EXPECT_FALSE(WritesExactly(contents, changed)) << "byte " << k << " changed";
    EXPECT_FALSE(WritesExactly(contents, std::string_view(written).substr(0, k)))
        << "only the first " << k << " bytes";
  }
  EXPECT_FALSE(WritesExactly(contents, written + "\x1A"));
  EXPECT_FALSE(WritesExactly({lines, LineEnd::kLf, "\x1Az"}, written));
}

TEST(TextWriterTest, NoLinesWriteNothing) {
  // Looks at the blocks and not at their joined bytes, which would be empty as well if the sink
  // were handed one empty block.
  EXPECT_TRUE(WriteBlocks({}, kWriteBlockSize).empty());
  EXPECT_EQ(WrittenSize({}), 0u);
}

TEST(TextWriterTest, LinesReadBackAreTheLinesWritten) {
  struct RoundTrip {
    const char* name;
    LineEnd line_end;
    std::vector<std::string_view> lines;
  };
  const std::string longest(kMaxLineLength, 'L');
  const std::vector<RoundTrip> cases = {
      {"DOS list", LineEnd::kCrLf, {"-- Utilities", "ARC.EXE y", "", " -x", "ZIP.EXE x"}},
      {"only empty lines", LineEnd::kCrLf, {"", "", ""}},
      {"longest lines", LineEnd::kCrLf, {longest, "X", longest}},
      {"Unix list", LineEnd::kLf, {"-- Utilities", "ARC.EXE y", "", "\t\x7F\xFE"}},
      {"Unix empty lines", LineEnd::kLf, {"", ""}},
      {"Unix longest lines", LineEnd::kLf, {longest, longest}},
  };
  // The reader gets nothing but the bytes, so the line end it reports must come from them. Two
  // empty Unix lines are written as LF LF and must come back as two lines, not three.
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bytes = WriteAll(c.lines, c.line_end);
    TextReader reader(bytes);
    EXPECT_EQ(ReadAllLines(reader), c.lines);
    EXPECT_EQ(reader.line_end(), c.line_end);
  }
}

// Checks the blocks handed to the sink: together exactly the written form, and each one at
// most `block_size` bytes, except a piece of one long line handed over whole; every buffered
// block but the last is full.
void ExpectSoundBlocks(const std::vector<std::string_view>& lines, LineEnd line_end,
                       std::size_t block_size, std::string_view tail = {}) {
  const std::string ender = line_end == LineEnd::kLf ? "\n" : "\r\n";
  std::string expected;
  std::vector<std::pair<std::size_t, std::size_t>> line_spans;  // where each line's bytes lie
  for (const std::string_view line : lines) {
    // The span leaves out the line end, so an oversized block that takes in a CR or LF fails
    // below. ABC and DEFG with CR LF give the spans 0 to 3 and 5 to 9.
    line_spans.emplace_back(expected.size(), expected.size() + line.size());
    expected.append(line);
    expected += ender;
  }
  line_spans.emplace_back(expected.size(), expected.size() + tail.size());
  expected.append(tail);
  const std::vector<std::string> blocks = WriteBlocks({lines, line_end, tail}, block_size);
  // Stops here on a mismatch, since the offsets below only fit the spans when the joined blocks
  // are the expected bytes.
  ASSERT_EQ(Join(blocks), expected);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::size_t size = blocks[i].size();
    SCOPED_TRACE("block " + std::to_string(i) + " at " + std::to_string(offset));
    EXPECT_GT(size, 0u);
    // A lone line of 23 bytes at block size 7 goes over as one block of 23, inside its span 0 to
    // 23; its CR LF follows as a last block of 2, which may be short.
    if (size > block_size) {
      bool inside_one_line = false;
      for (const auto& [begin, end] : line_spans) {
        inside_one_line |= begin <= offset && offset + size <= end;
      }
      EXPECT_TRUE(inside_one_line)
          << "an oversized block that is not a piece of one line or of the tail";
    } else if (i + 1 < blocks.size()) {
      // This holds just before an oversized block too. At block size 8, "A" CR LF is filled up
      // with 5 bytes of the 23-byte line, and only the other 18 go over directly.
      EXPECT_EQ(size, block_size) << "a short block before the end";
    }
    offset += size;
  }
}

TEST(TextWriterTest, BlocksAtEveryBoundary) {
  const std::string long_line(23, 'W');
  const std::vector<std::vector<std::string_view>> line_sets = {
      {"A"},
      {"", "", "", "", ""},
      {"ABC", "DEFG", "HI", "", "JKLMNOP", "Q"},
      {long_line},
      {"A", long_line, "BC", long_line, long_line, "D"},
  };
  // Size 1 parts every CR from its LF; 23, 24 and 25 are the long line alone, with LF and with CR
  // LF.
  for (const std::size_t block_size : {1, 2, 3, 4, 5, 7, 8, 23, 24, 25, 64}) {
    for (const LineEnd line_end : {LineEnd::kCrLf, LineEnd::kLf}) {
      for (const auto& lines : line_sets) {
        SCOPED_TRACE("block size " + std::to_string(block_size) + ", " +
                     std::to_string(lines.size()) + " lines, " +
                     (line_end == LineEnd::kLf ? "LF" : "CR LF"));
        ExpectSoundBlocks(lines, line_end, block_size);
        ExpectSoundBlocks(lines, line_end, block_size, "\x1A" + long_line);
      }
    }
  }
}

TEST(TextWriterTest, LargeListInFullSizeBlocks) {
  // The 1000 lines put before this one take 18,890 bytes, so it begins in a partly filled block
  // and still has more than two blocks' worth left once that block is full.
  const std::string huge(3 * kWriteBlockSize + 5, 'H');
  std::vector<std::string> storage;
  for (int i = 0; i < 200000; ++i) storage.push_back("FILE" + std::to_string(i) + ".ZIP  desc");
  // The views are taken only when storage is complete, as its growth could move the strings they
  // point into.
  std::vector<std::string_view> lines(storage.begin(), storage.end());
  lines.insert(lines.begin() + 1000, huge);
  ExpectSoundBlocks(lines, LineEnd::kCrLf, kWriteBlockSize);
  EXPECT_GT(WrittenSize({lines, LineEnd::kCrLf}), 5 * kWriteBlockSize);
}

TEST(TextWriterTest, FailureOfTheSinkReachesTheCaller) {
  const std::vector<std::string_view> lines = {"A", "B", "C"};
  int calls = 0;
  const auto failing_sink = [&](std::string_view) {
    ++calls;
    throw Failure(FailureNumber::kDiskFull);
  };
  try {
    // The written form is 9 bytes, five blocks at this size, so a count of one call shows that
    // nothing more is handed over after the throw.
    WriteContents({lines, LineEnd::kCrLf}, failing_sink, 2);
    ADD_FAILURE() << "no failure reached the caller";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), FailureNumber::kDiskFull);
  }
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace kestrane
