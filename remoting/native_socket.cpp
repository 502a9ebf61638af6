#include "remoting/native_socket.h"

#include <algorithm>

#include <boost/asio/error.hpp>

#include "remoting/native_socket_platform.h"

namespace remoting {

namespace {

namespace asio = boost::asio;
using ErrorCode = boost::system::error_code;

// Every system's send buffer of a new TCP connection holds this much at least (Windows' smallest
// default is 8 KiB; Linux starts at 16 KiB).
constexpr std::size_t SMALL_SEND_BYTES = 8 * 1024;

}  // namespace

NativeSocket::NativeSocket(NativeSocket&& other) noexcept : handle_(other.handle_) {
  other.handle_ = INVALID;
  interrupted_ = other.interrupted_.load();
  receiveTimeout_ = other.receiveTimeout_;
  sendTimeout_ = other.sendTimeout_;
  sent_ = other.sent_;
}

NativeSocket& NativeSocket::operator=(NativeSocket&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    other.handle_ = INVALID;
    interrupted_ = other.interrupted_.load();
    receiveTimeout_ = other.receiveTimeout_;
    sendTimeout_ = other.sendTimeout_;
    sent_ = other.sent_;
  }
  return *this;
}

NativeSocket NativeSocket::connect(const asio::ip::tcp::endpoint& endpoint,
                                   SocketClock::time_point deadline, ErrorCode& ec) {
  const Handle handle = openSocket(endpoint.protocol().family());
  if (handle == INVALID) {
    ec = lastSocketError();
    return {};
  }
  NativeSocket socket(handle);
  if (endpoint.address().is_loopback()) {
    if (!connectSocket(handle, endpoint)) {
      ec = lastSocketError();
      return {};
    }
    ec = {};
    return socket;
  }
  // Elsewhere the network may not answer at all: connect without blocking, wait until the
  // deadline, then back to blocking calls.
  setBlocking(handle, false);
  if (!connectSocket(handle, endpoint)) {
    if (!connectPending()) {
      ec = lastSocketError();
      return {};
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SocketClock::now());
    const int ms = static_cast<int>(std::clamp<long long>(left.count(), 0, 0x7fffffff));
    const int ready = waitConnected(handle, ms);
    if (ready <= 0) {
      ec = ready == 0 ? ErrorCode(asio::error::timed_out) : lastSocketError();
      return {};
    }
    const int error = connectError(handle);
    if (error != 0) {
      ec = ErrorCode(error, boost::system::system_category());
      return {};
    }
  }
  setBlocking(handle, true);
  ec = {};
  return socket;
}

NativeSocket NativeSocket::accept(Handle listener, ErrorCode& ec) {
  const Handle handle = acceptSocket(listener);
  if (handle == INVALID) {
    ec = lastSocketError();
    return {};
  }
  ec = {};
  return NativeSocket(handle);
}

bool NativeSocket::setTimeout(SocketTimeout which, SocketClock::time_point deadline,
                              SocketClock::duration& set, ErrorCode& ec) {
  const auto left = deadline - SocketClock::now();
  if (left <= SocketClock::duration::zero()) {
    ec = asio::error::timed_out;
    return false;
  }
  if (set != SocketClock::duration::zero() && set - left < DEADLINE_SLACK &&
      left - set < DEADLINE_SLACK)
    return true;
  // At least a millisecond: zero would mean no time-out at all.
  const auto ms =
      std::max<long long>(1, std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
  if (!setSocketTimeout(handle_, which, ms)) {
    ec = lastSocketError();
    return false;
  }
  set = left;
  return true;
}

std::size_t NativeSocket::receive(void* data, std::size_t size, SocketClock::time_point deadline,
                                  ErrorCode& ec) {
  if (interrupted_) {
    ec = asio::error::operation_aborted;
    return 0;
  }
  if (!setTimeout(SocketTimeout::Receive, deadline, receiveTimeout_, ec)) return 0;
  const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  for (;;) {
    const auto n = receiveSome(handle_, data, chunk);
    if (n > 0) {
      ec = {};
      return static_cast<std::size_t>(n);
    }
    if (n == 0) {
      ec = interrupted_ ? ErrorCode(asio::error::operation_aborted) : ErrorCode(asio::error::eof);
      return 0;
    }
    if (lastSocketCallSignalled() && !interrupted_) continue;
    ec = interrupted_ ? ErrorCode(asio::error::operation_aborted) : lastSocketError();
    return 0;
  }
}

void NativeSocket::sendAll(const void* data, std::size_t size, SocketClock::time_point deadline,
                           ErrorCode& ec) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    if (interrupted_) {
      ec = asio::error::operation_aborted;
      return;
    }
    // What fits in a new connection's send buffer is taken at once: no time-out needed for it.
    if ((sent_ + size > SMALL_SEND_BYTES || sendTimeout_ != SocketClock::duration::zero()) &&
        !setTimeout(SocketTimeout::Send, deadline, sendTimeout_, ec))
      return;
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    const auto n = sendSome(handle_, next, chunk);
    if (n < 0) {
      if (lastSocketCallSignalled() && !interrupted_) continue;
      ec = interrupted_ ? ErrorCode(asio::error::operation_aborted) : lastSocketError();
      return;
    }
    next += n;
    size -= static_cast<std::size_t>(n);
    sent_ += static_cast<std::size_t>(n);
  }
  ec = {};
}

void NativeSocket::interrupt() {
  if (!valid()) return;
  interrupted_ = true;
  interruptHandle(handle_);
}

}  // namespace remoting
