#include "remoting/native_socket.h"

#include <algorithm>

#include <boost/asio/error.hpp>

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace remoting {

namespace {

namespace asio = boost::asio;
using ErrorCode = boost::system::error_code;

ErrorCode lastError() {
#ifdef _WIN32
  const int code = WSAGetLastError();
  if (code == WSAETIMEDOUT) return asio::error::timed_out;
  if (code == WSA_OPERATION_ABORTED || code == WSAEINTR || code == WSAESHUTDOWN)
    return asio::error::operation_aborted;
  return ErrorCode(code, boost::system::system_category());
#else
  const int code = errno;
  if (code == EAGAIN || code == EWOULDBLOCK) return asio::error::timed_out;  // SO_RCVTIMEO
  return ErrorCode(code, boost::system::system_category());
#endif
}

// Every system's send buffer of a new TCP connection holds this much at least (Windows' smallest
// default is 8 KiB; Linux starts at 16 KiB).
constexpr std::size_t SMALL_SEND_BYTES = 8 * 1024;

#ifdef _WIN32
constexpr int SEND_FLAGS = 0;
#else
constexpr int SEND_FLAGS = MSG_NOSIGNAL;  // a peer gone is an error, not a signal
#endif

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
#ifdef _WIN32
  constexpr int TYPE = SOCK_STREAM;
#else
  constexpr int TYPE = SOCK_STREAM | SOCK_CLOEXEC;
#endif
  const auto handle = static_cast<Handle>(::socket(endpoint.protocol().family(), TYPE, 0));
  if (handle == INVALID) {
    ec = lastError();
    return {};
  }
  NativeSocket socket(handle);
  if (endpoint.address().is_loopback()) {
    if (::connect(handle, endpoint.data(), static_cast<int>(endpoint.size())) != 0) {
      ec = lastError();
      return {};
    }
    ec = {};
    return socket;
  }
  // Elsewhere the network may not answer at all: connect without blocking, wait until the
  // deadline, then back to blocking calls.
  const auto setBlocking = [handle](bool blocking) {
#ifdef _WIN32
    u_long nonBlocking = blocking ? 0 : 1;
    ::ioctlsocket(handle, FIONBIO, &nonBlocking);
#else
    const int flags = ::fcntl(handle, F_GETFL);
    ::fcntl(handle, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
#endif
  };
  setBlocking(false);
  if (::connect(handle, endpoint.data(), static_cast<int>(endpoint.size())) != 0) {
#ifdef _WIN32
    const bool pending = WSAGetLastError() == WSAEWOULDBLOCK;
#else
    const bool pending = errno == EINPROGRESS;
#endif
    if (!pending) {
      ec = lastError();
      return {};
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - SocketClock::now());
    const int ms = static_cast<int>(std::clamp<long long>(left.count(), 0, 0x7fffffff));
#ifdef _WIN32
    WSAPOLLFD waiting{handle, POLLWRNORM, 0};
    const int ready = ::WSAPoll(&waiting, 1, ms);
#else
    pollfd waiting{handle, POLLOUT, 0};
    const int ready = ::poll(&waiting, 1, ms);
#endif
    if (ready <= 0) {
      ec = ready == 0 ? ErrorCode(asio::error::timed_out) : lastError();
      return {};
    }
    int error = 0;
#ifdef _WIN32
    int length = sizeof error;
#else
    socklen_t length = sizeof error;
#endif
    ::getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
    if (error != 0) {
      ec = ErrorCode(error, boost::system::system_category());
      return {};
    }
  }
  setBlocking(true);
  ec = {};
  return socket;
}

NativeSocket NativeSocket::accept(Handle listener, ErrorCode& ec) {
  const auto handle = static_cast<Handle>(::accept(listener, nullptr, nullptr));
  if (handle == INVALID) {
    ec = lastError();
    return {};
  }
  ec = {};
  return NativeSocket(handle);
}

void NativeSocket::setNoDelay() {
  const int on = 1;
  ::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void NativeSocket::setSendBuffer(int bytes) {
  ::setsockopt(handle_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

bool NativeSocket::setTimeout(int option, SocketClock::time_point deadline,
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
  const auto ms = std::max<long long>(
      1, std::chrono::duration_cast<std::chrono::milliseconds>(left).count());
#ifdef _WIN32
  const DWORD value = static_cast<DWORD>(std::min<long long>(ms, 0x7fffffff));
#else
  timeval value{};
  value.tv_sec = static_cast<time_t>(ms / 1000);
  value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
#endif
  if (::setsockopt(handle_, SOL_SOCKET, option, reinterpret_cast<const char*>(&value),
                   sizeof value) != 0) {
    ec = lastError();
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
  if (!setTimeout(SO_RCVTIMEO, deadline, receiveTimeout_, ec)) return 0;
  const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
  for (;;) {
    const auto n = ::recv(handle_, static_cast<char*>(data), chunk, 0);
    if (n > 0) {
      ec = {};
      return static_cast<std::size_t>(n);
    }
    if (n == 0) {
      ec = interrupted_ ? ErrorCode(asio::error::operation_aborted) : ErrorCode(asio::error::eof);
      return 0;
    }
#ifndef _WIN32
    if (errno == EINTR && !interrupted_) continue;
#endif
    ec = interrupted_ ? ErrorCode(asio::error::operation_aborted) : lastError();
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
        !setTimeout(SO_SNDTIMEO, deadline, sendTimeout_, ec))
      return;
    const int chunk = static_cast<int>(std::min<std::size_t>(size, 1 << 30));
    const auto n = ::send(handle_, next, chunk, SEND_FLAGS);
    if (n < 0) {
#ifndef _WIN32
      if (errno == EINTR && !interrupted_) continue;
#endif
      ec = interrupted_ ? ErrorCode(asio::error::operation_aborted) : lastError();
      return;
    }
    next += n;
    size -= static_cast<std::size_t>(n);
    sent_ += static_cast<std::size_t>(n);
  }
  ec = {};
}

bool NativeSocket::hasInput() {
  if (handle_ == INVALID) return true;
#ifdef _WIN32
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(handle_, &readable);
  timeval now{0, 0};
  return ::select(0, &readable, nullptr, nullptr, &now) != 0;  // an error counts as input
#else
  pollfd watched{handle_, POLLIN, 0};
  return ::poll(&watched, 1, 0) != 0;  // POLLIN, POLLHUP, POLLERR, or the call's failure
#endif
}

std::size_t NativeSocket::available() {
#ifdef _WIN32
  u_long bytes = 0;
  if (::ioctlsocket(handle_, FIONREAD, &bytes) != 0) return 0;
#else
  int bytes = 0;
  if (::ioctl(handle_, FIONREAD, &bytes) != 0) return 0;
#endif
  return static_cast<std::size_t>(bytes);
}

void NativeSocket::shutdownSend() {
#ifdef _WIN32
  ::shutdown(handle_, SD_SEND);
#else
  ::shutdown(handle_, SHUT_WR);
#endif
}

void NativeSocket::interrupt() {
  if (!valid()) return;
  interrupted_ = true;
  interruptHandle(handle_);
}

void NativeSocket::interruptHandle(Handle handle) {
  if (handle == INVALID) return;
#ifdef _WIN32
  ::shutdown(handle, SD_BOTH);
  ::CancelIoEx(reinterpret_cast<HANDLE>(handle), nullptr);
#else
  ::shutdown(handle, SHUT_RDWR);
#endif
}

void NativeSocket::close() {
  if (!valid()) return;
#ifdef _WIN32
  ::closesocket(handle_);
#else
  ::close(handle_);
#endif
  handle_ = INVALID;
}

}  // namespace remoting
