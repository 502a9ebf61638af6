// The socket calls of remoting/native_socket.cpp on Windows (Winsock).
#include <algorithm>

#include <winsock2.h>
#include <windows.h>

#include <boost/asio/error.hpp>

#include "remoting/native_socket_platform.h"

namespace remoting {

boost::system::error_code lastSocketError() {
  const int code = WSAGetLastError();
  if (code == WSAETIMEDOUT) return boost::asio::error::timed_out;
  if (code == WSA_OPERATION_ABORTED || code == WSAEINTR || code == WSAESHUTDOWN)
    return boost::asio::error::operation_aborted;
  return boost::system::error_code(code, boost::system::system_category());
}

bool lastSocketCallSignalled() { return false; }

NativeSocket::Handle openSocket(int family) {
  return static_cast<NativeSocket::Handle>(::socket(family, SOCK_STREAM, 0));
}

NativeSocket::Handle acceptSocket(NativeSocket::Handle listener) {
  return static_cast<NativeSocket::Handle>(::accept(listener, nullptr, nullptr));
}

bool connectSocket(NativeSocket::Handle handle, const boost::asio::ip::tcp::endpoint& endpoint) {
  return ::connect(handle, endpoint.data(), static_cast<int>(endpoint.size())) == 0;
}

bool connectPending() { return WSAGetLastError() == WSAEWOULDBLOCK; }

void setBlocking(NativeSocket::Handle handle, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  ::ioctlsocket(handle, FIONBIO, &nonBlocking);
}

int waitConnected(NativeSocket::Handle handle, int ms) {
  WSAPOLLFD waiting{handle, POLLWRNORM, 0};
  return ::WSAPoll(&waiting, 1, ms);
}

int connectError(NativeSocket::Handle handle) {
  int error = 0;
  int length = sizeof error;
  ::getsockopt(handle, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length);
  return error;
}

bool setSocketTimeout(NativeSocket::Handle handle, SocketTimeout which, long long ms) {
  const DWORD value = static_cast<DWORD>(std::min<long long>(ms, 0x7fffffff));
  const int option = which == SocketTimeout::Receive ? SO_RCVTIMEO : SO_SNDTIMEO;
  return ::setsockopt(handle, SOL_SOCKET, option, reinterpret_cast<const char*>(&value),
                      sizeof value) == 0;
}

std::ptrdiff_t receiveSome(NativeSocket::Handle handle, void* data, int size) {
  return ::recv(handle, static_cast<char*>(data), size, 0);
}

std::ptrdiff_t sendSome(NativeSocket::Handle handle, const void* data, int size) {
  return ::send(handle, static_cast<const char*>(data), size, 0);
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
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(handle_, &readable);
  timeval now{0, 0};
  return ::select(0, &readable, nullptr, nullptr, &now) != 0;  // an error counts as input
}

std::size_t NativeSocket::available() {
  u_long bytes = 0;
  if (::ioctlsocket(handle_, FIONREAD, &bytes) != 0) return 0;
  return static_cast<std::size_t>(bytes);
}

void NativeSocket::shutdownSend() { ::shutdown(handle_, SD_SEND); }

// A shutdown wakes no call already waiting on Windows: its pending operations are cancelled too.
void NativeSocket::interruptHandle(Handle handle) {
  if (handle == INVALID) return;
  ::shutdown(handle, SD_BOTH);
  ::CancelIoEx(reinterpret_cast<HANDLE>(handle), nullptr);
}

void NativeSocket::close() {
  if (!valid()) return;
  ::closesocket(handle_);
  handle_ = INVALID;
}

}  // namespace remoting
