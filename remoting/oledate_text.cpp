#include "remoting/oledate_text.h"

#include <cmath>
#include <cstdio>

#include "remoting/oledate.h"

namespace remoting {

namespace {

constexpr long long MS_PER_DAY = 86400000;
constexpr int MIN_YEAR = 100;
constexpr int MAX_YEAR = 9999;
constexpr std::string_view TEXT_FORM = "YYYY-MM-DDTHH:MM:SS.mmm";

struct CivilDate {
  long long year;
  unsigned month, day;
};

// The date of the proleptic Gregorian calendar that lies `days` after 1970-01-01.
CivilDate civilFromDays(long long days) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<long long>(yoe) + era * 400 + (month <= 2), month, day};
}

bool isLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int daysInMonth(int year, int month) {
  constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : DAYS[month - 1];
}

// The decimal number in text[at, at + count), or -1 when one of those is not a digit.
int digitsAt(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t k = at; k < at + count; ++k) {
    if (text[k] < '0' || text[k] > '9') return -1;
    value = value * 10 + (text[k] - '0');
  }
  return value;
}

}  // namespace

std::optional<std::string> oleDateText(double oleDate) {
  // 0100-01-01 and 9999-12-31 are -657434 and 2958465; a wider check first keeps the casts
  // below defined, the exact one follows on the year.
  if (!std::isfinite(oleDate) || oleDate < -657436.0 || oleDate > 2958467.0) return std::nullopt;
  // The whole days count from the epoch in both directions, the fraction is the time of day.
  const double whole = std::trunc(oleDate);
  long long days = static_cast<long long>(whole);
  long long ms = std::llround(std::fabs(oleDate - whole) * MS_PER_DAY);
  if (ms >= MS_PER_DAY) {  // rounded up to the next midnight
    ms -= MS_PER_DAY;
    ++days;
  }
  constexpr long long EPOCH_FROM_1970 = -25569;  // 1899-12-30
  const CivilDate date = civilFromDays(days + EPOCH_FROM_1970);
  if (date.year < MIN_YEAR || date.year > MAX_YEAR) return std::nullopt;
  const int time = static_cast<int>(ms);
  char text[64];  // room for any int, as the compiler counts
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d",
                static_cast<int>(date.year), date.month, date.day, time / 3600000,
                time / 60000 % 60, time / 1000 % 60, time % 1000);
  return std::string(text);
}

std::optional<double> oleDateFromText(std::string_view text) {
  if (text.size() != TEXT_FORM.size()) return std::nullopt;
  for (std::size_t k = 0; k < TEXT_FORM.size(); ++k) {
    const bool separator =
        TEXT_FORM[k] == '-' || TEXT_FORM[k] == 'T' || TEXT_FORM[k] == ':' || TEXT_FORM[k] == '.';
    if (separator && text[k] != TEXT_FORM[k]) return std::nullopt;
  }
  const int year = digitsAt(text, 0, 4);
  const int month = digitsAt(text, 5, 2);
  const int day = digitsAt(text, 8, 2);
  const int hour = digitsAt(text, 11, 2);
  const int minute = digitsAt(text, 14, 2);
  const int second = digitsAt(text, 17, 2);
  const int ms = digitsAt(text, 20, 3);
  if (year < MIN_YEAR || year > MAX_YEAR || month < 1 || month > 12 || day < 1 ||
      day > daysInMonth(year, month) || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
      second < 0 || second > 59 || ms < 0) {
    return std::nullopt;
  }
  return oleDate(year, month, day, hour, minute, second, ms);
}

}  // namespace remoting
