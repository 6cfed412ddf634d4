// The list pass on lists held in memory: the bytes it writes, by the line rules and the sort,
// and that a second pass over what it wrote changes nothing.

#include "app/list_pass.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "testing/list_model.h"
#include "testing/list_pass_run.h"
#include "testing/memory_file_system.h"

namespace kestrane {
namespace {

using testing::MemoryFileSystem;

using testing::kPassListPath;

/// One pass over the list in `files`, writing it (or with `check`, only telling whether
/// writing would change it, as `result` must say): the failure number it threw, or 0.
int PassOver(MemoryFileSystem& files, const SortSettings& sort, bool check = false,
             PassResult result = PassResult::kWritten) {
  const testing::PassEnding ending = testing::PassOver(files, sort, check);
  if (ending.failure) {
    EXPECT_EQ(ending.stage, Stage::kReadingList);
    return static_cast<int>(*ending.failure);
  }
  EXPECT_EQ(ending.result, result);
  return 0;
}

/// A random list drawn from `alphabet`, up to `longest` bytes long.
std::string RandomList(std::mt19937& random, std::string_view alphabet, std::size_t longest) {
  std::string bytes(random() % (longest + 1), '\0');
  for (char& b : bytes) b = alphabet[random() % alphabet.size()];
  return bytes;
}

TEST(ListPassTest, RandomListsAreWrittenByTheRulesAndASecondPassChangesNothing) {
  struct Alphabet {
    const char* what;
    std::string bytes;  // drawn from, each as likely
  };
  const std::vector<Alphabet> alphabets = {
      {"every kind of line end, few letters: many equal lines", std::string("\r\n\r\nAB", 6)},
      {"separators, descriptions and tabs", std::string("\r\n\n--  \tABa", 11)},
      {"NULs, Ctrl-Z's and high bytes", std::string("\r\n\0\x1A\x1A -A\x80\xFF", 11)},
      {"a Unix list with a stray CR", std::string("\n\n\n\n\n\n\r  -ABC", 14)},
  };
  std::mt19937 random(20261222);
  for (const Alphabet& alphabet : alphabets) {
    SCOPED_TRACE(alphabet.what);
    for (int round = 0; round < 400; ++round) {
      const std::string before = RandomList(random, alphabet.bytes, 200);
      for (const bool descending : {false, true}) {
        for (const bool keep_descriptions : {false, true}) {
          SCOPED_TRACE(::testing::Message() << (descending ? "descending" : "ascending")
                                            << (keep_descriptions ? ", -k" : "") << ", list "
                                            << ::testing::PrintToString(before));
          const SortSettings settings{descending ? Direction::kDescending : Direction::kAscending,
                                      keep_descriptions};
          MemoryFileSystem files;
          files.Put(kPassListPath, before);
          const std::optional<std::string> expected =
              testing::ExpectedList(before, {descending, keep_descriptions});
          const int failure = PassOver(files, settings);
          if (!expected) {
            EXPECT_NE(failure, 0);
            EXPECT_EQ(files.replaces(), 0);
            continue;
          }
          ASSERT_EQ(failure, 0);
          const std::string first = files.Bytes(kPassListPath);
          ASSERT_EQ(first, *expected);
          ASSERT_EQ(PassOver(files, settings), 0);
          ASSERT_EQ(files.Bytes(kPassListPath), first) << "the second pass changed the list";
          // A check tells the same: the list as written is in order, the list as it was only
          // when writing changed nothing.
          ASSERT_EQ(PassOver(files, settings, true, PassResult::kInOrder), 0);
          files.Put(kPassListPath, before);
          const PassResult before_check =
              first == before ? PassResult::kInOrder : PassResult::kWouldChange;
          ASSERT_EQ(PassOver(files, settings, true, before_check), 0);
          ASSERT_EQ(files.replaces(), 2);
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrane
