/*
 * Tests the journal's encoding, the judging of a list and the undoing of a rewrite, all on strings
 * in memory. The contents are a few letters, mostly with the new ones in the reverse order of the
 * old, so that a byte shows at once which side it came from. The tables of cases name each state a
 * list can be found in, and the put-back test carries out the returned writes on a copy to see
 * what a file would end up holding.
 */
#include "host/journal_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/journal_bytes.h"

namespace kestrane {
namespace {

using testing::EncodedJournal;

// The path and identity are fixed, since judging and putting back look only at the contents.
JournalRecord Record(std::string old_contents, std::string new_contents) {
  JournalRecord record;
  record.list_path = "/srv/bbs/AREA/FILES.BBS";
  record.identity = {.device = 2049, .file = 1234567, .birth_ns = 1'700'000'000'123'456'789};
  record.old_contents = std::move(old_contents);
  record.new_contents = std::move(new_contents);
  return record;
}

TEST(JournalRecord, DecodesWhatWasEncoded) {
  const JournalRecord record = Record("B\r\nA\r\n", "A\r\nB\r\n");
  const std::optional<JournalRecord> decoded = DecodeJournal(EncodedJournal(record));
  // Asserted and not just expected, because the lines below dereference the result.
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->list_path, record.list_path);
  EXPECT_EQ(decoded->identity.device, record.identity.device);
  EXPECT_EQ(decoded->identity.file, record.identity.file);
  EXPECT_EQ(decoded->identity.birth_ns, record.identity.birth_ns);
  EXPECT_EQ(decoded->old_contents, record.old_contents);
  EXPECT_EQ(decoded->new_contents, record.new_contents);

