// Ringdesk's road in the multi-session mode: the session pipe of its own session
// (sessions/win/session_pipe_server.h), serving the binary road's calls of that session's
// control, and taking the browsers' connections that the broker hands over on it
// (bridge/win/hand_over_receiver.h) into the HTTP server, which serves them without a listener.
// It binds no TCP port.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "bridge/session_road.h"
#include "remoting/http_server.h"
#include "sessions/win/session_pipe_server.h"

namespace bridge::win {

class SessionPipeRoad : public SessionRoad, private sessions::SessionPipeHandler {
 public:
  // `binaryRoad` (the dispatcher of /bin) and `browserRoad` (the server the handed connections
  // go to) must outlive the road. `exit` asks Ringdesk to exit as its "종료" does (without one,
  // an end is refused); it must not wait for the exit, which stops this road.
  SessionPipeRoad(remoting::HttpDispatcher& binaryRoad, remoting::HttpServer& browserRoad,
                  DWORD session, sessions::SessionPipeLimits limits = {},
                  std::function<void()> exit = {});
  ~SessionPipeRoad() override;  // stops

  void start() override;
  void stop() override;
  std::string where() const override;

 private:
  // A call frame is the body of a POST to /bin, and gets what /bin would answer.
  sessions::PipeReply call(std::string_view body) override;
  // A browser's connection from the broker: 200 once the HTTP server has it, else 503 (the
  // broker then answers the browser itself).
  sessions::PipeReply handOver(std::string_view protocolInfoBytes, DWORD clientPid) override;
  // The installer's request before it replaces Ringdesk's files: 200, then Ringdesk exits.
  sessions::PipeReply end() override;

  remoting::HttpDispatcher& binaryRoad_;
  remoting::HttpServer& browserRoad_;
  DWORD session_;
  std::function<void()> exit_;
  sessions::SessionPipeServer server_;
};

}  // namespace bridge::win
