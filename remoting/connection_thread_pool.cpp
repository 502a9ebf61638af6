// The pool's threads on Boost.Asio (no Beast: what a connection does is the PooledConnection's).
//
// A stop closes the listener and every connection that waits for its client at once, and lets
// a connection at work (its request performed, its reply being written) finish, for a while:
// the main window restarts the server each time it is activated, and an Events reply cut there
// would lose items that its call has already taken from the queue.
//
// The deadlines are watched by one timer on the listener's io_context rather than a timer on
// each connection's: on Windows every io_context that holds a timer runs a thread of its own for
// it, which would double the threads made for each connection and their cost per call.
#include "remoting/connection_thread_pool.h"

#include <algorithm>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include "remoting/errors.h"

namespace remoting {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using Clock = ConnectionStanding::Clock;
using Standing = ConnectionStanding;

constexpr std::chrono::milliseconds ACCEPT_RETRY_DELAY{100};  // after a failed accept (no fds...)

#ifdef _WIN32
// Without it another program could bind the same port over ours (Windows' SO_REUSEADDR steals).
using ExclusiveAddressUse =
    asio::detail::socket_option::boolean<BOOST_ASIO_OS_DEF(SOL_SOCKET), SO_EXCLUSIVEADDRUSE>;
#endif

// One thread's part: it leads the listener until it has accepted a connection, serves that
// connection alone on its own io_context, then rests until it is to lead again (or ends).
struct Worker {
  asio::io_context io{1};
  std::optional<tcp::socket> accepted;  // the connection this thread's accept brought
  std::atomic<bool> serving{false};
  std::atomic<bool> finished{false};
  Standing standing;  // of the connection it serves
  std::atomic<PooledConnection*> connection{nullptr};  // while a connection is served
  // Under the listener's mutex: resting between connections, woken to lead again; and whether
  // the listener stopped the io_context to drop the connection.
  bool promoted = false;
  bool stoppedFromOutside = false;
  std::condition_variable wake;
  std::thread thread;
};

}  // namespace

// The listener. One thread at a time, the leader, runs its io_context and so is the listening
// thread; the connection it accepts lands on its own io_context. The leader then starts its
// successor and serves that connection itself: a request never waits for a thread to be made
// or woken for it, and each connection still has a thread of its own. A thread that has served
// its connection rests, up to maxRestingThreads of them, and is woken as a later successor:
// making a thread (and its event loop) for every connection costs more than the rest of a call
// natively, and several times that under Wine.
//
// The order of the members is the reverse of their destruction: the io_context, whose pending
// accept refers to a worker's io_context, goes before the workers.
struct ConnectionThreadPool::Impl {
  Impl(ConnectionFactory factory, const ConnectionPoolLimits& l)
      : makeConnection(std::move(factory)), limits(l) {}

  ConnectionFactory makeConnection;
  ConnectionPoolLimits limits;
  std::mutex mutex;  // guards workers, stopping and leading
  std::list<std::unique_ptr<Worker>> workers;
  bool stopping = false;
  int leading = 0;  // threads running io; once stopping, the acceptor is closed when none does
  // For a stop that waits: a thread has left io, a worker has ended, or a connection has gone
  // back to waiting for its client.
  std::condition_variable settled;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
  tcp::acceptor acceptor{io};
  asio::steady_timer retryTimer{io};
  asio::steady_timer watchdog{io};
  std::atomic<bool> paused{false};  // the parked connection waits for room; workers read it
                                    // when they end or go back to waiting for their clients
  // Touched by the handlers of io only, which run on the leader's thread:
  Worker* leader = nullptr;
  bool accepting = false;
  bool watching = false;  // the watchdog is armed
  std::optional<tcp::socket> parked;  // accepted at the bound, on the leader's io_context

  std::vector<Worker*> resting;  // under mutex

  // The port bound; throws RemotingError when the endpoint cannot be bound or listened on.
  int listen(const tcp::endpoint& endpoint) {
    ErrorCode ec;
    acceptor.open(endpoint.protocol(), ec);
#ifdef _WIN32
    if (!ec) acceptor.set_option(ExclusiveAddressUse(true), ec);
#else
    // Our closed connections linger in TIME_WAIT; without this a restart on the same port fails.
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
#endif
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    tcp::endpoint local;
    if (!ec) local = acceptor.local_endpoint(ec);
    if (ec) throw RemotingError(std::string(SERVER_ERROR_CLASS), ec.message());
    return local.port();
  }

  // Wakes a resting thread or starts one to become the next leader; false when stopping or out
  // of threads.
  bool promote() {
    std::lock_guard lock(mutex);
    if (stopping) return false;
    if (!resting.empty()) {
      Worker* next = resting.back();
      resting.pop_back();
      next->promoted = true;
      next->wake.notify_one();
      return true;
    }
    auto worker = std::make_unique<Worker>();
    Worker& w = *worker;
    w.standing.onWaiting = [this] {
      wakeIfPaused();
      notifySettled();
    };
    try {
      w.thread = std::thread([this, &w] { run(w); });
    } catch (const std::system_error&) {
      return false;
    }
    workers.push_back(std::move(worker));
    return true;
  }

