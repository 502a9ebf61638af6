// What the control's portable class needs from the window that hosts it: the poll timer, the
// debug log view, the error box and the clock of the log's date line. The Windows layer
// implements them over a window timer, an edit control, a message box and the system's date
// and time formats; tests use small fakes.
#pragma once

#include <string>

namespace control {

class HostTimer {
 public:
  virtual ~HostTimer() = default;
  virtual void enable() = 0;
  virtual void disable() = 0;
  virtual bool enabled() const = 0;
};
// The 300 ms poll timer. Its owner calls TCALL::TimerTimer on each tick while it is enabled.

class HostMemo {
 public:
  virtual ~HostMemo() = default;
  virtual bool visible() const = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void clear() = 0;                          // removes all lines
  virtual void append(const std::string& line) = 0;  // one line, UTF-8
};
// The debug log view; hidden at creation.

class HostErrorBox {
 public:
  virtual ~HostErrorBox() = default;
  virtual void showError(const std::string& message) = 0;  // UTF-8; may wait for the user
};
// Shows the failure that ended a timer pass; members never use it, they fail to their caller.

class HostClock {
 public:
  virtual ~HostClock() = default;
  virtual std::string localDateTimeText() = 0;  // now, in the short date and long time formats
};
// The current local date and time as the debug log's date line shows it (without brackets).

struct CallHost {
  HostTimer& timer;
  HostMemo& memo;
  HostErrorBox& errorBox;
  HostClock& clock;
};
// The host's parts, handed to TCALL at construction; they outlive it.

}  // namespace control
