// A client's end of a session's Ringdesk pipe: the session's control and the broker open it.
//
// The pipe's name is open to every session, so opening it proves nothing: before a byte is sent,
// the client asks the system which process serves the pipe (GetNamedPipeServerProcessId) and
// refuses it unless that process runs in the expected session and is the expected program (the
// installed Ringdesk). The pipe is opened for identification only, so a server cannot act as
// the client either.
#pragma once

#include <windows.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

#include "sessions/pipe_frame.h"
#include "sessions/win/pipe_io.h"

namespace sessions {

enum class PipeFailure {
  NO_RINGDESK,  // no pipe of that session: Ringdesk does not run there (or not in the mode)
  IMPOSTOR,     // the pipe's server is not the installed Ringdesk of that session
  TRANSPORT,    // the exchange failed: timed out, closed, a reply that is not a frame
};

class SessionPipeError : public std::runtime_error {
 public:
  SessionPipeError(PipeFailure failure, const std::string& message)
      : std::runtime_error(message), failure_(failure) {}
  PipeFailure failure() const { return failure_; }

 private:
  PipeFailure failure_;
};
// The text is in English, for the page and the log.

class SessionPipeConnection {
 public:
  // Opens the pipe of `session`, waiting while its instances are busy (until `deadline`), and
  // checks its server against `session` and `expectedImage` (a full path; an empty one refuses
  // every server). Raises SessionPipeError.
  static SessionPipeConnection open(DWORD session, const std::wstring& expectedImage,
                                    PipeClock::time_point deadline);
  ~SessionPipeConnection();
  SessionPipeConnection(SessionPipeConnection&& other) noexcept;
  SessionPipeConnection& operator=(SessionPipeConnection&&) = delete;
  SessionPipeConnection(const SessionPipeConnection&) = delete;

  DWORD serverPid() const { return serverPid_; }

  // The connection's one exchange: sends the request, waits for its whole reply (at most
  // maxReplyBytes of body). Raises SessionPipeError (TRANSPORT), and on a second call.
  PipeReply exchange(FrameKind kind, std::string_view body, PipeClock::time_point deadline,
                     std::size_t maxReplyBytes = remoting::MAX_REPLY_BYTES);

 private:
  SessionPipeConnection(HANDLE pipe, DWORD serverPid) : pipe_(pipe), serverPid_(serverPid) {}
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  DWORD serverPid_ = 0;
  bool used_ = false;
};

}  // namespace sessions
