// The threads of the loopback server, apart from HTTP: a listener handed from thread to thread,
// a worker thread for each accepted connection, workers that rest for later connections, one
// watchdog that holds each connection to its deadline, room made at the connection bound, and a
// stop that lets the work under way finish within a grace. What a connection does is not known
// here: the pool makes a PooledConnection for each accepted socket and runs it on its thread.
//
// Threads: one listening thread at a time, the leader; the connection it accepts is served on
// that same thread, which first hands the listener to a successor (a resting thread, or a new
// one). A served connection's thread rests for a later connection (at most maxRestingThreads
// do) or ends. The connection's handlers all run on its own thread and io_context; the pool
// calls into a connection only there.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>

#include <boost/asio/ip/tcp.hpp>

#include "remoting/request_gate.h"

namespace remoting {

// A connection's standing, which the listener reads when it must make room at the bound, and
// the watchdog when it checks deadlines. While the connection waits for its client (reading the
// request, or lingering after the reply) the listener may close it; once its request is
// performed or its reply written, never.
struct ConnectionStanding {
  using Clock = std::chrono::steady_clock;
  enum : int { WAITING, WORKING, CLOSED };
  std::atomic<int> state{WAITING};
  std::atomic<Clock::rep> waitingSince{Clock::now().time_since_epoch().count()};
  std::function<void()> onWaiting;  // tells the listener that this connection may make room
  // When the connection's current step must be over, for the listener's watchdog.
  std::atomic<Clock::rep> deadline{std::numeric_limits<Clock::rep>::max()};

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
  // The current step must be over within `after`; past it the watchdog drops the connection.
  void setDeadline(Clock::duration after) {
    deadline = (Clock::now() + after).time_since_epoch().count();
  }
  bool deadlinePassed() const { return Clock::now().time_since_epoch().count() >= deadline; }

  // The listener's side: false when the connection has just been claimed for work.
  bool close() {
    int expected = WAITING;
    return state.compare_exchange_strong(expected, CLOSED);
  }
};

// One accepted connection as the pool serves it: made on the worker thread with the socket (on
// that thread's io_context) and the standing, started, and destroyed once its io_context has
// nothing more to run (or was stopped to drop it).
class PooledConnection {
 public:
  virtual ~PooledConnection() = default;
  // Begins the connection's first asynchronous step; the pool then runs its io_context.
  virtual void start() = 0;
  // Ends the step under way and closes, on the connection's own thread: its deadline has
  // passed, or a stop's grace is over while it is at work.
  virtual void drop() = 0;
};

using ConnectionFactory = std::function<std::unique_ptr<PooledConnection>(
    boost::asio::ip::tcp::socket socket, ConnectionStanding& standing)>;

inline constexpr std::chrono::milliseconds WATCH_INTERVAL{250};  // the watchdog's tick, at most

struct ConnectionPoolLimits {
  std::size_t maxConnections = MAX_CONNECTIONS;  // served at once; 0 counts as 1
  std::size_t maxRestingThreads = MAX_RESTING_THREADS;
  std::chrono::steady_clock::duration watchInterval = WATCH_INTERVAL;
  std::chrono::milliseconds stopGrace = STOP_GRACE;
};
// watchInterval: the watchdog's tick, so deadlines hold to within it. stopGrace: how long a stop
// lets the connections at work finish.

class ConnectionThreadPool {
 public:
  // Binds `endpoint`, listens, and starts the first leading thread; from then on each accepted
  // connection is made by `makeConnection` and served. Raises RemotingError with
  // SERVER_ERROR_CLASS when the port cannot be bound (the network library's message) or no
  // thread can be started.
  ConnectionThreadPool(const boost::asio::ip::tcp::endpoint& endpoint,
                       ConnectionFactory makeConnection, ConnectionPoolLimits limits = {});
  ~ConnectionThreadPool();  // stops
  ConnectionThreadPool(const ConnectionThreadPool&) = delete;
  ConnectionThreadPool& operator=(const ConnectionThreadPool&) = delete;

  int port() const;  // the port bound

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
