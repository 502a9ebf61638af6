// A whole agent session against the simulated PBX behind TfrmMain and TPBX: log on, dial, the
// events in order, a break, back to work, a group call, after-call work, log out. It runs once
// with the service object called directly and once through TPBX_Proxy over loopback HTTP.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "pbxsim/pbx_simulator.h"
#include "remoting/http_client.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"

namespace bridge {
namespace {

using std::chrono::milliseconds;

enum class Road { Direct, LoopbackHttp };
void PrintTo(Road road, std::ostream* os) {
  *os << (road == Road::Direct ? "Direct" : "LoopbackHttp");
}

pbxsim::SimSettings settings() {
  pbxsim::SimSettings s;
  s.servers = {"pbx.test"};
  s.accounts = {{"1001", "pw-1001", {"301"}}};
  s.timing = {milliseconds(0), milliseconds(0), milliseconds(0)};
  return s;
}

// The loopback server that Ringdesk runs, serving the bridge.
struct Server {
  explicit Server(TfrmMain& frm) {
    Lib::registerLibServer(registry, [&frm] { return std::make_unique<TPBX>(frm); });
    server.start();
    channel.setTargetUrl("http://127.0.0.1:" + std::to_string(server.boundPort()) + "/bin");
  }
  remoting::Registry registry;
  remoting::MessageDispatcher dispatcher{registry};
  remoting::HttpServer server{std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher};
  remoting::HttpClientChannel channel;
  remoting::BinMessage message;
  Lib::TPBX_Proxy proxy{message, channel};
};

class AgentSessionTest : public ::testing::TestWithParam<Road> {
 protected:
  void SetUp() override {
    if (GetParam() == Road::LoopbackHttp) {
      server = std::make_unique<Server>(frm);
      client = &server->proxy;
    } else {
      direct = std::make_unique<TPBX>(frm);
      client = direct.get();
    }
  }

  // What the PBX reports is all in the queue once the simulator is idle; then one poll.
  std::vector<Lib::TItem> poll() {
    sim.waitIdle();
    std::vector<Lib::TItem> out;
    auto items = client->Events();
    for (const auto& item : *items) out.push_back(*item);
    return out;
  }
  static std::vector<int> kinds(const std::vector<Lib::TItem>& items) {
    std::vector<int> out;
    for (const auto& item : items) out.push_back(item.ID());
    return out;
  }

  pbxsim::PbxSimulator sim{settings()};
  TfrmMain frm{sim};
  std::unique_ptr<Server> server;
  std::unique_ptr<TPBX> direct;
  Lib::IPBX* client = nullptr;
};

TEST_P(AgentSessionTest, LogOnDialBreakBackToWorkLogOut) {
  frm.setIsLog(true);
  client->SetGroup("301");
  client->Login("pbx.test", "1001", "pw-1001");
  // the login result first; the bridge's own "*73" shows only as its end
  auto items = poll();
  ASSERT_EQ(kinds(items), (std::vector<int>{8, 3}));
  EXPECT_EQ(items[0].value(), 0x3004);
  EXPECT_EQ(items[1].callee(), "*73");
  EXPECT_TRUE(client->IsConnected());

  client->Dial("2000");
  items = poll();
  ASSERT_EQ(kinds(items), (std::vector<int>{2, 6, 1}));
  const int call = items[0].call_idx();
  for (const auto& item : items) {
    EXPECT_EQ(item.call_idx(), call);
    EXPECT_EQ(item.caller(), "1001");
    EXPECT_EQ(item.callee(), "2000");
  }
  EXPECT_EQ(items[0].status(), 0);
  EXPECT_FALSE(items[2].answer_time().empty());

  client->Hold();
  client->Hangup();
  items = poll();
  ASSERT_EQ(kinds(items), (std::vector<int>{7, 7, 3, 5}));
  EXPECT_EQ(items[0].method(), "Hold");
  EXPECT_EQ(items[0].param(), std::to_string(call));
  EXPECT_EQ(items[1].value(), 0x2000);
  EXPECT_EQ(items[2].status(), 12);
  EXPECT_FALSE(items[3].file_path().empty());
  EXPECT_EQ(client->Events()->Count(), 0);  // handed over once

  // a break: "*72301" stays out of the queue, and calls to the group no longer ring
  client->DoRest();
  EXPECT_EQ(client->GetStatus(), "REST");
  sim.waitIdle();
  EXPECT_FALSE(sim.isActiveIn("301"));
  sim.callGroup("301", "5550");
  EXPECT_EQ(kinds(poll()), std::vector<int>{});

  // back to work
  client->DoAct();
  EXPECT_EQ(kinds(poll()), std::vector<int>{3});
  EXPECT_TRUE(sim.isActiveIn("301"));
  EXPECT_EQ(client->GetStatus(), "REST");
  sim.callGroup("301", "5551");
  items = poll();
  ASSERT_EQ(kinds(items), (std::vector<int>{4, 6}));
  EXPECT_EQ(items[1].service(), "301");
  const int incoming = items[0].call_idx();
  client->Answer();
  sim.waitIdle();
  sim.farEndHangup(incoming);
  items = poll();
  ASSERT_EQ(kinds(items), (std::vector<int>{7, 1, 3, 5}));
  EXPECT_EQ(items[1].call_idx(), incoming);
  EXPECT_EQ(items[2].call_idx(), incoming);

  // after-call work and its end
  client->DoNotAct("INBOUND");
  client->DoDone();
  EXPECT_EQ(kinds(poll()), std::vector<int>{3});
  EXPECT_EQ(client->GetStatus(), "INBOUND");

  client->Logout();
  items = poll();
  ASSERT_EQ(kinds(items), std::vector<int>{8});
  EXPECT_EQ(items[0].value(), 0x3005);
  EXPECT_TRUE(client->IsConnected());

  // the password never reached the log
  for (const auto& line : frm.Log().lines()) EXPECT_EQ(line.find("pw-1001"), std::string::npos);
}

TEST_P(AgentSessionTest, ALoginDropsWhatTheSessionBeforeLeftQueuedAndAWrongPasswordComesAlone) {
  sim.callAgent("5550");  // nobody is logged in: no call
  client->Login("pbx.test", "1001", "pw-1001");
  sim.waitIdle();
  sim.callAgent("5550");
  sim.waitIdle();
  ASSERT_EQ(frm.itemCount(), 4);  // the login result, the end of "*73", the incoming call
  // nobody fetched them; the next login begins a new session without them
  client->Login("pbx.test", "1001", "wrong");
  const auto items = poll();
  ASSERT_EQ(kinds(items), std::vector<int>{8});
  EXPECT_EQ(items[0].value(), 0x3003);
  EXPECT_FALSE(client->Events()->Count());
}

INSTANTIATE_TEST_SUITE_P(Roads, AgentSessionTest,
                         ::testing::Values(Road::Direct, Road::LoopbackHttp), [](const auto& info) {
                           return info.param == Road::Direct ? "Direct" : "LoopbackHttp";
                         });

}  // namespace
}  // namespace bridge
