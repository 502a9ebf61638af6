// The simulated PBX: sessions, the agent's calls and their number rules, incoming and group
// calls, feature codes, failed requests, recordings, timing, and the thread events arrive on.
#include "pbxsim/pbx_simulator.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "recording_sink.h"

namespace pbxsim {
namespace {

using testing::RecordingSink;
using Events = std::vector<std::string>;
using std::chrono::milliseconds;

SimSettings testSettings(SimTiming timing = {milliseconds(0), milliseconds(0), milliseconds(0)}) {
  SimSettings s;
  s.servers = {"pbx.test", "10.0.0.5"};
  s.accounts = {{"1001", "pw-1001", {"301", "302"}}, {"1002", "pw-1002", {}}};
  s.timing = timing;
  s.recordFolder = "D:\\rec";
  return s;
}

class SimTest : public ::testing::Test {
 protected:
  explicit SimTest(SimSettings settings = testSettings(),
                   SimScheduler::Clock clock = SimScheduler::Clock::Real)
      : sim(std::move(settings), clock) {}
  void SetUp() override { sim.setEventSink(&sink); }

  Events take() {
    sim.waitIdle();
    return sink.take();
  }
  void login() {
    sim.OpenSession("pbx.test", "1001", "pw-1001");
    ASSERT_EQ(take(), Events{"Session(12292)"});
  }

