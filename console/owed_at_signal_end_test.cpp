/*
 * Runs OwedHeldLines on a string in place of a terminal and compares all that it wrote, for a row
 * in progress and for a blank row, with a line held and with none.
 */
#include "console/owed_at_signal_end.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "console/row_start_mark.h"

namespace kestrane {
namespace {

// A stream that is a string; the write appends to it.
void Append(std::string* stream, std::string_view bytes) noexcept { stream->append(bytes); }

using OwedLinesToString = OwedHeldLines<std::string*, Append>;

TEST(OwedHeldLinesTest, TheLinesStartARowOfTheirOwnOnlyWhereARowIsInProgress) {
  struct Case {
    const char* what;
    const char* held;  // lines held, each without its line end
    bool at_row_start;
    std::string written;
  };
  const Case cases[] = {
      {"a row in progress", "kestrane: BAD/FILES.BBS: Permission denied", false,
       "<row end>kestrane: BAD/FILES.BBS: Permission denied\n"},
      {"at the start of a blank row", "kestrane: BAD/FILES.BBS: Permission denied", true,
       "kestrane: BAD/FILES.BBS: Permission denied\n"},
      {"nothing held, a row in progress", nullptr, false, ""},
      {"nothing held, at a row start", nullptr, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string stream;
    RowStartMark mark;
    mark.Set(c.at_row_start);
    // Keeps a reference to the mark, which is therefore declared first and outlives it. The
    // visible row end shows in the result whether and where it was written.
    OwedLinesToString owed(&stream, mark, "<row end>");
    // With nothing held, the run returns before it looks at the mark, so not even the row end is
    // written.
    if (c.held != nullptr) owed.lines().Hold(c.held);
    owed.RunAtSignalEnd();
    EXPECT_EQ(stream, c.written);
  }
}

}  // namespace
}  // namespace kestrane
