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

// Writes each call into the log; one object per call, as the framework makes them.
class RecordingPBX final : public Lib::IPBX {
 public:
  explicit RecordingPBX(RecordingRingdesk::Log& log) : log_(log) {}
  Lib::Integer Sum(Lib::Integer A, Lib::Integer B) override { add("Sum"); return A + B; }
  Lib::DateTime GetServerTime() override { add("GetServerTime"); return 0; }
  void Connect() override { add("Connect"); }
  void SetAppServer(const std::string& Value) override { add("SetAppServer", {Value}); }
  bool IsConnected() override { add("IsConnected"); return false; }
  void AutoCallAfter(bool) override { add("AutoCallAfter"); }
  void AutoCallBack(const std::string& value) override { add("AutoCallBack", {value}); }
  void SetGroup(const std::string& Value) override { add("SetGroup", {Value}); }
  std::string GetStatus() override { add("GetStatus"); return {}; }
  std::unique_ptr<Lib::TUsers> UserON() override {
    add("UserON");
    return std::make_unique<Lib::TUsers>();
  }
  void Answer() override { add("Answer"); }
  void Hangup() override { add("Hangup"); }
  void Dial(const std::string& Value) override { add("Dial", {Value}); }
  void Pickup(const std::string& Extension) override { add("Pickup", {Extension}); }
  void Hold() override { add("Hold"); }
  void Login(const std::string& server_addr, const std::string& username,
             const std::string& passwd) override {
    add("Login", {server_addr, username, passwd});
  }
  void Logout() override { add("Logout"); }
  void Transfer(const std::string& Value) override { add("Transfer", {Value}); }
  std::unique_ptr<Lib::TItems> Events() override {
    add("Events");
    return std::make_unique<Lib::TItems>();
  }
  void Noti(const std::string& CallID, const std::string& Msg) override {
    add("Noti", {CallID, Msg});
  }
  void DoDone() override { add("DoDone"); }
  void DoObAfter() override { add("DoObAfter"); }
  void DoRest() override { add("DoRest"); }
  void DoEdu() override { add("DoEdu"); }
  void DoMeal() override { add("DoMeal"); }
  void DoMeet() override { add("DoMeet"); }
  void DoEtc() override { add("DoEtc"); }
  void DoAct() override { add("DoAct"); }
  void DoNotAct(const std::string& value) override { add("DoNotAct", {value}); }
  void IsEvent(bool) override { add("IsEvent"); }

 private:
  void add(std::string operation, std::vector<std::string> args = {}) {
    log_.add(ReceivedCall{std::move(operation), std::move(args)});
  }
  RecordingRingdesk::Log& log_;
};

}  // namespace

void RecordingRingdesk::Log::add(ReceivedCall call) {
  std::lock_guard lock(mutex);
  calls.push_back(std::move(call));
}

RecordingRingdesk::RecordingRingdesk()
    : server_(std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher_) {
  Lib::registerLibServer(registry_, [this] { return std::make_unique<RecordingPBX>(log_); });
  server_.setPort(0);
  server_.start();
}

std::vector<ReceivedCall> RecordingRingdesk::calls() const {
  std::lock_guard lock(log_.mutex);
  return log_.calls;
}

void RecordingRingdesk::clear() {
  std::lock_guard lock(log_.mutex);
  log_.calls.clear();
}

LiveRingdesk::LiveRingdesk()
    : sim_(simSettings()),
      server_(std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher_) {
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