  RecordingSink sink;
  PbxSimulator sim;  // after the sink: it goes first
};

struct SessionCase {
  const char* name;
  std::string server, user, password;
  int result;
};

TEST_F(SimTest, OpenSessionChecksServerAndAccount) {
  const std::vector<SessionCase> cases = {
      {"right account", "pbx.test", "1001", "pw-1001", 0x3004},
      {"another server that is known", "10.0.0.5", "1002", "pw-1002", 0x3004},
      {"wrong password", "pbx.test", "1001", "pw-1002", 0x3003},
      {"empty password", "pbx.test", "1001", "", 0x3003},
      {"unknown user", "pbx.test", "9999", "pw-1001", 0x3003},
      {"password differs in case", "pbx.test", "1001", "PW-1001", 0x3003},
      {"empty server", "", "1001", "pw-1001", 0x3000},
      {"unknown server", "pbx.other", "1001", "pw-1001", 0x3000},
  };
  for (const SessionCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim.OpenSession(c.server, c.user, c.password);
    EXPECT_EQ(take(), Events{"Session(" + std::to_string(c.result) + ")"});
    EXPECT_EQ(sim.loggedIn(), c.result == 0x3004);
  }
}

TEST_F(SimTest, CloseSessionReportsLogoutEvenWhenNotLoggedIn) {
  sim.CloseSession();
  EXPECT_EQ(take(), Events{"Session(12293)"});
  login();
  sim.CloseSession();
  EXPECT_EQ(take(), Events{"Session(12293)"});
  EXPECT_FALSE(sim.loggedIn());
}

TEST_F(SimTest, EventsArriveOnTheSimulatorsThreadNotTheCallers) {
  login();
  sim.Dial("2000");
  sim.Answer(99);
  take();
  const auto threads = sink.threads();
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

struct NumberCase {
  const char* name;
  std::string number;
  Events events;  // after Dial, with zero delays
};

TEST_F(SimTest, DialledNumberDecidesWhatTheFarEndDoes) {
  login();
  const std::vector<NumberCase> cases = {
      {"answers",
       "2000",
       {"Dialing(1,1001->2000,status=0)", "Ringing(1,1001->2000,service=)", "Answer(1)"}},
      {"busy",
       "2001",
       {"Dialing(2,1001->2001,status=0)", "Disconnect(2,status=6,duration=0,calleeOnly=0)"}},
      {"no answer",
       "2002",
       {"Dialing(3,1001->2002,status=0)", "Ringing(3,1001->2002,service=)",
        "Disconnect(3,status=9,duration=0,calleeOnly=0)"}},
      {"not registered",
       "2003",
       {"Dialing(4,1001->2003,status=0)", "Disconnect(4,status=10,duration=0,calleeOnly=0)"}},
      {"rejects",
       "2004",
       {"Dialing(5,1001->2004,status=0)", "Disconnect(5,status=11,duration=0,calleeOnly=0)"}},
      {"rings until told",
       "2005",
       {"Dialing(6,1001->2005,status=0)", "Ringing(6,1001->2005,service=)"}},
      {"not a number",
       "20a0",
       {"Dialing(7,1001->20a0,status=0)", "Disconnect(7,status=7,duration=0,calleeOnly=0)"}},
      {"empty",
       "",
       {"Dialing(8,1001->,status=0)", "Disconnect(8,status=7,duration=0,calleeOnly=0)"}},
      {"unknown feature code",
       "*99",
       {"Dialing(9,1001->*99,status=0)", "Disconnect(9,status=7,duration=0,calleeOnly=0)"}},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.name);
    sim.Dial(c.number);
    EXPECT_EQ(take(), c.events);
  }
}

TEST_F(SimTest, DialReturnsRisingCallIndexes) {
  login();
  const std::int32_t first = sim.Dial("2000");
  const std::int32_t second = sim.Dial("2005");
  const std::int32_t incoming = sim.callAgent("5550");
  EXPECT_GT(first, 0);
  EXPECT_EQ(second, first + 1);
  EXPECT_EQ(incoming, second + 1);
}

TEST_F(SimTest, AgentHangsUpAnAnsweredCallAndItIsRecorded) {
  login();
  sim.Dial("2000");
  take();
  sim.Hangup(1);
  EXPECT_EQ(take(),
            (Events{"Request(8192,Hangup,1)", "Disconnect(1,status=12,duration=0,calleeOnly=0)",
                    "Recorded(1,duration=0,record=0)"}));
  ASSERT_EQ(sink.paths().size(), 1u);
  EXPECT_TRUE(std::regex_match(sink.paths()[0], std::regex(R"(D:\\rec\\\d{8}-\d{6}_1\.wav)")))
      << sink.paths()[0];
}

TEST_F(SimTest, FarEndHangsUpOrAnswers) {
  login();
  sim.Dial("2005");
  take();
  EXPECT_TRUE(sim.farEndAnswer(1));
  EXPECT_FALSE(sim.farEndAnswer(1));  // already talking
  EXPECT_TRUE(sim.farEndHangup(1));
  EXPECT_EQ(take(), (Events{"Answer(1)", "Disconnect(1,status=12,duration=0,calleeOnly=1)",
                            "Recorded(1,duration=0,record=0)"}));
  EXPECT_FALSE(sim.farEndHangup(1));  // gone

  sim.Dial("2005");
  take();
  sim.farEndHangup(2);  // turned away while ringing
  EXPECT_EQ(take(), Events{"Disconnect(2,status=11,duration=0,calleeOnly=1)"});
}

TEST_F(SimTest, IncomingCallIsAnsweredHeldAndTransferred) {
  login();
  const std::int32_t idx = sim.callAgent("5550");
  EXPECT_EQ(take(), (Events{"Incoming(1,5550->1001,status=1)", "Ringing(1,5550->1001,service=)"}));
  sim.Hold(idx);  // not in talk yet
  sim.Answer(idx);
  sim.Hold(idx);
  sim.Hold(idx);
  sim.Transfer(idx, "1002");
  EXPECT_EQ(take(),
            (Events{"Request(8196,Hold,1)", "Request(8192,Answer,1)", "Answer(1)",
                    "Request(8192,Hold,1)", "Request(8192,Hold,1)", "Request(8192,Transfer,1002)",
                    "Disconnect(1,status=3,duration=0,calleeOnly=0)",
                    "Recorded(1,duration=0,record=0)"}));
}

TEST_F(SimTest, RingingIncomingCallEndsByEitherSide) {
  login();
  sim.callAgent("5550");
  sim.callAgent("5551");
  take();
  sim.Hangup(1);        // the agent turns it away
  sim.farEndHangup(2);  // the caller gives up
  EXPECT_EQ(take(),
            (Events{"Request(8192,Hangup,1)", "Disconnect(1,status=11,duration=0,calleeOnly=1)",
                    "Disconnect(2,status=8,duration=0,calleeOnly=0)"}));
}

struct FailedRequestCase {
  const char* name;
  std::function<void(PbxSimulator&)> run;
  std::string event;
};

TEST_F(SimTest, RequestsOnUnknownOrUnfitCallsFail) {
  login();
  sim.Dial("2005");  // call 1: ringing at the far end
  take();
  const std::vector<FailedRequestCase> cases = {
      {"Answer unknown", [](PbxSimulator& s) { s.Answer(99); }, "Request(8196,Answer,99)"},
      {"Answer 0", [](PbxSimulator& s) { s.Answer(0); }, "Request(8196,Answer,0)"},
      {"Hangup unknown", [](PbxSimulator& s) { s.Hangup(99); }, "Request(8196,Hangup,99)"},
      {"Hold unknown", [](PbxSimulator& s) { s.Hold(99); }, "Request(8196,Hold,99)"},
      {"Transfer unknown", [](PbxSimulator& s) { s.Transfer(99, "1002"); },
       "Request(8196,Transfer,1002)"},
      {"Answer the agent's own outgoing call", [](PbxSimulator& s) { s.Answer(1); },
       "Request(8196,Answer,1)"},
      {"Hold a call not in talk", [](PbxSimulator& s) { s.Hold(1); }, "Request(8196,Hold,1)"},
      {"Transfer a call not in talk", [](PbxSimulator& s) { s.Transfer(1, "1002"); },
       "Request(8196,Transfer,1002)"},
      {"Pickup with nothing ringing there", [](PbxSimulator& s) { s.Pickup("1099"); },
       "Request(8196,Pickup,1099)"},
  };
  for (const FailedRequestCase& c : cases) {
    SCOPED_TRACE(c.name);
    c.run(sim);
    EXPECT_EQ(take(), Events{c.event});
  }
}

TEST_F(SimTest, WithoutASessionRequestsFailAndNobodyRings) {
  EXPECT_EQ(sim.Dial("2000"), 0);
  EXPECT_EQ(sim.Pickup("1002"), 0);
  sim.AutoCallback("2000");
  EXPECT_EQ(sim.callAgent("5550"), 0);
  EXPECT_EQ(take(), (Events{"Request(8196,Dial,2000)", "Request(8196,Pickup,1002)",
                            "Request(8196,AutoCallback,2000)"}));
  login();
  sim.AutoCallback("2000");
  EXPECT_EQ(take(), Events{"Request(8192,AutoCallback,2000)"});
}

TEST_F(SimTest, FeatureCodesSetTheAgentsActivityAndAreReportedAsCalls) {
  login();
  EXPECT_TRUE(sim.isActiveIn("301"));
  sim.Dial("*72301");
  EXPECT_EQ(take(), (Events{"Dialing(1,1001->*72301,status=0)",
                            "Disconnect(1,status=12,duration=0,calleeOnly=0)"}));
  EXPECT_FALSE(sim.isActiveIn("301"));
  EXPECT_TRUE(sim.isActiveIn("302"));

  const std::int32_t waiting = sim.callGroup("301", "5550");
  EXPECT_GT(waiting, 0);
  EXPECT_EQ(take(), Events{});  // not active: the agent's phone stays quiet

  sim.Dial("*73");
  EXPECT_EQ(take(), (Events{"Dialing(3,1001->*73,status=0)",
                            "Disconnect(3,status=12,duration=0,calleeOnly=0)"}));
  EXPECT_TRUE(sim.isActiveIn("301"));
  sim.callGroup("301", "5551");
  EXPECT_EQ(take(), (Events{"Incoming(4,5551->301,status=1)", "Ringing(4,5551->301,service=301)"}));
}

TEST_F(SimTest, GroupCallRingsOnlyMembers) {
  login();
  sim.callGroup("999", "5550");
  EXPECT_EQ(take(), Events{});
  EXPECT_FALSE(sim.isActiveIn("999"));
  sim.callGroup("302", "5550");
  EXPECT_EQ(take().size(), 2u);
}

TEST_F(SimTest, PickupTakesACallRingingElsewhere) {
  login();
  const std::int32_t idx = sim.callExtension("1002", "5550");
  EXPECT_EQ(take(), Events{});
  EXPECT_EQ(sim.Pickup("1002"), idx);
  EXPECT_EQ(take(), (Events{"Request(8192,Pickup,1002)", "Answer(1)"}));
  EXPECT_EQ(sim.Pickup("1002"), 0);  // nothing more ringing there
  take();
  sim.Hangup(idx);
  EXPECT_EQ(take(),
            (Events{"Request(8192,Hangup,1)", "Disconnect(1,status=12,duration=0,calleeOnly=1)",
                    "Recorded(1,duration=0,record=0)"}));
}

TEST_F(SimTest, DroppedSessionLogsTheAgentOutAndForgetsTheCalls) {
  EXPECT_FALSE(sim.dropSession());
  login();
  sim.Dial("2005");
  take();
  EXPECT_TRUE(sim.dropSession());
  EXPECT_EQ(take(), Events{"Session(12288)"});
  EXPECT_FALSE(sim.loggedIn());
  EXPECT_FALSE(sim.farEndHangup(1));
  login();
  sim.Hangup(1);
  EXPECT_EQ(take(), Events{"Request(8196,Hangup,1)"});
}

TEST_F(SimTest, DetachedSinkHearsNothing) {
  sim.setEventSink(nullptr);
  sim.OpenSession("pbx.test", "1001", "pw-1001");
  EXPECT_EQ(take(), Events{});
  EXPECT_TRUE(sim.loggedIn());
}

// With the manual clock the far end keeps its time exactly.
class SimTimingTest : public SimTest {
 protected:
  SimTimingTest()
      : SimTest(testSettings({milliseconds(1000), milliseconds(2000), milliseconds(10000)}),
                SimScheduler::Clock::Manual) {}
};

TEST_F(SimTimingTest, FarEndRingsAndAnswersAfterItsDelays) {
  login();
  sim.Dial("2000");
  EXPECT_EQ(take(), Events{"Dialing(1,1001->2000,status=0)"});
  sim.advance(milliseconds(999));
  EXPECT_EQ(take(), Events{});
  sim.advance(milliseconds(1));
  EXPECT_EQ(take(), Events{"Ringing(1,1001->2000,service=)"});
  sim.advance(milliseconds(2000));
  EXPECT_EQ(take(), Events{"Answer(1)"});
  sim.advance(milliseconds(65'400));
  sim.Hangup(1);
  EXPECT_EQ(take(),
            (Events{"Request(8192,Hangup,1)", "Disconnect(1,status=12,duration=65,calleeOnly=0)",
                    "Recorded(1,duration=65,record=65)"}));
  // start, answer, end and recording times are the PBX's local time, in order
  const auto times = sink.times();
  ASSERT_EQ(times.size(), 4u);
  for (const auto& t : times) {
    EXPECT_TRUE(std::regex_match(t, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)"))) << t;
  }
  EXPECT_LE(times[0], times[1]);
  EXPECT_LT(times[1], times[2]);
}

TEST_F(SimTimingTest, AgentGivesUpBeforeTheAnswer) {
  login();
  sim.Dial("2000");
  sim.advance(milliseconds(1000));
  take();
  sim.Hangup(1);
  sim.advance(milliseconds(5000));  // the answer that was due no longer comes
  EXPECT_EQ(take(),
            (Events{"Request(8192,Hangup,1)", "Disconnect(1,status=8,duration=0,calleeOnly=0)"}));
}

TEST_F(SimTimingTest, NoAnswerGivesUpAfterItsTimeout) {
  login();
  sim.Dial("2002");
  sim.advance(milliseconds(1000));
  EXPECT_EQ(take().size(), 2u);
  sim.advance(milliseconds(9999));
  EXPECT_EQ(take(), Events{});
  sim.advance(milliseconds(1));
  EXPECT_EQ(take(), Events{"Disconnect(1,status=9,duration=0,calleeOnly=0)"});
}

}  // namespace
}  // namespace pbxsim
