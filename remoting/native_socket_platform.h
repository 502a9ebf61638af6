// The system's socket calls under remoting/native_socket.cpp, one file for each system:
// native_socket_win.cpp (Winsock) and native_socket_posix.cpp, of which the build takes one. Each
// also holds the members of NativeSocket that are nothing but a system call. For the socket's own
// files only.
#pragma once

#include <cstddef>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

#include "remoting/native_socket.h"

namespace remoting {

// The failure of the socket call just made: timed_out for a time-out, operation_aborted for a
// call that another thread ended (Windows reports it so), else the system's own error.
boost::system::error_code lastSocketError();
// Whether the call just made failed only because a signal came (natively EINTR; never on Windows).
bool lastSocketCallSignalled();

// A TCP socket of `family`, not inherited by programs this one starts; INVALID on failure.
NativeSocket::Handle openSocket(int family);
NativeSocket::Handle acceptSocket(NativeSocket::Handle listener);  // INVALID on failure
// Whether the connect succeeded; on a socket that does not block, false with connectPending().
bool connectSocket(NativeSocket::Handle handle, const boost::asio::ip::tcp::endpoint& endpoint);
bool connectPending();  // the failed connect just made goes on in the background
void setBlocking(NativeSocket::Handle handle, bool blocking);
// Waits at most `ms` for a connect in the background to end: above 0 when it has, 0 when the
// time ran out, below 0 when the wait failed.
int waitConnected(NativeSocket::Handle handle, int ms);
int connectError(NativeSocket::Handle handle);  // how a connect in the background ended: 0 done

bool setSocketTimeout(NativeSocket::Handle handle, SocketTimeout which, long long ms);

// Bytes received, 0 when the peer has finished sending, below 0 on failure.
std::ptrdiff_t receiveSome(NativeSocket::Handle handle, void* data, int size);
// Bytes sent, below 0 on failure; a peer gone is an error, never a signal.
std::ptrdiff_t sendSome(NativeSocket::Handle handle, const void* data, int size);

}  // namespace remoting
