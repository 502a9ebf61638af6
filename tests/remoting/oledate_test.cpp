#include "remoting/oledate.h"

#include <gtest/gtest.h>

namespace remoting {
namespace {

struct DateCase {
  int year, month, day, hour, minute, second, ms;
  double expected;
};

TEST(OleDateTest, DaysSince18991230WithTheTimeAsFraction) {
  const DateCase cases[] = {
      {1899, 12, 30, 0, 0, 0, 0, 0.0},
      {1900, 1, 1, 0, 0, 0, 0, 2.0},
      {2000, 1, 1, 12, 0, 0, 0, 36526.5},
      {2024, 2, 29, 18, 0, 0, 0, 45351.75},  // a leap day
      {2024, 3, 1, 0, 0, 43, 200, 45352.0 + 43.2 / 86400},
      {1899, 12, 29, 6, 0, 0, 0, -1.25},  // before the epoch the fraction still counts on
  };
  for (const DateCase& c : cases) {
    EXPECT_DOUBLE_EQ(oleDate(c.year, c.month, c.day, c.hour, c.minute, c.second, c.ms), c.expected)
        << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute;
  }
}

TEST(OleDateTest, NowIsAPlausibleLocalDate) {
  const double now = oleDateNow();
  EXPECT_GT(now, oleDate(2024, 1, 1));
  EXPECT_LT(now, oleDate(2100, 1, 1));
}

}  // namespace
}  // namespace remoting
