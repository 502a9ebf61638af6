// The broker: owns the browser road's port on both loopbacks and hands each connection to the
// Ringdesk of its client's session, over that session's pipe.
//
// For each accepted connection (in this order, on a thread of its own, at most MAX_HANDLING at
// once: past that the listeners wait and the backlog holds the rest):
//   the client's own row of the system's TCP table names its process (broker/tcp_owner.h); that
//   process is held open from here on, so its PID cannot pass to another; a process created
//   after the accept holds a reused PID and is refused; its session (sessionOfProcess); that
//   session's pipe, whose server must be the installed Ringdesk (RingdeskPath, read for each
//   connection); the socket duplicated for that server (WSADuplicateSocketW) and handed over.
// Once Ringdesk has taken it the broker closes its copy. Anything else gets the broker's own 503
// (broker/hand_over_decision.h) and the connection is closed: the broker never reads a request,
// nor serves one, so nothing is performed.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "broker/hand_over_decision.h"
#include "remoting/native_socket.h"

namespace broker {

inline constexpr unsigned short BROKER_PORT = 8043;  // the port Ringdesk announces to pages
inline constexpr std::size_t MAX_HANDLING = 32;      // connections being handed at once
inline constexpr std::chrono::milliseconds HAND_OVER_DEADLINE{5000};  // pipe open and exchange

class BrokerStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A listener could not be made: the port is held by another program, or the system refused.

// What became of one connection, for the log.
struct HandOverOutcome {
  bool handedOver = false;
  std::optional<Refusal> refusal;
  std::uint32_t ownerPid = 0;  // 0 when none was found
  std::optional<std::uint32_t> session;
  std::string detail;  // the pipe's or the system's text, if any
};

class BrokerServer {
 public:
  using Log = std::function<void(const std::string& line)>;
  explicit BrokerServer(Log log = {});
  ~BrokerServer();  // stops
  BrokerServer(const BrokerServer&) = delete;
  BrokerServer& operator=(const BrokerServer&) = delete;

  // Binds 127.0.0.1 and [::1] at BROKER_PORT exclusively (SO_EXCLUSIVEADDRUSE) and serves.
  // [::1] is left out only where the system has no IPv6 loopback. Raises BrokerStartError.
  void start();
  // Closes the listeners and waits for the connections being handed. Does nothing while stopped.
  void stop();

 private:
  Log log_;
  std::vector<SOCKET> listeners_;
  std::vector<std::thread> acceptors_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t handling_ = 0;  // under mutex_
  bool stopping_ = false;     // under mutex_

  void acceptLoop(SOCKET listener);
  void handle(remoting::NativeSocket socket, std::uint64_t acceptedAt);
};

// One connection's hand-over, the accept time taken as accept returned; closes the socket.
HandOverOutcome handOverConnection(remoting::NativeSocket socket, std::uint64_t acceptedAt);

}  // namespace broker
