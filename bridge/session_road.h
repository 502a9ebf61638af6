// Where Ringdesk serves in the multi-session mode instead of its TCP port: the session pipe of
// its own Windows session (bridge/win/ makes it), on which the session's control calls the
// binary road and the broker hands over the browsers' connections.
#pragma once

#include <string>

namespace bridge {

class SessionRoad {
 public:
  virtual ~SessionRoad() = default;
  // Serves; does nothing while serving. Raises with the error box's text when it cannot (its
  // name is held by another program, say).
  virtual void start() = 0;
  // Ends every exchange; once it returns no call reaches the service.
  virtual void stop() = 0;
  virtual std::string where() const = 0;  // the window's status line while it serves
};

}  // namespace bridge
