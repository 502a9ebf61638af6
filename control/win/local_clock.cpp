#include "control/win/local_clock.h"

#include <windows.h>

#include "com/wide.h"

namespace control::win {

std::string LocalClock::localDateTimeText() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  wchar_t date[128] = {};
  wchar_t time[128] = {};
  GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, 128, nullptr);
  GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &now, nullptr, time, 128);
  return com::toUtf8(std::wstring(date) + L" " + time);
}

}  // namespace control::win
