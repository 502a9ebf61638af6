// The loopback HTTP server: one listener on 127.0.0.1 and one dispatcher at one path.
//
// Every web page on the PC can reach a loopback port, so each request is first admitted, in one
// step (admitRequest, remoting/request_admission.h: the gate of its road, its path and method),
// right after its header is read and before its body is read or anything is performed. The
// limits (remoting/http_server_limits.h) keep a hostile or broken client from holding the
// server: a capped header and body, a deadline for the whole request, and a bound on the
// connections served at once. At the bound a new connection takes the place of the one that has
// waited longest for its client (still reading its request, or lingering after its reply), so
// clients that connect and send nothing cannot keep out one that sends its request at once; only
// when every connection is being worked on does the server stop accepting, and the kernel's
// backlog holds the rest.
//
// Threads: threads wait in accept on the listener, and each accepted connection is served, with
// blocking calls, on the thread that accepted it: a thread of its own, on which its request is
// performed. The connection is closed after each reply; its thread then waits in accept again
// (at most MAX_RESTING_THREADS do) or ends.
//
// What a start reads (the browser road and its AllowedSites) is held as one snapshot, which each
// connection takes as it is accepted: a restart on the port already listened on replaces the
// snapshot and keeps the listener, so that no client is refused or cut off by it.
//
// In the multi-session mode Ringdesk binds no port: the broker service accepts the browsers'
// connections on 127.0.0.1:8043 and hands each to the Ringdesk of its client's session. Such a
// server is started without a listener and serves the connections handed to adopt() exactly as
// accepted ones: the same admission, limits, bound, snapshot, events streams and stop.
//
// The server wires two parts together: the threads (remoting/connection_thread_pool.h), which
// know nothing of HTTP, and the session of each connection (remoting/http_session.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "remoting/http_server_limits.h"  // HttpServerLimits, the server's tunables
#include "remoting/native_socket.h"
#include "remoting/request_gate.h"

namespace remoting {

class ConnectionThreadPool;
class SessionSettingsSlot;
struct SessionSettings;

struct DispatchResult {
  int status = 200;
  std::string body;
};

class HttpDispatcher {
 public:
  virtual ~HttpDispatcher() = default;
  // Performs one request body and returns the reply. Called on connection worker threads,
  // possibly at the same time for different connections.
  virtual DispatchResult dispatch(std::string_view body) = 0;
};

// The events stream of the browser road (docs/browser-road.md): a session per subscribed page.
class EventStreamSession {
 public:
  virtual ~EventStreamSession() = default;  // the page's connection is over
  // The text to send next (whole Server-Sent Events), "" when nothing came within `wait` (the
  // server sends a keepalive then), nullopt when the stream is over (a newer page took over, or
  // the server stops). Each call says that what the one before returned has been written.
  virtual std::optional<std::string> next(std::chrono::milliseconds wait) = 0;
};

class EventStreamSource {
 public:
  virtual ~EventStreamSource() = default;
  // A page subscribes; `after` is the last number it saw, for a resume. `reconnect`: the
  // browser's own reconnect of a stream it had (Last-Event-ID), not a page starting its events.
  virtual std::unique_ptr<EventStreamSession> open(std::optional<std::uint64_t> after,
                                                   bool reconnect) = 0;
  virtual void beginStreams() = 0;  // the server starts: sessions are opened from now on
  // The server stops: every open session's next() ends at once, and so does that of a session
  // opened until the next beginStreams() (a request read just before the stop).
  virtual void endStreams() = 0;
};

// What the server serves beside the binary road, for pages in today's browsers: the JSON calls,
// the events stream and the library, to the origins listed in AllowedSites alone
// (remoting/browser_gate.h). Whatever is missing here answers 404 as any unknown path does.
struct BrowserRoad {
  HttpDispatcher* json = nullptr;
  EventStreamSource* events = nullptr;
  std::string library;                        // the library's text; empty: not served
  std::function<std::string()> allowedSites;  // the setting's text, read at each start
};

class HttpServer {
 public:
  // `dispatcher` must outlive the server (or its last stop()).
  HttpServer(std::string dispatcherPath, HttpDispatcher& dispatcher, HttpServerLimits limits = {});
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  void setPort(int port);  // takes effect at the next start; 0 picks a free port
  // The browser road, from the next start on; the objects it names must outlive the server.
  void setBrowserRoad(BrowserRoad road);
  int port() const;

  // Binds 127.0.0.1:port and listens. A port outside 0..65535, or one that cannot be bound,
  // raises RemotingError with SERVER_ERROR_CLASS (for a bind failure, the network library's
  // message) and leaves the server stopped. Does nothing while listening.
  void start();
  // Closes the listener and the connections that are reading their request or idle at once;
  // a request already being performed finishes and writes its reply (within stopGrace of the
  // stop, else its connection is dropped too): a reply whose operation was performed is not
  // lost to a restart. Then waits for the worker threads: once it returns, nothing more is
  // performed. Does nothing while stopped. Not to be called from a request (it would wait for
  // its own thread). Open events streams end first.
  void stop();
  // Starts serving without a listener: only the connections handed to adopt(). The port set is
  // not used. Does nothing while started either way.
  void startWithoutListener();
  // Serves a connected socket that another program accepted, as if it had been accepted here
  // (see ConnectionThreadPool::adopt: at the bound it may wait for room). True once the server
  // has taken it; false, the socket closed, unless started without a listener, or when the
  // server stops meanwhile. From any thread but a request's.
  bool adopt(NativeSocket socket);
  // Start as the main window presses it, again and again. Listening on the port set (the one
  // asked for at the start that made it listen, or the one bound), the listener stays open: the
  // connections accepted from now on get what this restart reads (the browser road,
  // AllowedSites), those accepted before go on as they are, open events streams too. Otherwise
  // it is stop() and then start() on the port set, with their errors. Started without a
  // listener, it only replaces what the connections handed from now on get.
  void restart();
  bool listening() const;  // with a listener
  bool adopting() const;   // started without a listener
  int boundPort() const;   // the port actually bound, 0 while stopped

 private:
  std::string dispatcherPath_;
  HttpDispatcher& dispatcher_;
  HttpServerLimits limits_;
  mutable std::mutex mutex_;  // guards the fields below; start and stop may come from any thread
  int port_ = 0;
  int boundPort_ = 0;
  BrowserRoad browser_;
  int startedPort_ = 0;  // the port asked for at the start that made it listen
  std::shared_ptr<SessionSettingsSlot> settings_;  // while listening; the connections' snapshot
  // While started. Shared with an adopt() that waits for room, so that a stop meanwhile ends it.
  std::shared_ptr<ConnectionThreadPool> threads_;
  bool withoutListener_ = false;  // while started without a listener

  std::shared_ptr<const SessionSettings> readSettings() const;  // under mutex_
  void startLocked(bool withListener);
  void stopLocked();
};

}  // namespace remoting
