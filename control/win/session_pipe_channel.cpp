#include "control/win/session_pipe_channel.h"

#include <windows.h>

#include <optional>
#include <string>

#include "com/multi_session.h"
#include "sessions/pipe_frame.h"
#include "sessions/win/session_of_process.h"
#include "sessions/win/session_pipe_client.h"

namespace control::win {

namespace {

[[noreturn]] void fail(remoting::ClientChannel& channel, const std::string& message) {
  remoting::TransportError error(message);
  bool retry = false;  // offered to the handler; a call is never repeated here
  if (channel.onException) channel.onException(error, retry);
  throw error;
}

}  // namespace

remoting::ChannelReply SessionPipeChannel::dispatch(std::string_view request) {
  const auto deadline = sessions::PipeClock::now() + timeout_;
  // Read at each call: the package may write the path after the page made the control.
  const std::optional<std::wstring> ringdesk = com::installedProgramPath(com::RINGDESK_PATH_VALUE);
  if (!ringdesk) {
    fail(*this,
         "Ringdesk's installed path (RingdeskPath) is not set: the session pipe cannot be checked");
  }
  const std::optional<DWORD> session = sessions::sessionOfProcess(GetCurrentProcessId());
  if (!session) fail(*this, "The control cannot tell its Windows session");
  sessions::PipeReply reply;
  try {
    auto connection = sessions::SessionPipeConnection::open(*session, *ringdesk, deadline);
    reply = connection.exchange(sessions::FrameKind::CALL, request, deadline);
  } catch (const sessions::SessionPipeError& error) {
    fail(*this, error.what());
  }
  return {static_cast<int>(reply.status), std::move(reply.body)};
}

}  // namespace control::win
