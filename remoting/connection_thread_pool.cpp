// The pool's threads on blocking sockets (Boost.Asio only binds the listener; no Beast: what a
// connection does is the PooledConnection's).
//
// A stop closes the listener and every connection that waits for its client at once, and lets
// a connection at work (its request performed, its reply being written) finish, for a while:
// an Events reply cut by a stop (Stop, Exit, a move to another port) would lose items that its
// call has already taken from the queue.
//
// Why threads in accept and blocking calls: a connection handed from the listening thread to
// another costs a wake-up of that thread on every call, and an event loop per connection costs
// its registration, waits and wake-ups (system calls natively, round trips to the wineserver
// under Wine). The system itself hands each connection to one of the threads waiting in accept.
#include "remoting/connection_thread_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <boost/asio/io_context.hpp>

#include "remoting/errors.h"

namespace remoting {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using Clock = ConnectionStanding::Clock;
using Standing = ConnectionStanding;

constexpr std::chrono::milliseconds ACCEPT_RETRY_DELAY{100};  // after a failed accept (no fds...)
// While a stop waits, it interrupts again what has not ended: a thread may have been on its way
// into accept or a receive when the first interrupt came.
constexpr std::chrono::milliseconds STOP_RECHECK{20};

#ifdef _WIN32
// Without it another program could bind the same port over ours (Windows' SO_REUSEADDR steals).
using ExclusiveAddressUse =
    asio::detail::socket_option::boolean<BOOST_ASIO_OS_DEF(SOL_SOCKET), SO_EXCLUSIVEADDRUSE>;
#endif

struct Worker {
  Standing standing;    // of the connection it serves
  NativeSocket socket;  // the connection, under the pool's mutex whenever another thread looks
  bool serving = false;
  bool finished = false;
  std::thread thread;
};

}  // namespace

struct ConnectionThreadPool::Impl {
  Impl(ConnectionFactory factory, const ConnectionPoolLimits& l)
      : makeConnection(std::move(factory)), limits(l) {}

  ConnectionFactory makeConnection;
  ConnectionPoolLimits limits;
  asio::io_context io;  // only for the acceptor's sake: every call on it is a blocking one
  tcp::acceptor acceptor{io};
  NativeSocket::Handle listener = NativeSocket::INVALID;  // the acceptor's, for accept
  bool hasListener = false;  // otherwise the threads serve only what adopt() hands them

