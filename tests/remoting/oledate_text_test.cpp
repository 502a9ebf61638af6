#include "remoting/oledate_text.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "remoting/oledate.h"

namespace remoting {
namespace {

TEST(OleDateTextTest, ADateAndItsTextAreEachOthersToTheMillisecond) {
  const struct {
    double date;
    const char* text;
  } cases[] = {
      {0.0, "1899-12-30T00:00:00.000"},
      {oleDate(2024, 2, 29, 18, 0, 1, 250), "2024-02-29T18:00:01.250"},  // a leap day
      {oleDate(2024, 3, 1, 23, 59, 59, 999), "2024-03-01T23:59:59.999"},
      {-1.25, "1899-12-29T06:00:00.000"},  // before the epoch the fraction still counts on
      {oleDate(1600, 2, 29, 12, 30, 0, 1), "1600-02-29T12:30:00.001"},
      {oleDate(100, 1, 1), "0100-01-01T00:00:00.000"},
      {oleDate(9999, 12, 31, 23, 59, 59, 999), "9999-12-31T23:59:59.999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(oleDateText(c.date), c.text) << c.date;
    const auto back = oleDateFromText(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(oleDateText(*back), c.text);
  }
}

TEST(OleDateTextTest, RoundsToTheNearestMillisecondAcrossMidnight) {
  EXPECT_EQ(oleDateText(1.0 - 1e-10), "1899-12-31T00:00:00.000");
  // -1.9999999999 is the 29th, a moment before midnight: rounded up to the 30th.
  EXPECT_EQ(oleDateText(-2.0 + 1e-10), "1899-12-30T00:00:00.000");
  EXPECT_EQ(oleDateText(oleDate(2024, 1, 1) + 0.4 / 86400000), "2024-01-01T00:00:00.000");
}

TEST(OleDateTextTest, RefusesTextsAndDatesWithoutAnExactForm) {
  const char* texts[] = {
      "2023-02-29T00:00:00.000",  // not a leap year
      "1900-02-29T00:00:00.000",       "2024-04-31T00:00:00.000",  "2024-13-01T00:00:00.000",
      "2024-00-01T00:00:00.000",       "2024-01-00T00:00:00.000",  "2024-01-01T24:00:00.000",
      "2024-01-01T00:60:00.000",       "2024-01-01T00:00:60.000",  "2024-01-01 00:00:00.000",
      "2024-01-01T00:00:00",           "2024-01-01T00:00:00.0000", "2024-01-01T00:00:00.000Z",
      "2024-01-01T00:00:00.000+09:00", "0099-12-31T23:59:59.999",  "+024-01-01T00:00:00.000",
      "2024-1-01T00:00:00.0000",       "2024-01-01T0a:00:00.000",  "",
  };
  for (const char* text : texts) EXPECT_EQ(oleDateFromText(text), std::nullopt) << text;

  const double dates[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -1e300,
                          1e9,
                          oleDate(10000, 1, 1),
                          oleDate(99, 12, 31)};
  for (const double date : dates) EXPECT_EQ(oleDateText(date), std::nullopt) << date;
}

}  // namespace
}  // namespace remoting
