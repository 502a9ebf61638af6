// The loopback HTTP server on Boost.Beast. This is the server side's only Beast translation unit:
// Beast is slow to compile, so nothing else includes it.
//
// A connection's life, on its own worker thread and io_context:
//   read the header (deadline from accept) -> gate, path, method -> read the body (same deadline)
//   -> dispatch -> write the reply in one write -> shut down sending -> if the client may still
//   have bytes on the way, drain them for a short while (so our reply is not lost to a
//   reset) -> close.
//
// A stop closes the listener and every connection that waits for its client at once, and lets
// a connection at work (its request performed, its reply being written) finish, for a while:
// the main window restarts the server each time it is activated, and an Events reply cut there
// would lose items that its call has already taken from the queue.
//
// The deadlines are watched by one timer on the listener's io_context rather than a timer on
// each connection's: on Windows every io_context that holds a timer runs a thread of its own for
// it, which would double the threads made for each connection and their cost per call.
#include "remoting/http_server.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <limits>
#include <list>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "remoting/errors.h"

namespace remoting {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

constexpr std::size_t LINGER_BYTES = 64 * 1024;  // drained after the reply, at most
constexpr std::chrono::milliseconds LINGER_TIME{1000};  // and for at most this long
constexpr std::chrono::milliseconds ACCEPT_RETRY_DELAY{100};  // after a failed accept (no fds...)
constexpr std::size_t READ_SLACK = 64 * 1024;  // buffer room beyond header and body caps
constexpr std::chrono::milliseconds WATCH_INTERVAL{250};  // deadlines hold to within this

#ifdef _WIN32
// Without it another program could bind the same port over ours (Windows' SO_REUSEADDR steals).
using ExclusiveAddressUse =
    asio::detail::socket_option::boolean<BOOST_ASIO_OS_DEF(SOL_SOCKET), SO_EXCLUSIVEADDRUSE>;
#endif

std::string_view toStd(beast::string_view s) { return {s.data(), s.size()}; }


struct Settings {
  std::string_view dispatcherPath;
  HttpDispatcher& dispatcher;
  const HttpServerLimits& limits;
};

using Clock = std::chrono::steady_clock;

// A connection's standing, which the listener reads when it must make room at the bound. While
// the connection waits for its client (reading the request, or lingering after the reply) the
// listener may close it; once its request is performed or its reply written, never.
struct Standing {
  enum : int { WAITING, WORKING, CLOSED };
  std::atomic<int> state{WAITING};
  std::atomic<Clock::rep> waitingSince{Clock::now().time_since_epoch().count()};
  std::function<void()> onWaiting;  // tells the listener that this connection may make room
  // When the connection's current step must be over, for the listener's watchdog.
  std::atomic<Clock::rep> deadline{std::numeric_limits<Clock::rep>::max()};

  // The session's side: false once the listener has closed the connection (do nothing more).
  bool claimForWork() {
    int expected = WAITING;
    return state.compare_exchange_strong(expected, WORKING) || expected == WORKING;
  }
  void waitAgain() {
    waitingSince = Clock::now().time_since_epoch().count();
    state = WAITING;  // published before onWaiting reads whether the listener waits for room
    if (onWaiting) onWaiting();
  }
  // The listener's side: false when the session has just claimed the connection for work.
  bool close() {
    int expected = WAITING;
    return state.compare_exchange_strong(expected, CLOSED);
  }
};

class Session {
 public:
  Session(tcp::socket socket, const Settings& settings, Standing& standing)
      : socket_(std::move(socket)),
        settings_(settings),
        standing_(standing),
        buffer_(settings.limits.maxHeaderBytes + settings.limits.maxBodyBytes + READ_SLACK) {}

  void start() {
    setDeadline(settings_.limits.requestDeadline);
    parser_.header_limit(static_cast<std::uint32_t>(
        std::min<std::size_t>(settings_.limits.maxHeaderBytes, UINT32_MAX)));
    // The gate judges Content-Length itself, after the header. (Not boost::none: this Beast
    // compares a length against an empty limit as if the limit were below everything.)
    parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
    http::async_read_header(socket_, buffer_, parser_,
                            [this](const ErrorCode& ec, std::size_t) { onHeader(ec); });
  }

