// The loopback server's tunables (remoting/http_server.h), in a header of their own so that the
// request gates and the server's threads, which the server includes, can take them too.
#pragma once

#include <chrono>
#include <cstddef>

namespace remoting {

inline constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;          // larger bodies get 413
inline constexpr std::size_t MAX_HEADER_BYTES = 8 * 1024;           // larger headers get 431
inline constexpr std::chrono::milliseconds REQUEST_DEADLINE{5000};  // whole request, from accept
inline constexpr std::size_t MAX_CONNECTIONS = 64;                  // served at once
inline constexpr std::size_t MAX_RESTING_THREADS = 8;               // kept between connections
inline constexpr std::chrono::milliseconds STOP_GRACE{2000};        // for replies under way at stop

struct HttpServerLimits {
  std::size_t maxBodyBytes = MAX_BODY_BYTES;
  std::size_t maxHeaderBytes = MAX_HEADER_BYTES;
  std::chrono::milliseconds requestDeadline = REQUEST_DEADLINE;
  std::size_t maxConnections = MAX_CONNECTIONS;
  std::chrono::milliseconds stopGrace = STOP_GRACE;
};
// The one place where the server's tunables can be changed (tests shorten the deadline).

}  // namespace remoting
