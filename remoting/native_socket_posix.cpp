// The socket calls of remoting/native_socket.cpp on Linux (POSIX sockets).
#include <cerrno>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <boost/asio/error.hpp>

#include "remoting/native_socket_platform.h"

namespace remoting {

boost::system::error_code lastSocketError() {
  const int code = errno;
  if (code == EAGAIN || code == EWOULDBLOCK) return boost::asio::error::timed_out;  // SO_RCVTIMEO
  return boost::system::error_code(code, boost::system::system_category());
}

bool lastSocketCallSignalled() { return errno == EINTR; }

NativeSocket::Handle openSocket(int family) {
  return ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

NativeSocket::Handle acceptSocket(NativeSocket::Handle listener) {
  return ::accept(listener, nullptr, nullptr);
}

bool connectSocket(NativeSocket::Handle handle, const boost::asio::ip::tcp::endpoint& endpoint) {
  return ::connect(handle, endpoint.data(), static_cast<int>(endpoint.size())) == 0;
}

bool connectPending() { return errno == EINPROGRESS; }

void setBlocking(NativeSocket::Handle handle, bool blocking) {
  const int flags = ::fcntl(handle, F_GETFL);
  ::fcntl(handle, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

int waitConnected(NativeSocket::Handle handle, int ms) {
  pollfd waiting{handle, POLLOUT, 0};
  return ::poll(&waiting, 1, ms);
}

int connectError(NativeSocket::Handle handle) {
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  return error;
}

bool setSocketTimeout(NativeSocket::Handle handle, SocketTimeout which, long long ms) {
  timeval value{};
  value.tv_sec = static_cast<time_t>(ms / 1000);
  value.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  const int option = which == SocketTimeout::Receive ? SO_RCVTIMEO : SO_SNDTIMEO;
  return ::setsockopt(handle, SOL_SOCKET, option, reinterpret_cast<const char*>(&value),
                      sizeof value) == 0;
}

std::ptrdiff_t receiveSome(NativeSocket::Handle handle, void* data, int size) {
  return ::recv(handle, static_cast<char*>(data), size, 0);
}

std::ptrdiff_t sendSome(NativeSocket::Handle handle, const void* data, int size) {
  return ::send(handle, data, size, MSG_NOSIGNAL);  // a peer gone is an error, not a signal
}

void NativeSocket::setNoDelay() {
  const int on = 1;
  ::setsockopt(handle_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

void NativeSocket::setSendBuffer(int bytes) {
  ::setsockopt(handle_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes);
}

bool NativeSocket::hasInput() {
  if (handle_ == INVALID) return true;
  pollfd watched{handle_, POLLIN, 0};
  return ::poll(&watched, 1, 0) != 0;  // POLLIN, POLLHUP, POLLERR, or the call's failure
}

std::size_t NativeSocket::available() {
  int bytes = 0;
  if (::ioctl(handle_, FIONREAD, &bytes) != 0) return 0;
  return static_cast<std::size_t>(bytes);
}

void NativeSocket::shutdownSend() { ::shutdown(handle_, SHUT_WR); }

void NativeSocket::interruptHandle(Handle handle) {
  if (handle == INVALID) return;
  ::shutdown(handle, SHUT_RDWR);
}

void NativeSocket::close() {
  if (!valid()) return;
  ::close(handle_);
  handle_ = INVALID;
}

}  // namespace remoting
