// The system's table of TCP connections and their owners (GetExtendedTcpTable,
// TCP_TABLE_OWNER_PID_CONNECTIONS) as the broker's plain rows (broker/tcp_owner.h).
#pragma once

#include <winsock2.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "broker/tcp_owner.h"

namespace broker {

// The rows of one family (AF_INET or AF_INET6); nullopt when the system gives no table.
std::optional<std::vector<TcpRow>> tcpConnectionRows(int family);

// The client's end of an accepted socket and the listener's, from the socket itself.
std::optional<AcceptedEnds> acceptedEnds(SOCKET socket);

}  // namespace broker