  std::mutex mutex;  // guards everything below and every worker's socket and flags
  std::list<std::unique_ptr<Worker>> workers;
  bool stopping = false;
  std::size_t accepting = 0;  // threads in accept (or on their way into it), or waiting in handed
  std::deque<NativeSocket> handed;  // admitted by adopt(), for a thread to take
  std::condition_variable arrived;  // a connection was handed, or the pool stops
  // For a connection accepted at the bound, and for a stop: a connection ended or went back to
  // waiting for its client, or a thread ended.
  std::condition_variable settled;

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
    listener = static_cast<NativeSocket::Handle>(acceptor.native_handle());
    hasListener = true;
    return local.port();
  }

  // Under mutex: one more thread, which goes to accept. False when none can be started.
  bool startThread() {
    reapFinished();
    auto worker = std::make_unique<Worker>();
    Worker& w = *worker;
    w.standing.onWaiting = [this] { notifySettled(); };
    ++accepting;  // counted from now: it is on its way into accept
    try {
      w.thread = std::thread([this, &w] { run(w); });
    } catch (const std::system_error&) {
      --accepting;
      return false;
    }
    workers.push_back(std::move(worker));
    return true;
  }

  void notifySettled() {
    std::lock_guard lock(mutex);
    settled.notify_all();
  }

  void run(Worker& self) {
    std::unique_lock lock(mutex);
    for (;;) {
      // Counted in accepting since it was started, or since its last connection ended.
      NativeSocket socket;
      if (!hasListener) {
        // adopt() admitted it already, and started a thread when none was left waiting here.
        arrived.wait(lock, [&] { return stopping || !handed.empty(); });
        --accepting;
        if (stopping) break;
        socket = std::move(handed.front());
        handed.pop_front();
      } else {
        lock.unlock();
        ErrorCode ec;
        socket = NativeSocket::accept(listener, ec);
        lock.lock();
        --accepting;
        if (stopping) break;
        if (!socket.valid()) {
          // Out of descriptors, or a connection reset while queued: try again soon.
          ++accepting;
          lock.unlock();
          std::this_thread::sleep_for(ACCEPT_RETRY_DELAY);
          lock.lock();
          if (stopping) {
            --accepting;
            break;
          }
          continue;
        }
        if (!admit(lock)) break;  // stopping
        // Someone must wait for the next connection while this one is served. (Not before it is
        // admitted: a connection waiting for room holds up accepting, so the backlog holds the
        // rest.)
        if (accepting == 0) startThread();
      }
      self.socket = std::move(socket);
      self.standing.state = Standing::WAITING;
      self.standing.waitingSince = Clock::now().time_since_epoch().count();
      self.serving = true;
      // An adopt() that waits for room may now close this one, which sat in handed until here.
      if (!hasListener) settled.notify_all();
      lock.unlock();
      serve(self);
      lock.lock();
      self.socket.close();
      self.serving = false;
      settled.notify_all();
      if (stopping || accepting >= std::max<std::size_t>(1, limits.maxRestingThreads)) break;
      ++accepting;
    }
    self.finished = true;
    settled.notify_all();
  }

  // Under mutex, with a connection just accepted: waits until it may be served. At the bound,
  // room is made by closing the connection that has waited longest for its client: otherwise a
  // few dozen clients that connect and send nothing would hold every connection until their
  // deadlines while the backlog, a legitimate client in it, waits behind them. A client that
  // sends its request at once is past waiting within moments of its accept. When every
  // connection is being worked on, this thread waits for one to end, accepting stops, and the
  // backlog holds the rest. False when the pool stops meanwhile.
  bool admit(std::unique_lock<std::mutex>& lock) {
    const auto bound = std::max<std::size_t>(1, limits.maxConnections);
    while (!stopping && active() >= bound && !closeLongestWaiting()) settled.wait(lock);
    return !stopping;
  }

  // A connection handed by another program: admitted here, on the caller's thread, which waits
  // for room as an accepting thread would.
  bool adopt(NativeSocket socket) {
    std::unique_lock lock(mutex);
    if (hasListener || stopping || !admit(lock)) return false;
    handed.push_back(std::move(socket));
    if (accepting < handed.size() && !startThread()) {
      handed.pop_back();  // closes it
      return false;
    }
    arrived.notify_one();
    return true;
  }

  void serve(Worker& self) {
    try {
      const std::unique_ptr<PooledConnection> connection =
          makeConnection(self.socket, self.standing);
      connection->serve();
    } catch (...) {
      // Whatever went wrong, only this connection ends.
    }
  }

  // Handed connections count from their admission, before a thread has taken them.
  std::size_t active() const {
    return handed.size() + static_cast<std::size_t>(
                               std::count_if(workers.begin(), workers.end(), [](const auto& w) {
                                 return w->serving && w->standing.state != Standing::CLOSED;
                               }));
  }

  // Under mutex. False when every connection is being worked on.
  bool closeLongestWaiting() {
    for (;;) {
      Worker* longest = nullptr;
      for (const auto& w : workers) {
        if (!w->serving || w->standing.state != Standing::WAITING) continue;
        if (!longest || w->standing.waitingSince < longest->standing.waitingSince)
          longest = w.get();
      }
      if (!longest) return false;
      if (longest->standing.close()) {
        longest->socket.interrupt();  // its thread ends the connection and goes on
        return true;
      }
    }
  }

  // Under mutex: joins the threads that have ended (each has left the mutex for good).
  void reapFinished() {
    for (auto it = workers.begin(); it != workers.end();) {
      if ((*it)->finished) {
        (*it)->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Under mutex, while stopping: interrupts the listener's accepts and closes the listener once
  // no thread is in accept any more (closed under a thread in accept, its handle could be
  // reused by another socket before that thread's call); interrupts every connection that waits
  // for its client (reading its request, or lingering after its reply). True when no connection
  // is at work any more.
  bool closeWaiting() {
    if (acceptor.is_open()) {
      NativeSocket::interruptHandle(listener);
      if (accepting == 0) {
        ErrorCode ignored;
        acceptor.close(ignored);  // on Windows only this refuses new connections
      }
    }
    bool allSettled = true;
    for (const auto& w : workers) {
      if (!w->serving) continue;
      if (w->standing.close() || w->standing.state == Standing::CLOSED) {
        w->socket.interrupt();
      } else {
        allSettled = false;
      }
    }
    return allSettled;
  }

  bool allEnded() const {
    return std::all_of(workers.begin(), workers.end(), [](const auto& w) { return w->finished; });
  }

  // Returns with every thread joined. Once stopping is set, no thread is started.
  void shutdown() {
    const auto graceEnds = Clock::now() + limits.stopGrace;
    std::unique_lock lock(mutex);
    if (stopping) return;  // stopped before: every thread is joined already
    stopping = true;
    handed.clear();  // admitted, not yet taken by a thread: closed as the waiting ones are
    arrived.notify_all();
    settled.notify_all();  // an adopt() waiting for room returns
    // A request being performed, or its reply being written, goes on until its reply is out.
    while ((!closeWaiting() || acceptor.is_open()) && Clock::now() < graceEnds)
      settled.wait_for(lock, std::min<Clock::duration>(STOP_RECHECK, graceEnds - Clock::now()));
    // What is still at work after the grace is dropped: its next call on the socket fails (a
    // dispatch under way is not cut off; its reply then goes nowhere).
    while (!allEnded()) {
      closeWaiting();
      for (const auto& w : workers)
        if (w->serving) w->socket.interrupt();
      settled.notify_all();
      arrived.notify_all();
      settled.wait_for(lock, STOP_RECHECK);
    }
    for (const auto& w : workers) w->thread.join();
    workers.clear();
    ErrorCode ignored;
    acceptor.close(ignored);  // if a thread was still in accept until now
  }
};

ConnectionThreadPool::ConnectionThreadPool(const tcp::endpoint& endpoint,
                                           ConnectionFactory makeConnection,
                                           ConnectionPoolLimits limits)
    : impl_(std::make_unique<Impl>(std::move(makeConnection), limits)) {
  port_ = impl_->listen(endpoint);
  std::lock_guard lock(impl_->mutex);
  if (!impl_->startThread())
    throw RemotingError(std::string(SERVER_ERROR_CLASS), "No thread for the listener");
}

ConnectionThreadPool::ConnectionThreadPool(ConnectionFactory makeConnection,
                                           ConnectionPoolLimits limits)
    : impl_(std::make_unique<Impl>(std::move(makeConnection), limits)) {}

ConnectionThreadPool::~ConnectionThreadPool() { stop(); }

int ConnectionThreadPool::port() const { return port_; }

bool ConnectionThreadPool::adopt(NativeSocket socket) { return impl_->adopt(std::move(socket)); }

void ConnectionThreadPool::stop() { impl_->shutdown(); }

}  // namespace remoting