  void run(Worker& self) {
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        ++leading;
      }
      asio::post(io, [this, &self] { lead(self); });  // once the previous leader has let go
      while (!self.accepted) {
        try {
          if (io.run_one() == 0) break;  // stopped
        } catch (...) {
          // A handler failed (out of memory...); the listener carries on.
        }
      }
      {
        std::lock_guard lock(mutex);
        --leading;
        settled.notify_all();
      }
      if (!self.accepted) break;
      if (promote()) {
        serve(self);
        if (rest(self)) continue;
        break;
      }
      self.accepted.reset();  // no successor could be started: drop this one and lead on
      self.serving = false;
    }
    {
      // Under the mutex, which reap() holds while it joins finished threads: nothing after this
      // may take it again.
      std::lock_guard lock(mutex);
      self.finished = true;
      settled.notify_all();
    }
    wakeIfPaused();
  }

  void notifySettled() {
    std::lock_guard lock(mutex);
    settled.notify_all();
  }

  // After a connection: waits to be promoted again. False when this thread is to end instead:
  // stopping, enough threads rest already, or its io_context was stopped from outside (its
  // connection dropped to make room) - then handlers of the dropped connection may still be
  // queued in it, and only an io_context that is never run again is sure never to call them.
  bool rest(Worker& self) {
    std::unique_lock lock(mutex);
    if (stopping || self.stoppedFromOutside || resting.size() >= limits.maxRestingThreads)
      return false;
    // Under the mutex, which the listener holds while it closes a connection to make room: its
    // io.stop() for the connection that ended cannot reach the next one.
    self.io.restart();
    self.standing.state = Standing::WAITING;
    self.standing.deadline = std::numeric_limits<Clock::rep>::max();
    self.serving = false;
    self.promoted = false;
    resting.push_back(&self);
    wakeIfPaused();
    self.wake.wait(lock, [&] { return self.promoted || stopping; });
    return !stopping;
  }

  void wakeIfPaused() {
    if (paused) asio::post(io, [this] { onConnectionEnded(); });
  }

  void serve(Worker& self) {
    try {
      const std::unique_ptr<PooledConnection> connection =
          makeConnection(std::move(*self.accepted), self.standing);
      self.accepted.reset();
      self.connection = connection.get();
      try {
        connection->start();
        self.io.run();
      } catch (...) {
        self.connection = nullptr;
        throw;
      }
      self.connection = nullptr;
    } catch (...) {
      // Whatever went wrong, only this connection ends.
    }
  }

  // The watchdog ticks while connections are served: it has a connection whose deadline has
  // passed check it on its own thread. Deadlines are thus kept to within one tick.
  Clock::duration watchInterval() const {
    return std::max<Clock::duration>(limits.watchInterval, std::chrono::milliseconds(1));
  }

  void watchDeadlines() {
    if (watching) return;
    watching = true;
    watchdog.expires_after(watchInterval());
    watchdog.async_wait([this](const ErrorCode& ec) { onWatch(ec); });
  }

  void onWatch(const ErrorCode& ec) {
    watching = false;
    if (ec) return;
    const Clock::rep now = Clock::now().time_since_epoch().count();
    bool anyServed = false;
    {
      std::lock_guard lock(mutex);
      for (const auto& w : workers) {
        if (!w->serving || w->finished) continue;
        anyServed = true;
        // The check looks the connection up when it runs: by then it may be another one (the
        // thread rests and serves again), whose own deadline then decides. Dropping ends the
        // step under way, as a timeout. A request being performed is never cut off by it: the
        // check runs on the connection's own thread, between its handlers, so only once the
        // dispatch has returned, and the reply has a fresh deadline.
        Worker* worker = w.get();
        if (w->standing.deadline.load() <= now)
          asio::post(w->io, [worker] {
            PooledConnection* connection = worker->connection.load();
            if (connection && worker->standing.deadlinePassed()) connection->drop();
          });
      }
    }
    if (anyServed) watchDeadlines();
  }

  void lead(Worker& self) {
    leader = &self;
    acceptIfRoom();
  }

  void acceptIfRoom() {
    if (!leader || accepting) return;
    if (parked) return admitParked();
    accepting = true;
    const asio::any_io_executor executor = leader->io.get_executor();
    acceptor.async_accept(executor, [this](const ErrorCode& ec, tcp::socket socket) {
      onAccept(ec, std::move(socket));
    });
  }

  // Hands the parked connection to the leader once there is room for it. At the bound, room is
  // made by closing the connection that has waited longest for its client: otherwise a few
  // dozen clients that connect and send nothing would hold every connection until their
  // deadlines while the backlog, a legitimate client in it, waits behind them. A client that
  // sends its request at once is past waiting within moments of its accept. When every
  // connection is being worked on, accepting stops and the backlog holds the rest.
  void admitParked() {
    reap();
    const auto bound = std::max<std::size_t>(1, limits.maxConnections);
    // Paused is published before the connections are looked at, and a worker sets finished
    // (or its standing to waiting) before it reads paused: either we see it, or it wakes us.
    paused = true;
    if (active() >= bound && !closeLongestWaiting()) return;
    paused = false;
    leader->standing.waitingSince = Clock::now().time_since_epoch().count();
    leader->serving = true;  // counted before the successor looks at the bound
    leader->accepted = std::move(parked);
    parked.reset();
    leader = nullptr;
    watchDeadlines();
  }

  void onAccept(const ErrorCode& ec, tcp::socket socket) {
    accepting = false;
    if (ec == asio::error::operation_aborted || !leader) return;
    if (ec) {
      retryTimer.expires_after(ACCEPT_RETRY_DELAY);
      retryTimer.async_wait([this](const ErrorCode& e) {
        if (!e) acceptIfRoom();
      });
      return;
    }
    ErrorCode ignored;
    socket.set_option(tcp::no_delay(true), ignored);
    parked.emplace(std::move(socket));
    admitParked();
  }

  void onConnectionEnded() {
    if (paused) acceptIfRoom();
  }

  std::size_t active() {
    std::lock_guard lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(workers.begin(), workers.end(), [](const auto& w) {
          return w->serving && !w->finished && w->standing.state != Standing::CLOSED;
        }));
  }

  // False when every connection is being worked on.
  bool closeLongestWaiting() {
    std::lock_guard lock(mutex);
    for (;;) {
      Worker* longest = nullptr;
      for (const auto& w : workers) {
        if (!w->serving || w->finished || w->standing.state != Standing::WAITING) continue;
        if (!longest || w->standing.waitingSince < longest->standing.waitingSince)
          longest = w.get();
      }
      if (!longest) return false;
      if (longest->standing.close()) {
        longest->stoppedFromOutside = true;
        longest->io.stop();  // its thread drops the connection and ends
        return true;
      }
    }
  }

  void reap() {
    std::lock_guard lock(mutex);
    if (stopping) return;
    for (auto it = workers.begin(); it != workers.end();) {
      if ((*it)->finished) {
        (*it)->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Returns with every thread joined. Once stopping is set, no worker is added or removed.
  void shutdown() {
    const auto graceEnds = Clock::now() + limits.stopGrace;
    std::unique_lock lock(mutex);
    if (stopping) return;  // stopped before: every thread is joined already
    stopping = true;
    io.stop();
    closeWaiting();
    // No thread runs io any more, nor will: the acceptor and the parked connection are ours.
    settled.wait(lock, [&] { return leading == 0; });
    ErrorCode ignored;
    acceptor.close(ignored);
    parked.reset();
    // A request being performed, or its reply being written, goes on until its reply is out.
    settled.wait_until(lock, graceEnds, [&] { return closeWaiting(); });
    // What is still at work after the grace is dropped. A connection whose reply is being
    // written is dropped on its own thread, and that thread runs until the write has ended: its
    // socket must not go with a send still pending.
    for (const auto& w : workers) {
      if (!w->finished && w->standing.state == Standing::WORKING) {
        Worker* worker = w.get();
        asio::post(w->io, [worker] {
          if (PooledConnection* connection = worker->connection.load()) connection->drop();
        });
      } else {
        w->io.stop();
      }
      w->wake.notify_one();
    }
    lock.unlock();
    for (const auto& w : workers) w->thread.join();
  }

  // Under mutex, while stopping: closes every connection that waits for its client (reading its
  // request, lingering after its reply, or a resting thread's none). True when no connection
  // is at work any more.
  bool closeWaiting() {
    bool allSettled = true;
    for (const auto& w : workers) {
      if (w->finished) continue;
      if (w->standing.close()) {
        w->io.stop();  // its thread drops the connection, performs nothing and ends
        w->wake.notify_one();
      } else if (w->standing.state != Standing::CLOSED) {
        allSettled = false;
      }
    }
    return allSettled;
  }
};

ConnectionThreadPool::ConnectionThreadPool(const tcp::endpoint& endpoint,
                                           ConnectionFactory makeConnection,
                                           ConnectionPoolLimits limits)
    : impl_(std::make_unique<Impl>(std::move(makeConnection), limits)) {
  port_ = impl_->listen(endpoint);
  if (!impl_->promote())
    throw RemotingError(std::string(SERVER_ERROR_CLASS), "No thread for the listener");
}

ConnectionThreadPool::~ConnectionThreadPool() { stop(); }

int ConnectionThreadPool::port() const { return port_; }

void ConnectionThreadPool::stop() { impl_->shutdown(); }

}  // namespace remoting
