// Which process holds the client's end of a connection the broker accepted, from the system's
// table of TCP connections and their owners (on Windows GetExtendedTcpTable with
// TCP_TABLE_OWNER_PID_CONNECTIONS, one table for IPv4 and one for IPv6), here as plain rows.
//
// A loopback connection has two rows: the server's (local end the listener's address and port,
// remote end the client's) and the client's own (local end the client's address and port, remote
// end the listener's). Only the client's own row names the process that connected; the
// listener's row (remote end unspecified) and the server's row name the broker, or no one.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

namespace broker {

inline constexpr std::uint32_t TCP_STATE_LISTEN = 2;      // MIB_TCP_STATE_LISTEN
inline constexpr std::uint32_t TCP_STATE_TIME_WAIT = 11;  // MIB_TCP_STATE_TIME_WAIT

struct TcpRow {
  boost::asio::ip::tcp::endpoint local;
  boost::asio::ip::tcp::endpoint remote;
  std::uint32_t state = 0;  // MIB_TCP_STATE
  std::uint32_t ownerPid = 0;
};

// The accepted connection as the broker sees it: `peer` is the client's end (the accepted
// socket's remote end), `listener` the broker's (its local end).
struct AcceptedEnds {
  boost::asio::ip::tcp::endpoint peer;
  boost::asio::ip::tcp::endpoint listener;
};

// The PID that owns the client's end, or nullopt when no single process can be named: no row
// for it (the client is gone, or is a process the table does not name: PID 0), rows naming
// different processes, or the broker itself (`brokerPid`: a connection it made is no page's).
// Rows of another family never match (an IPv4 peer is never an IPv6 row).
std::optional<std::uint32_t> clientOwner(const std::vector<TcpRow>& rows, const AcceptedEnds& ends,
                                         std::uint32_t brokerPid);

}  // namespace broker