  // Run on the connection's own thread when the watchdog saw its deadline pass: closing the
  // socket ends the step under way, as a timeout. A request being performed is never cut off
  // by it: the check runs only once the dispatch has returned, and the reply has a fresh deadline.
  void checkDeadline() {
    if (Clock::now() < deadline_) return;
    drop();
  }

  // Ends the step under way and closes. The cancel comes first: under Wine a send still pending
  // when its socket is closed never completes, and the io_context's end would wait for it.
  void drop() {
    ErrorCode ignored;
    socket_.cancel(ignored);
    socket_.close(ignored);
  }

 private:
  void setDeadline(Clock::duration after) {
    deadline_ = Clock::now() + after;
    standing_.deadline = deadline_.time_since_epoch().count();
  }

  void onHeader(const ErrorCode& ec) {
    if (ec) return onReadError(ec);
    const auto& request = parser_.get();
    RequestHead head;
    head.method = std::string(toStd(request.method_string()));
    head.target = std::string(toStd(request.target()));
    for (const auto& field : request)
      head.fields.emplace_back(std::string(toStd(field.name_string())),
                               std::string(toStd(field.value())));
    if (const auto length = parser_.content_length()) head.contentLength = *length;

    int status = gateRequest(head, settings_.limits);
    if (status == 0 && !matchesDispatcherPath(head.target, settings_.dispatcherPath)) status = 404;
    if (status == 0 && head.method != "POST") status = 405;
    if (status != 0) return reply(status, {});

    parser_.body_limit(settings_.limits.maxBodyBytes);  // also bounds a chunked body as it comes
    http::async_read(socket_, buffer_, parser_,
                     [this](const ErrorCode& ec, std::size_t) { onBody(ec); });
  }

  void onBody(const ErrorCode& ec) {
    if (ec) return onReadError(ec);
    if (!standing_.claimForWork()) return;
    DispatchResult result;
    try {
      result = settings_.dispatcher.dispatch(parser_.get().body());
    } catch (...) {
      result = {500, {}};  // a dispatcher must not throw; if it does, the client still hears
    }
    // A request read to its end leaves nothing unread, so closing sends a plain FIN. Bytes
    // beyond it (a pipelined request) would turn the close into a reset that can destroy our
    // reply in the client's buffers: only then is the rest drained first.
    ErrorCode ignored;
    linger_ = buffer_.size() != 0 || socket_.available(ignored) != 0;
    reply(result.status, result.body);
  }

  void onReadError(const ErrorCode& ec) {
    if (ec == http::error::header_limit) return reply(431, {});
    if (ec == http::error::body_limit) return reply(413, {});
    // A timeout, a closed or reset connection: nobody to answer.
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return;
    if (ec.category() == ErrorCode(http::error::bad_method).category()) return reply(400, {});
  }

  void reply(int status, std::string_view body) {
    if (!standing_.claimForWork()) return;
    replyText_ = composeReply(status, body);
    setDeadline(settings_.limits.requestDeadline);
    asio::async_write(socket_, asio::buffer(replyText_),
                      [this](const ErrorCode& ec, std::size_t) { onWritten(ec); });
  }

  void onWritten(const ErrorCode& ec) {
    if (ec) return;
    ErrorCode ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    if (!linger_) return;
    standing_.waitAgain();
    setDeadline(std::min<Clock::duration>(LINGER_TIME, settings_.limits.requestDeadline));
    drain();
  }

  void drain() {
    socket_.async_read_some(asio::buffer(drainBuffer_), [this](const ErrorCode& ec, std::size_t n) {
      drained_ += n;
      if (!ec && drained_ < LINGER_BYTES) drain();
    });
  }

