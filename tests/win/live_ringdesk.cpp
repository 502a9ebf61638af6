#include "live_ringdesk.h"

#include <winsock2.h>

#include <chrono>
#include <memory>

#include "bridge/PBX_Impl.h"
#include "contract/Lib_Invk.h"

namespace phonelet_test {

namespace {

pbxsim::SimSettings simSettings() {
  pbxsim::SimSettings settings;
  settings.servers = {SIM_SERVER};
  settings.accounts = {{SIM_USER, SIM_PASSWORD, {"301"}}};
  settings.timing = {std::chrono::milliseconds(0), std::chrono::milliseconds(0),
                     std::chrono::milliseconds(0)};
  return settings;
}

}  // namespace

RecordingRingdesk::RecordingRingdesk()
    : server_(std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher_) {
  // One service object per call, as the framework makes them, all writing to the one log.
  Lib::registerLibServer(registry_,
                         [this] { return std::make_unique<testkit::RecordingPbx>(log_); });
  server_.setPort(0);
  server_.start();
}

std::vector<ReceivedCall> RecordingRingdesk::calls() const { return log_->calls(); }

void RecordingRingdesk::clear() { log_->clear(); }

LiveRingdesk::LiveRingdesk()
    : sim_(simSettings()), server_(std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher_) {
  Lib::registerLibServer(registry_, [this] { return std::make_unique<bridge::TPBX>(frm_); });
  frm_.setIsLog(true);
  server_.setPort(0);
  server_.start();
}

int closedPort() {
  WSADATA data;
  WSAStartup(MAKEWORD(2, 2), &data);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  int port = 1;
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    int length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  closesocket(s);
  return port;
}

}  // namespace phonelet_test
