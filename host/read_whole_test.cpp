/*
 * Runs ReadWhole on lambdas that serve a patterned string from memory. Each lambda advances an
 * offset by what it hands over and returns 0 once the string is used up, which is what ends the
 * read. The expected size is passed separately from the string, so a case can make the file seem
 * to have grown or shrunk since it was looked at.
 */
#include "host/read_whole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>

namespace kestrane {
namespace {

// Bytes that differ from one place to the next, so that a piece put in the wrong place shows.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // Steps of 7 visit all 26 letters before repeating, and i / 251 shifts that cycle by one letter
  // every 251 bytes.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('A' + (i * 7 + i / 251) % 26);
  return bytes;
}

// A file of `actual` bytes whose size was `expected` when it was looked at, read at most
// `most_at_once` bytes a call.
struct ReadCase {
  // Becomes part of the test's name, so it must be letters and digits without spaces, and unique.
  const char* name;
  std::size_t actual;
  std::size_t expected;
  std::size_t most_at_once;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ReadWholeTest : public testing::TestWithParam<ReadCase> {};

TEST_P(ReadWholeTest, ReadsEveryByteInOrderWhateverTheFileDidMeanwhile) {
  const ReadCase& c = GetParam();
  const std::string on_disk = Pattern(c.actual);
  std::size_t offset = 0;
  int reads = 0;
  int rooms = 0;
  LoadedFile file;
  ReadWhole(
      c.expected,
      [&](char* data, std::size_t count) {
        ++reads;
        const std::size_t got = std::min({count, c.most_at_once, on_disk.size() - offset});
        on_disk.copy(data, got, offset);
        offset += got;
        return got;
      },
      file,
      [&](char* room, std::size_t size) {
        ++rooms;
        EXPECT_NE(room, nullptr);
        EXPECT_EQ(size, c.expected);
        EXPECT_EQ(reads, 0) << "the room is shown before a byte is read into it";
      });
  // Larger room is not shown: with 900 bytes expected and 1,000 found, the bytes move to a second
  // room of max(1,800, 4,996) bytes, yet the count stays 1.
  EXPECT_EQ(rooms, 1);
  ASSERT_EQ(file.size, on_disk.size());
  EXPECT_EQ(std::string_view(file.bytes.get(), file.size), on_disk);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReadWholeTest,
    testing::Values(ReadCase{"AsLargeAsItWas", 10'000, 10'000, 1 << 20},
                    ReadCase{"ByteByByte", 300, 300, 1},
                    ReadCase{"Empty", 0, 0, 1 << 20},
                    ReadCase{"GrownByLessThanAProbe", 1'000, 900, 1 << 20},
                    ReadCase{"GrownManyTimesOver", 100'000, 100, 1 << 20},
                    ReadCase{"GrownFromEmptyInSmallReads", 20'000, 0, 1'000},
                    ReadCase{"ShrunkSinceItWasLookedAt", 50, 1'000, 1 << 20}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// The first call fills all 5,000 bytes; the room is then full, so the second is the probe, which
// gets 0 and ends the read without larger room.
TEST(ReadWholeTest, AFileThatKeptItsSizeTakesOneReadAndOneLookForMore) {
  const std::string on_disk = Pattern(5'000);
  std::size_t offset = 0;
  int reads = 0;
  LoadedFile file;
  ReadWhole(on_disk.size(),
            [&](char* data, std::size_t count) {
              ++reads;
              const std::size_t got = std::min(count, on_disk.size() - offset);
              on_disk.copy(data, got, offset);
              offset += got;
              return got;
            },
            file);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(std::string_view(file.bytes.get(), file.size), on_disk);
}

}  // namespace
}  // namespace kestrane
