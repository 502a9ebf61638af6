// The simulated PBX's other parties, reached from outside Ringdesk: a client of the loopback
// control port that the simulator opens inside ringdesk.exe (one command line, one reply line;
// see pbxsim/sim_control.h). The port is named by PBXSIM_CONTROL_PORT, for the simulator and for
// its clients alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace testkit::win {

class SimControlClient {
 public:
  explicit SimControlClient(int port);
  ~SimControlClient();
  SimControlClient(const SimControlClient&) = delete;
  SimControlClient& operator=(const SimControlClient&) = delete;

  // Sends one command on a connection of its own and answers the reply line without its line
  // break; "error transport: ..." when the port cannot be reached or gives no reply in time.
  std::string send(const std::string& command);

  // "call-agent <caller>": the new call's index, nothing when the simulator refused.
  std::optional<std::int32_t> callAgent(const std::string& caller);
  std::optional<bool> loggedIn();  // "logged-in"

 private:
  int port_;
};

// The port in PBXSIM_CONTROL_PORT, or nothing when it is unset or not a port number.
std::optional<int> controlPortFromEnvironment();

}  // namespace testkit::win