  JournalRecord no_birth = record;
  no_birth.identity.birth_ns.reset();
  EXPECT_FALSE(DecodeJournal(EncodedJournal(no_birth))->identity.birth_ns.has_value());
}

TEST(JournalRecord, RefusesAnythingButAWholeJournal) {
  const std::string whole = EncodedJournal(Record("B\r\nA\r\n", "A\r\nB\r\n"));
  std::string flipped = whole;
  // This journal is 135 bytes long, so the flip lands in byte 67, the lowest of the file number.
  // Every field still parses, and only the checksum can tell.
  flipped[whole.size() / 2] ^= 0x20;
  // Covers a lost last byte, a lost half, a byte too many, and bytes that never were a journal,
  // some of them too short to hold the mark and checksum.
  const std::vector<std::string> others = {
      "",
      whole.substr(0, whole.size() - 1),
      whole.substr(0, whole.size() / 2),
      whole + "x",
      flipped,
      std::string(whole.size(), '\0'),
      "B\r\nA\r\n",
  };
  for (const std::string& other : others) {
    EXPECT_FALSE(DecodeJournal(other).has_value()) << other.size() << " bytes";
  }
}

TEST(JournalRecord, JudgesTheListAgainstItsJournal) {
  struct Case {
    const char* what;
    std::string old_contents;
    std::string new_contents;
    std::string list;
    ListStanding standing;
  };
  // In "ABBA" the first two bytes are new and the last two old, hence interrupted. In "DXBA" the
  // 'X' is neither 'C' nor 'B', hence changed. "AB" holds only new bytes but is shorter than the
  // old contents, which reserving never makes a list. Strings with zeros are given their length,
  // as the constructor would otherwise stop at the first zero.
  const std::vector<Case> cases = {
      {"whole old", "CBA", "ABC", "CBA", ListStanding::kOld},
      {"whole new", "CBA", "ABC", "ABC", ListStanding::kNew},
      {"new up to a byte, old after it", "DCBA", "ABCD", "ABBA", ListStanding::kInterrupted},
      {"the same with an addition", "DCBA", "ABCD", "ABBAnew", ListStanding::kInterrupted},
      {"pages reached the disk out of order", "DCBA", "ABCD", "DBCA", ListStanding::kInterrupted},
      {"longer new contents, reserved, nothing written", "CB", "A\nB\nC",
       std::string("CB\0\0\0", 5), ListStanding::kInterrupted},
      {"longer new contents, part reserved", "CB", "A\nB\nC", std::string("CB\0", 3),
       ListStanding::kInterrupted},
      {"longer new contents, written, not yet done", "CB", "ABCD", "ABCD", ListStanding::kNew},
      {"longer new contents, half written", "CB", "ABCD", std::string("AB\0\0", 4),
       ListStanding::kInterrupted},
      {"shorter new contents, written, not yet cut", "CCBA", "ABC", "ABCA",
       ListStanding::kInterrupted},
      {"whole old with an addition", "CB", "ABCD", "CBnew", ListStanding::kOld},
      {"whole new with an addition", "CCBA", "ABC", "ABCnew", ListStanding::kNew},
      {"an entry edited", "DCBA", "ABCD", "DXBA", ListStanding::kChanged},
      {"cut short", "DCBA", "ABCD", "AB", ListStanding::kChanged},
      {"a line put in front", "DCBA", "ABCD", "EDCBA", ListStanding::kChanged},
      {"emptied", "DCBA", "ABCD", "", ListStanding::kChanged},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(JudgeList(c.list, Record(c.old_contents, c.new_contents)), c.standing) << c.what;
  }
}

TEST(JournalRecord, PutsTheOldContentsBackWritingOnlyWhatDiffers) {
  struct Case {
    const char* what;
    std::string old_contents;
    std::string new_contents;
    std::string list;
    std::string put_back;
    // Counts the bytes of all writes, so that rewriting bytes which already match fails the test
    // even though the list comes out right.
    std::size_t bytes_written;
  };
  // For "ABBAnew" the count is 2 for "DC" and 3 for "new", which is written even where it already
  // stands. For the reserved list nothing is written, since the length alone cuts the zeros off.
  // The last list would be judged changed, yet it is still put back: "DC" over "AB", then "BA"
  // after it.
  const std::vector<Case> cases = {
      {"new up to a byte, old after it", "DCBA", "ABCD", "ABBA", "DCBA", 2},
      {"the same with an addition", "DCBA", "ABCD", "ABBAnew", "DCBAnew", 5},
      {"longer new contents, reserved, nothing written", "CB", "A\nB\nC",
       std::string("CB\0\0\0", 5), "CB", 0},
      {"shorter new contents, written, not yet cut", "CCBA", "ABC", "ABCA", "CCBA", 3},
      {"a hole in the middle is not written over", std::string("A\0\0\0B", 5), "B\0\0\0A",
       std::string("B\0\0\0B", 5), std::string("A\0\0\0B", 5), 1},
      {"cut short before the old end", "DCBA", "ABC", "AB", "DCBA", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const JournalRecord record = Record(c.old_contents, c.new_contents);
    const PutBack put_back = PutBackWrites(c.list, record);
    std::string list = c.list;
    std::size_t written = 0;
    for (const ListWrite& write : put_back.writes) {
      const std::size_t end = static_cast<std::size_t>(write.offset) + write.bytes.size();
      // Grows the list as a write past a file's end would.
      if (list.size() < end) list.resize(end);
      list.replace(static_cast<std::size_t>(write.offset), write.bytes.size(), write.bytes);
      written += write.bytes.size();
    }
    // The length is set last, after the writes, and drops what is left of longer new contents.
    list.resize(static_cast<std::size_t>(put_back.length));
    EXPECT_EQ(list, c.put_back);
    EXPECT_EQ(written, c.bytes_written);
  }
}

TEST(JournalRecord, SameFileNeedsTheBirthTimeOnlyWhereBothKnowIt) {
  const FileIdentity known{.device = 1, .file = 2, .birth_ns = 3};
  EXPECT_TRUE(known.SameFileAs(known));
  // One side not knowing its birth time is enough to leave it out of the comparison.
  EXPECT_TRUE(known.SameFileAs({.device = 1, .file = 2, .birth_ns = std::nullopt}));
  EXPECT_FALSE(known.SameFileAs({.device = 1, .file = 2, .birth_ns = 4}));
  EXPECT_FALSE(known.SameFileAs({.device = 1, .file = 5, .birth_ns = 3}));
  EXPECT_FALSE(known.SameFileAs({.device = 6, .file = 2, .birth_ns = 3}));
}

}  // namespace
}  // namespace kestrane
