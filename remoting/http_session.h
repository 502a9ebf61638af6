// One connection's request and reply on the loopback server, served by the server's threads
// (remoting/connection_thread_pool.h) on the connection's own thread, with blocking calls:
//   read the header (deadline from accept) -> admit it: gate, path, method -> read the body
//   (same deadline) -> perform it: dispatch -> write the reply in one write (a deadline of its
//   own) -> end the reply: shut down sending -> if the client may still have bytes on the way,
//   drain them for a short while (so our reply is not lost to a reset) -> the pool closes.
//
// Which dispatcher a request goes to is decided in one step, admitting its header
// (remoting/request_admission.h); every reply is composed by remoting/http_reply.h; the writing
// of a reply is apart from the ending of the connection after it, and each write has its own
// deadline. The session marks in its standing when it is at work (performing, or writing the
// reply: never closed to make room) and when it waits for its client again (lingering).
#pragma once

#include <memory>
#include <string_view>

#include "remoting/connection_thread_pool.h"
#include "remoting/http_server.h"
#include "remoting/browser_gate.h"
#include "remoting/request_gate.h"

namespace remoting {

// The browser road as the sessions of one start of the server see it.
struct BrowserSettings {
  HttpDispatcher* json = nullptr;
  EventStreamSource* events = nullptr;
  std::string library;
  AllowedOrigins allowed;
};

struct SessionSettings {
  std::string_view dispatcherPath;
  HttpDispatcher& dispatcher;
  HttpServerLimits limits;
  std::shared_ptr<const BrowserSettings> browser;  // none: the binary road alone
};
// What the sessions of one server share. The path's text and the dispatcher must outlive them.

// The session of a connection just accepted, for the threads to start and run. Its class stays in
// http_session.cpp, the server side's only Beast translation unit.
std::unique_ptr<PooledConnection> makeHttpSession(NativeSocket& socket,
                                                  ConnectionStanding& standing,
                                                  const SessionSettings& settings);

}  // namespace remoting