  tcp::socket socket_;
  const Settings& settings_;
  Standing& standing_;
  beast::flat_buffer buffer_;
  http::request_parser<http::string_body> parser_;
  std::string replyText_;
  std::array<char, 4096> drainBuffer_{};
  std::size_t drained_ = 0;
  bool linger_ = true;  // refusals answer before the body is read: drain what follows
  Clock::time_point deadline_;
};

// One thread's part: it leads the listener until it has accepted a connection, serves that
// connection alone on its own io_context, then rests until it is to lead again (or ends).
struct Worker {
  asio::io_context io{1};
  std::optional<tcp::socket> accepted;  // the connection this thread's accept brought
  std::atomic<bool> serving{false};
  std::atomic<bool> finished{false};
  Standing standing;  // of the connection it serves
  std::atomic<Session*> session{nullptr};  // while a connection is served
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
// its connection rests, up to MAX_RESTING_THREADS of them, and is woken as a later successor:
// making a thread (and its event loop) for every connection costs more than the rest of a call
// natively, and several times that under Wine.
//
// The order of the members is the reverse of their destruction: the io_context, whose pending
// accept refers to a worker's io_context, goes before the workers.
struct HttpServer::Listener {
  explicit Listener(const Settings& s) : settings(s) {}

  Settings settings;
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
  // connection dropped to make room) - then handlers of the dropped session may still be queued
  // in it, and only an io_context that is never run again is sure never to call them.
  bool rest(Worker& self) {
    std::unique_lock lock(mutex);
    if (stopping || self.stoppedFromOutside || resting.size() >= MAX_RESTING_THREADS) return false;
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
      Session session(std::move(*self.accepted), settings, self.standing);
      self.accepted.reset();
      self.session = &session;
      try {
        session.start();
        self.io.run();
      } catch (...) {
        self.session = nullptr;
        throw;
      }
      self.session = nullptr;
    } catch (...) {
      // Whatever went wrong, only this connection ends.
    }
  }

  // The watchdog ticks while connections are served: it has a connection whose deadline has
  // passed check it on its own thread. Deadlines are thus kept to within one tick.
  Clock::duration watchInterval() const {
    return std::clamp<Clock::duration>(settings.limits.requestDeadline / 4,
                                       std::chrono::milliseconds(1), WATCH_INTERVAL);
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
        // The check looks the session up when it runs: by then it may be another connection's
        // (the thread rests and serves again), whose own deadline then decides.
        Worker* worker = w.get();
        if (w->standing.deadline.load() <= now)
          asio::post(w->io, [worker] {
            if (Session* session = worker->session.load()) session->checkDeadline();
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
    const auto bound = std::max<std::size_t>(1, settings.limits.maxConnections);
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
    const auto graceEnds = Clock::now() + settings.limits.stopGrace;
    std::unique_lock lock(mutex);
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
          if (Session* session = worker->session.load()) session->drop();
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

HttpServer::HttpServer(std::string dispatcherPath, HttpDispatcher& dispatcher,
                       HttpServerLimits limits)
    : dispatcherPath_(std::move(dispatcherPath)), dispatcher_(dispatcher), limits_(limits) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::setPort(int port) {
  std::lock_guard lock(mutex_);
  port_ = port;
}

int HttpServer::port() const {
  std::lock_guard lock(mutex_);
  return port_;
}

void HttpServer::start() {
  std::lock_guard lock(mutex_);
  if (listener_) return;
  if (port_ < 0 || port_ > MAX_PORT)
    throw RemotingError(std::string(SERVER_ERROR_CLASS),
                        "Port " + std::to_string(port_) + " is outside 0 to 65535");

  auto listener = std::make_unique<Listener>(Settings{dispatcherPath_, dispatcher_, limits_});
  auto& acceptor = listener->acceptor;
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(),
                               static_cast<unsigned short>(port_));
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

  if (!listener->promote())
    throw RemotingError(std::string(SERVER_ERROR_CLASS), "No thread for the listener");
  boundPort_ = local.port();
  listener_ = std::move(listener);
}

void HttpServer::stop() {
  std::lock_guard lock(mutex_);
  if (!listener_) return;
  listener_->shutdown();
  listener_.reset();
  boundPort_ = 0;
}

bool HttpServer::listening() const {
  std::lock_guard lock(mutex_);
  return listener_ != nullptr;
}

int HttpServer::boundPort() const {
  std::lock_guard lock(mutex_);
  return boundPort_;
}

}  // namespace remoting
