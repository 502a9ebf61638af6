/*
 * Pins down how formatLine fills a pattern: %d and %s take the arguments from left to right, and a
 * count of places that differs from the count of arguments is tolerated.
 */
#include "bridge/line_format.h"

#include <gtest/gtest.h>

namespace bridge {
namespace {

TEST(LineFormat, PlacesTakeTheArgumentsInOrder) {
  EXPECT_EQ(formatLine("Hold Method : %d", {7}), "Hold Method : 7");
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so negating that
  // literal would not yield an int.
  EXPECT_EQ(formatLine("Hold Method : %d", {-2147483647 - 1}), "Hold Method : -2147483648");
  EXPECT_EQ(formatLine("result : %d:%s, method : %s", {8194, "요청중 타임아웃", "Hold"}),
            "result : 8194:요청중 타임아웃, method : Hold");
  EXPECT_EQ(formatLine("no places", {}), "no places");
}

TEST(LineFormat, ArgumentsAreInsertedAsTheyAre) {
  // a place inside an argument is text, not another place
  EXPECT_EQ(formatLine("Dial Method : %s, %s", {"%s%d", "x"}), "Dial Method : %s%d, x");
  EXPECT_EQ(formatLine("[%s]", {""}), "[]");
}

TEST(LineFormat, MissingArgumentsLeaveEmptyPlacesAndOtherPercentsStay) {
  EXPECT_EQ(formatLine("a:%s b:%d", {"1"}), "a:1 b:");
  EXPECT_EQ(formatLine("%s", {"1", "2"}), "1");
  EXPECT_EQ(formatLine("100% %x %", {}), "100% %x %");
}

}  // namespace
}  // namespace bridge
