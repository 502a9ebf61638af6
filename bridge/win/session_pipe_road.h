// Ringdesk's road in the multi-session mode: the session pipe of its own session
// (sessions/win/session_pipe_server.h), serving the binary road's calls of that session's
// control. It binds no TCP port.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "bridge/session_road.h"
#include "remoting/http_server.h"
#include "sessions/win/session_pipe_server.h"

namespace bridge::win {

class SessionPipeRoad : public SessionRoad, private sessions::SessionPipeHandler {
 public:
  // `binaryRoad` (the dispatcher of /bin) must outlive the road.
  SessionPipeRoad(remoting::HttpDispatcher& binaryRoad, DWORD session,
                  sessions::SessionPipeLimits limits = {});
  ~SessionPipeRoad() override;  // stops

  void start() override;
  void stop() override;
  std::string where() const override;

 private:
  // A call frame is the body of a POST to /bin, and gets what /bin would answer.
  sessions::PipeReply call(std::string_view body) override;
  // The browsers' connections that the broker hands over are not taken here: 503, and the
  // broker answers the browser itself. This is where HttpServer's adoption of the socket goes.
  sessions::PipeReply handOver(std::string_view protocolInfoBytes, DWORD clientPid) override;

  remoting::HttpDispatcher& binaryRoad_;
  DWORD session_;
  sessions::SessionPipeServer server_;
};

}  // namespace bridge::win
