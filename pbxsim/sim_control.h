// The simulated PBX's controls from outside the process that holds it: the other parties and
// the network, driven by tests and by the demo over a loopback TCP port.
//
// The protocol is text, one command a line (LF, optionally CR LF), one reply line each:
//
//   call-agent <caller>               rings the logged-in agent            ok <call index, 0: none>
//   call-group <group> <caller>       a call to a group                    ok <call index>
//   call-extension <ext> <caller>     a call ringing at another extension  ok <call index>
//   answer <call index>               the far end of the agent's call answers   ok | error ...
//   hangup <call index>               the other party hangs up or gives up      ok | error ...
//   drop [<session result>]           the session is lost (default 0x3000) ok | error ...
//   logged-in                         whether an agent is logged in        ok 1 | ok 0
//   fail <method> [<message>]         the component's next <method> call fails with <message>
//                                                                          ok | error ...
//
// Anything else answers "error ..." and changes nothing. A line longer than MAX_LINE_BYTES ends
// the connection after an error reply; so does a connection idle for CONNECTION_IDLE_LIMIT.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "pbxsim/pbx_simulator.h"

namespace pbxsim {

// Names the loopback port of the controls; the simulator's COM server reads it, nothing else.
inline constexpr const char* CONTROL_PORT_ENV_VAR = "PBXSIM_CONTROL_PORT";

inline constexpr std::size_t MAX_LINE_BYTES = 256;
inline constexpr std::size_t MAX_CONTROL_CONNECTIONS = 4;  // more wait in the backlog
inline constexpr std::chrono::seconds CONNECTION_IDLE_LIMIT{30};

// Performs one command line (without its line break) and returns the reply line.
std::string runControlLine(PbxSimulator& sim, std::string_view line);

class SimControlPort {
 public:
  // Listens on 127.0.0.1:port (0: a free port) and serves the controls of `sim`, which must
  // outlive this object. Raises std::runtime_error when the port cannot be bound.
  SimControlPort(PbxSimulator& sim, int port);
  ~SimControlPort();  // closes the port and its connections and waits for its thread
  SimControlPort(const SimControlPort&) = delete;
  SimControlPort& operator=(const SimControlPort&) = delete;

  int port() const;  // the port actually bound

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};

// The port named by CONTROL_PORT_ENV_VAR: nothing when it is unset or empty; raises
// std::invalid_argument for a text that is not a port number in 1..65535.
std::optional<int> controlPortFromEnvironment();

}  // namespace pbxsim
