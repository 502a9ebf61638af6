// OLE dates, the wire's DateTime: days since 1899-12-30 00:00 as a double, the fraction the time
// of day; local wall-clock time, no zone. Before the epoch the whole days count down while the
// fraction still counts the time of day forward (1899-12-29 06:00 is -1.25).
#pragma once

namespace remoting {

double oleDate(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
               int millisecond = 0);
double oleDateNow();  // the local time now

}  // namespace remoting
