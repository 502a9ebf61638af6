#include "broker/win/tcp_table.h"

#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <array>
#include <cstring>

namespace broker {

namespace {

namespace ip = boost::asio::ip;

unsigned short portOf(DWORD networkOrder) {
  return ntohs(static_cast<u_short>(networkOrder & 0xffff));
}

ip::tcp::endpoint v4(DWORD address, DWORD port) {
  return {ip::address_v4(ntohl(address)), portOf(port)};
}

// Scope ids are left out on both sides: the broker's ends are [::1], which has none.
ip::tcp::endpoint v6(const UCHAR* address, DWORD port) {
  ip::address_v6::bytes_type bytes;
  std::memcpy(bytes.data(), address, bytes.size());
  return {ip::address_v6(bytes), portOf(port)};
}

// The table, grown as the system asks (connections come and go between the two calls).
std::optional<std::vector<char>> ownerTable(int family) {
  std::vector<char> table(16 * 1024);
  for (int attempt = 0; attempt < 8; ++attempt) {
    DWORD size = static_cast<DWORD>(table.size());
    const DWORD result =
        GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (result == NO_ERROR) return table;
    if (result != ERROR_INSUFFICIENT_BUFFER) return std::nullopt;
    table.resize(size + size / 4 + 1024);
  }
  return std::nullopt;
}

std::optional<ip::tcp::endpoint> endpointOf(const sockaddr_storage& address, int length) {
  if (address.ss_family == AF_INET && length >= static_cast<int>(sizeof(sockaddr_in))) {
    const auto& in = reinterpret_cast<const sockaddr_in&>(address);
    return ip::tcp::endpoint(ip::address_v4(ntohl(in.sin_addr.s_addr)), ntohs(in.sin_port));
  }
  if (address.ss_family == AF_INET6 && length >= static_cast<int>(sizeof(sockaddr_in6))) {
    const auto& in = reinterpret_cast<const sockaddr_in6&>(address);
    ip::address_v6::bytes_type bytes;
    std::memcpy(bytes.data(), &in.sin6_addr, bytes.size());
    return ip::tcp::endpoint(ip::address_v6(bytes), ntohs(in.sin6_port));
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<TcpRow>> tcpConnectionRows(int family) {
  const auto table = ownerTable(family);
  if (!table) return std::nullopt;
  std::vector<TcpRow> rows;
  if (family == AF_INET) {
    const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table->data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i) {
      const MIB_TCPROW_OWNER_PID& r = t->table[i];
      rows.push_back({v4(r.dwLocalAddr, r.dwLocalPort), v4(r.dwRemoteAddr, r.dwRemotePort),
                      r.dwState, r.dwOwningPid});
    }
  } else {
    const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table->data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i) {
      const MIB_TCP6ROW_OWNER_PID& r = t->table[i];
      rows.push_back({v6(r.ucLocalAddr, r.dwLocalPort), v6(r.ucRemoteAddr, r.dwRemotePort),
                      r.dwState, r.dwOwningPid});
    }
  }
  return rows;
}

std::optional<AcceptedEnds> acceptedEnds(SOCKET socket) {
  sockaddr_storage peer{};
  sockaddr_storage local{};
  int peerLength = sizeof peer;
  int localLength = sizeof local;
  if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
      getsockname(socket, reinterpret_cast<sockaddr*>(&local), &localLength) != 0)
    return std::nullopt;
  const auto peerEnd = endpointOf(peer, peerLength);
  const auto localEnd = endpointOf(local, localLength);
  if (!peerEnd || !localEnd) return std::nullopt;
  return AcceptedEnds{*peerEnd, *localEnd};
}

}  // namespace broker
