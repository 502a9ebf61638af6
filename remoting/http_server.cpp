// The loopback HTTP server: the wiring of its two parts. The threads
// (remoting/connection_thread_pool.h) listen, accept, and serve each connection on a thread of
// its own within the deadlines and the connection bound; each connection is an HTTP session
// (remoting/http_session.h) that reads its request, passes it through the gate to the
// dispatcher and writes the reply.
#include "remoting/http_server.h"

#include <string>
#include <utility>

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "remoting/connection_thread_pool.h"
#include "remoting/errors.h"
#include "remoting/http_session.h"

namespace remoting {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

ConnectionPoolLimits poolLimits(const HttpServerLimits& limits) {
  ConnectionPoolLimits pool;
  pool.maxConnections = limits.maxConnections;
  pool.stopGrace = limits.stopGrace;
  return pool;
}

}  // namespace

// The settings of the latest start or restart, which each connection takes as it is accepted
// (its session keeps its own copy, so a replacement never changes a connection under way).
class SessionSettingsSlot {
 public:
  explicit SessionSettingsSlot(std::shared_ptr<const SessionSettings> settings)
      : settings_(std::move(settings)) {}
  std::shared_ptr<const SessionSettings> current() const {
    std::lock_guard lock(mutex_);
    return settings_;
  }
  void replace(std::shared_ptr<const SessionSettings> settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
  }

 private:
  mutable std::mutex mutex_;  // the accepting threads read while the window's thread replaces
  std::shared_ptr<const SessionSettings> settings_;
};

HttpServer::HttpServer(std::string dispatcherPath, HttpDispatcher& dispatcher,
                       HttpServerLimits limits)
    : dispatcherPath_(std::move(dispatcherPath)), dispatcher_(dispatcher), limits_(limits) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::setBrowserRoad(BrowserRoad road) {
  std::lock_guard lock(mutex_);
  browser_ = std::move(road);
}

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
  startLocked(true);
}

void HttpServer::startWithoutListener() {
  std::lock_guard lock(mutex_);
  startLocked(false);
}

bool HttpServer::adopt(NativeSocket socket) {
  std::shared_ptr<ConnectionThreadPool> threads;
  {
    std::lock_guard lock(mutex_);
    if (withoutListener_) threads = threads_;
  }
  // Not under mutex_: waiting for room there would hold up the stop that ends the wait.
  return threads && threads->adopt(std::move(socket));
}

void HttpServer::stop() {
  std::lock_guard lock(mutex_);
  stopLocked();
}

void HttpServer::restart() {
  std::lock_guard lock(mutex_);
  if (threads_ && (withoutListener_ || port_ == startedPort_ || port_ == boundPort_)) {
    settings_->replace(readSettings());
    return;
  }
  stopLocked();
  startLocked(true);
}

std::shared_ptr<const SessionSettings> HttpServer::readSettings() const {
  std::shared_ptr<const BrowserSettings> browser;
  if (browser_.json || browser_.events || !browser_.library.empty()) {
    browser = std::make_shared<const BrowserSettings>(BrowserSettings{
        browser_.json, browser_.events, browser_.library,
        AllowedOrigins(browser_.allowedSites ? browser_.allowedSites() : std::string())});
  }
  return std::make_shared<const SessionSettings>(
      SessionSettings{dispatcherPath_, dispatcher_, limits_, std::move(browser)});
}

void HttpServer::startLocked(bool withListener) {
  if (threads_) return;
  if (withListener && (port_ < 0 || port_ > MAX_PORT))
    throw RemotingError(std::string(SERVER_ERROR_CLASS),
                        "Port " + std::to_string(port_) + " is outside 0 to 65535");

  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(),
                               static_cast<unsigned short>(port_));
  auto settings = std::make_shared<SessionSettingsSlot>(readSettings());
  if (browser_.events) browser_.events->beginStreams();
  auto makeSession = [settings](NativeSocket& socket, ConnectionStanding& standing) {
    return makeHttpSession(socket, standing, *settings->current());
  };
  if (withListener) {
    threads_ = std::make_shared<ConnectionThreadPool>(endpoint, makeSession, poolLimits(limits_));
    startedPort_ = port_;
    boundPort_ = threads_->port();
  } else {
    threads_ = std::make_shared<ConnectionThreadPool>(makeSession, poolLimits(limits_));
  }
  withoutListener_ = !withListener;
  settings_ = std::move(settings);
}

void HttpServer::stopLocked() {
  if (!threads_) return;
  if (browser_.events) browser_.events->endStreams();  // a stream would hold its thread
  threads_->stop();
  threads_.reset();
  settings_.reset();
  boundPort_ = 0;
  withoutListener_ = false;
}

bool HttpServer::listening() const {
  std::lock_guard lock(mutex_);
  return threads_ != nullptr && !withoutListener_;
}

bool HttpServer::adopting() const {
  std::lock_guard lock(mutex_);
  return withoutListener_;
}

int HttpServer::boundPort() const {
  std::lock_guard lock(mutex_);
  return boundPort_;
}

}  // namespace remoting
