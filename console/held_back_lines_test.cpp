#include "console/held_back_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace kestrane {
namespace {

TEST(HeldBackLines, KeepsWholeLinesUntilTheRoomIsTaken) {
  HeldBackLines held;
  EXPECT_EQ(held.Kept(), "");
  held.Hold("kestrane: AREA/FILES.BBS: Permission denied");
  held.Hold("");
  EXPECT_EQ(held.Kept(), "kestrane: AREA/FILES.BBS: Permission denied\n\n");

  // A line that does not fit whole is dropped, not cut; a shorter one after it still fits.
  const std::string before(held.Kept());
  const std::string filler(HeldBackLines::kRoom - before.size() - 4, 'x');
  held.Hold(filler);
  held.Hold("too long");
  held.Hold("ab");
  EXPECT_EQ(held.Kept(), before + filler + "\nab\n");
  EXPECT_EQ(held.Kept().size(), HeldBackLines::kRoom);
  held.Hold("");
  EXPECT_EQ(held.Kept().size(), HeldBackLines::kRoom) << "not even a line end fits";
}

}  // namespace
}  // namespace kestrane
