// The threads of the loopback server, apart from HTTP: threads that each wait in accept on the
// listener and serve what they accept, a bound on the connections served at once with room made
// there, and a stop that lets the work under way finish within a grace. What a connection does
// is not known here: the pool makes a PooledConnection for each accepted socket and runs it on
// the thread that accepted it.
//
// Threads: every thread that is not serving a connection waits in accept (blocking, on the one
// listener: the system wakes one of them per connection). The thread that takes a connection
// serves it itself, with blocking calls: no hand-over to another thread, no event loop. When no
// other thread is left waiting in accept it first starts one, so each connection still has a
// thread of its own; after its connection a thread waits in accept again, unless
// maxRestingThreads do already: then it ends.
//
// A pool may also have no listener: then it serves only the connections handed to adopt(), which
// another program accepted. Such a connection goes through the same bound and the same stop as
// an accepted one; the threads that rest between connections wait for the next one handed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "remoting/native_socket.h"
#include "remoting/http_server_limits.h"

namespace remoting {

// A connection's standing, which the listener reads when it must make room at the bound. While
// the connection waits for its client (reading the request, or lingering after the reply) the
// listener may close it; once its request is performed or its reply written, never.
struct ConnectionStanding {
  using Clock = std::chrono::steady_clock;
  enum : int { WAITING, WORKING, CLOSED };
  std::atomic<int> state{WAITING};
  std::atomic<Clock::rep> waitingSince{Clock::now().time_since_epoch().count()};
  std::function<void()> onWaiting;  // tells the listener that this connection may make room

  // The connection's side: false once the listener has closed the connection (do nothing more).
  bool claimForWork() {
    int expected = WAITING;
    return state.compare_exchange_strong(expected, WORKING) || expected == WORKING;
  }
  void waitAgain() {
    waitingSince = Clock::now().time_since_epoch().count();
    state = WAITING;  // published before onWaiting reads whether the listener waits for room
    if (onWaiting) onWaiting();
  }

  // The listener's side: false when the connection has just been claimed for work.
  bool close() {
    int expected = WAITING;
    return state.compare_exchange_strong(expected, CLOSED);
  }
};

// One accepted connection as the pool serves it: made on the thread that accepted it, with the
// socket (which the pool owns and closes) and the standing, and served there to its end.
class PooledConnection {
 public:
  virtual ~PooledConnection() = default;
  // The whole connection, with blocking calls that each keep the connection's deadlines. The
  // pool interrupts the socket (NativeSocket::interrupt) to close the connection from outside:
  // to make room, at a stop, or once a stop's grace is over while it is at work.
  virtual void serve() = 0;
};

using ConnectionFactory = std::function<std::unique_ptr<PooledConnection>(
    NativeSocket& socket, ConnectionStanding& standing)>;

struct ConnectionPoolLimits {
  std::size_t maxConnections = MAX_CONNECTIONS;         // served at once; 0 counts as 1
  std::size_t maxRestingThreads = MAX_RESTING_THREADS;  // waiting in accept; 0 counts as 1
  std::chrono::milliseconds stopGrace = STOP_GRACE;     // for the connections at work at a stop
};

class ConnectionThreadPool {
 public:
  // Binds `endpoint`, listens, and starts the first accepting thread; from then on each accepted
  // connection is made by `makeConnection` and served. Raises RemotingError with
  // SERVER_ERROR_CLASS when the port cannot be bound (the network library's message) or no
  // thread can be started.
  ConnectionThreadPool(const boost::asio::ip::tcp::endpoint& endpoint,
                       ConnectionFactory makeConnection, ConnectionPoolLimits limits = {});
  // No listener: serves only what adopt() is handed. Starts no thread before the first.
  explicit ConnectionThreadPool(ConnectionFactory makeConnection, ConnectionPoolLimits limits = {});
  ~ConnectionThreadPool();  // stops
  ConnectionThreadPool(const ConnectionThreadPool&) = delete;
  ConnectionThreadPool& operator=(const ConnectionThreadPool&) = delete;

  int port() const;  // the port bound; 0 without a listener

  // Serves a connection accepted elsewhere as if the listener had accepted it (a pool without a
  // listener only). At the bound it first makes room as accept does, or waits, as the backlog
  // would, for a connection to end. True once the connection is the pool's to serve; false (the
  // socket closed) when the pool has a listener, stops meanwhile, or has no thread for it.
  // From any thread but the pool's own.
  bool adopt(NativeSocket socket);

  // Closes the listener and the connections that wait for their clients at once; a connection
  // at work (claimed for work in its standing) goes on until it has ended, or until the grace
  // is over: then it is dropped. Returns with every thread joined; nothing more is called after.
  // A second stop does nothing. From the owner's thread only, never from a connection (it would
  // wait for its own thread).
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace remoting
