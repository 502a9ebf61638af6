/*
 * Takes over a connection that another process accepted: it checks the size of the data, then who
 * sent it, and only then rebuilds the socket and checks its two ends. Every failed check returns a
 * 503 with its reason, and a 200 follows only after the server has adopted the socket. The order
 * matters, because no socket is made for a sender that is not the installed broker.
 */
#include "bridge/win/hand_over_receiver.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "com/multi_session.h"
#include "contract/lib_codes.h"
#include "remoting/native_socket.h"
#include "sessions/win/process_identity.h"

namespace bridge::win {

namespace {

bool isLoopback(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    return (ntohl(in.sin_addr.s_addr) >> 24) == 127;
  }
  if (address.ss_family == AF_INET6) {
    const auto& in = reinterpret_cast<const sockaddr_in6&>(address);
    return std::memcmp(&in.sin6_addr, &in6addr_loopback, sizeof in.sin6_addr) == 0;
  }
  return false;
}

int portOf(const sockaddr_storage& address) {
  if (address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6)
    return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  // No real port is negative, so an address of another family can never match the announced port.
  return -1;
}

sessions::PipeReply refused(const char* why) { return {503, why}; }

}  // namespace

sessions::PipeReply receiveHandOver(std::string_view protocolInfoBytes, DWORD clientPid,
                                    remoting::HttpServer& server) {
  if (protocolInfoBytes.size() != sizeof(WSAPROTOCOL_INFOW))
    return refused("the hand-over is not a socket's protocol information");
  const auto broker = com::installedProgramPath(com::BROKER_PATH_VALUE);
  const auto client = sessions::imagePathOfProcess(clientPid);
  if (!broker || !client || !sessions::samePath(*client, *broker))
    return refused("only the installed broker hands connections over");

  WSAPROTOCOL_INFOW info;
  // Copied into a local structure because the pipe's bytes need not be aligned for one.
  std::memcpy(&info, protocolInfoBytes.data(), sizeof info);
  const SOCKET made = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info,
                                 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
  if (made == INVALID_SOCKET) return refused("the socket cannot be made from its information");
  // From here the wrapper owns the handle, so the refusals below close it by returning.
  remoting::NativeSocket socket(static_cast<remoting::NativeSocket::Handle>(made));

  sockaddr_storage peer{};
  sockaddr_storage local{};
  int peerLength = sizeof peer;
  int localLength = sizeof local;
  if (getpeername(made, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
      getsockname(made, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
    return refused("the socket is not connected");
  if (!isLoopback(peer) || !isLoopback(local))
    return refused("the connection is not a loopback one");
  if (portOf(local) != Lib::DEFAULT_PORT)
    return refused("the connection is not on the announced port");
  if (!server.adopt(std::move(socket))) return refused("Ringdesk's server is not serving");
  return {200, ""};
}

}  // namespace bridge::win
