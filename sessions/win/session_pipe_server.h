// Ringdesk's end of its session's pipe (pipe_name.h): the server of the exchanges that the
// session's control (a call of the binary road) and the broker (a socket handed over) make.
//
// The pipe is made so that only its session reaches it: the first instance is created with
// FILE_FLAG_FIRST_PIPE_INSTANCE (a name someone else holds is a failure, never a pipe shared with
// them), remote clients are refused, and its DACL lets in the session's logon SID (the user's SID
// when the token has none) and SYSTEM alone. Every instance after the first is made before the
// one before it can close, so the name is never free while the server runs.
//
// Each connection carries one exchange (pipe_frame.h), served on a worker thread, at most
// maxExchanges at once (further clients wait for an instance, as on a busy pipe). Workers stay
// for the next connection until stop(), so a call does not pay for a thread's start. A request
// must come whole within requestDeadline of the connection, else the connection is closed
// unanswered; the reply and the client's close get replyDeadline. stop() ends them all.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "remoting/http_server_limits.h"
#include "sessions/pipe_frame.h"

namespace sessions {

class SessionPipeHandler {
 public:
  virtual ~SessionPipeHandler() = default;
  // A call of the binary road: the status and reply the road would answer.
  virtual PipeReply call(std::string_view body) = 0;
  // A connected socket handed over by the pipe's client `clientPid`: its WSAPROTOCOL_INFOW,
  // whose size has been checked. 200 taken, 503 refused.
  virtual PipeReply handOver(std::string_view protocolInfoBytes, DWORD clientPid) = 0;
};
// Called on the server's threads, possibly at the same time. An exception becomes a 500 reply
// with its text.

struct SessionPipeLimits {
  std::size_t maxCallBytes = remoting::MAX_BODY_BYTES;
  std::chrono::milliseconds requestDeadline = remoting::REQUEST_DEADLINE;
  std::chrono::milliseconds replyDeadline{30000};
  std::size_t maxExchanges = remoting::MAX_CONNECTIONS;
  std::chrono::milliseconds stopGrace = remoting::STOP_GRACE;  // for replies under way at stop
};

class SessionPipeServerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// The pipe could not be served: its name is held by someone else, or the system refused it. The
// text is in English and names the pipe.

class SessionPipeServer {
 public:
  // `handler` must outlive the server (or its last stop()).
  explicit SessionPipeServer(SessionPipeHandler& handler, SessionPipeLimits limits = {});
  ~SessionPipeServer();  // stops
  SessionPipeServer(const SessionPipeServer&) = delete;
  SessionPipeServer& operator=(const SessionPipeServer&) = delete;

  // Creates the pipe of `session` and serves it. Raises SessionPipeServerError, leaving the
  // server stopped. Does nothing while serving.
  void start(DWORD session);
  // Ends every exchange (a reply being written gets stopGrace) and waits for the threads: once
  // it returns, no handler runs and the name is free. Not to be called from a handler.
  void stop();
  bool serving() const;
  std::wstring pipeName() const;  // empty while stopped

 private:
  SessionPipeHandler& handler_;
  SessionPipeLimits limits_;
  mutable std::mutex mutex_;
  std::condition_variable slotFreed_;  // for the acceptor: an exchange ended
  std::condition_variable work_;       // for the workers: a connection waits
  std::wstring name_;
  HANDLE stopEvent_ = nullptr;
  std::shared_ptr<void> security_;  // the pipe's security descriptor, while serving
  std::thread acceptor_;
  // Under mutex_: the workers (at most maxExchanges), the connections waiting for one, how many
  // workers wait for a connection and how many serve one.
  std::vector<std::thread> workers_;
  std::deque<HANDLE> waiting_;
  std::size_t idle_ = 0;
  std::size_t busy_ = 0;
  bool stopping_ = false;

  HANDLE createInstance(bool first) const;
  void acceptLoop(HANDLE first);
  void workLoop();
  void serve(HANDLE pipe);
};

}  // namespace sessions
