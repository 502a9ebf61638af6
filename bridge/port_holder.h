// What holds a port Ringdesk could not listen on, and the message that tells the agent so.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace bridge {

struct PortHolder {
  unsigned long pid = 0;      // 0: a listener whose process the system does not report
  std::string name;           // the program's file name ("ringdesk.exe"); empty when unknown
  bool otherSession = false;  // it runs in another logon session (another user's, on a host
                              // with several sessions)
};

// The process listening on 127.0.0.1:<port> (or on every address at that port), if any.
using PortHolderFinder = std::function<std::optional<PortHolder>(int port)>;

// The error box's text for a start that failed because `holder` listens on `port`: who holds it
// and what to do. `error` is the system's own text of the failure, kept at the end.
std::string portInUseMessage(int port, const PortHolder& holder, const std::string& error);

}  // namespace bridge
