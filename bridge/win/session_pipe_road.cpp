#include "bridge/win/session_pipe_road.h"

#include <stdexcept>
#include <utility>

#include "bridge/win/hand_over_receiver.h"
#include "com/wide.h"
#include "sessions/win/pipe_name.h"

namespace bridge::win {

SessionPipeRoad::SessionPipeRoad(remoting::HttpDispatcher& binaryRoad,
                                 remoting::HttpServer& browserRoad, DWORD session,
                                 sessions::SessionPipeLimits limits, std::function<void()> exit)
    : binaryRoad_(binaryRoad),
      browserRoad_(browserRoad),
      session_(session),
      exit_(std::move(exit)),
      server_(*this, limits) {}

SessionPipeRoad::~SessionPipeRoad() { server_.stop(); }

void SessionPipeRoad::start() {
  try {
    server_.start(session_);
  } catch (const sessions::SessionPipeServerError& error) {
    throw std::runtime_error(std::string(error.what()) +
                             "\r\n\r\nRingdesk는 이 세션에서 서비스할 수 없습니다.");
  }
}

void SessionPipeRoad::stop() { server_.stop(); }

std::string SessionPipeRoad::where() const {
  return "세션 파이프 " + com::toUtf8(sessions::ringdeskPipeName(session_)) + " (세션 " +
         std::to_string(session_) + ", TCP 포트 없음)";
}

sessions::PipeReply SessionPipeRoad::call(std::string_view body) {
  remoting::DispatchResult result = binaryRoad_.dispatch(body);
  return {static_cast<std::uint32_t>(result.status), std::move(result.body)};
}

sessions::PipeReply SessionPipeRoad::handOver(std::string_view protocolInfoBytes, DWORD clientPid) {
  return receiveHandOver(protocolInfoBytes, clientPid, browserRoad_);
}

sessions::PipeReply SessionPipeRoad::end() {
  if (!exit_) return {503, "Ringdesk does not end on request here"};
  exit_();
  return {200, ""};
}

}  // namespace bridge::win
