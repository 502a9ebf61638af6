// The simulator's controls from outside: the command lines and their replies, and the loopback
// port that carries them.
#include "pbxsim/sim_control.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <istream>
#include <string>
#include <vector>

#include "recording_sink.h"

namespace pbxsim {
namespace {

using testing::RecordingSink;
using Events = std::vector<std::string>;
namespace asio = boost::asio;
using asio::ip::tcp;
using std::chrono::milliseconds;

SimSettings controlSettings() {
  SimSettings s;
  s.servers = {"pbx.test"};
  s.accounts = {{"1001", "pw", {"301"}}};
  s.timing = {milliseconds(0), milliseconds(0), milliseconds(0)};
  return s;
}

class SimControlTest : public ::testing::Test {
 protected:
  void SetUp() override { sim.setEventSink(&sink); }

  Events take() {
    sim.waitIdle();
    return sink.take();
  }
  void login() {
    sim.OpenSession("pbx.test", "1001", "pw");
    ASSERT_EQ(take(), Events{"Session(12292)"});
  }

  RecordingSink sink;
  PbxSimulator sim{controlSettings()};
};

struct LineCase {
  const char* name;
  std::string line;
  std::string reply;
};

TEST_F(SimControlTest, CommandsThatCannotApplyAnswerAnErrorAndChangeNothing) {
  const std::vector<LineCase> cases = {
      {"empty line", "", "error empty command"},
      {"blanks only", "  \t ", "error empty command"},
      {"unknown command", "ring 1001", "error unknown command: ring 1001"},
      {"argument missing", "call-group 301", "error unknown command: call-group 301"},
      {"argument too many", "logged-in now", "error unknown command: logged-in now"},
      {"call index not a number", "answer x", "error not a call index: x"},
      {"no such call", "hangup 99", "error no such call: 99"},
      {"session result not a number", "drop 0xZZ", "error not a session result: 0xZZ"},
      {"drop without a session", "drop", "error no session"},
      {"nobody to ring", "call-agent 5550000", "ok 0"},
      {"nobody logged in", "logged-in", "ok 0"},
      {"fail without a method", "fail", "error unknown command: fail"},
      {"fail of no such method", "fail Sum boom", "error no such method: Sum"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(runControlLine(sim, c.line), c.reply);
  }
  EXPECT_EQ(take(), Events{});
}

TEST_F(SimControlTest, CommandsDriveTheOtherPartiesAndTheNetwork) {
  login();
  EXPECT_EQ(runControlLine(sim, "logged-in"), "ok 1");
  const std::string reply = runControlLine(sim, "call-agent 5551234");
  ASSERT_EQ(reply.rfind("ok ", 0), 0u) << reply;
  const std::string idx = reply.substr(3);
  EXPECT_NE(idx, "0");
  const Events rang = take();
  ASSERT_FALSE(rang.empty());
  EXPECT_NE(rang.back().find("Ringing(" + idx + ",5551234->1001"), std::string::npos)
      << rang.back();

  EXPECT_EQ(runControlLine(sim, "hangup " + idx), "ok");
  const Events ended = take();
  ASSERT_FALSE(ended.empty());
  EXPECT_EQ(ended.front().rfind("Disconnect(" + idx, 0), 0u) << ended.front();

  EXPECT_EQ(runControlLine(sim, "drop 0x3001"), "ok");
  EXPECT_EQ(take(), Events{"Session(12289)"});
  EXPECT_EQ(runControlLine(sim, "logged-in"), "ok 0");
}

TEST_F(SimControlTest, FailMakesTheNextCallOfThatMethodRaiseOnceAndDoNothingElse) {
  login();
  EXPECT_EQ(runControlLine(sim, "fail Dial  line cut by the PBX "), "ok");
  EXPECT_EQ(runControlLine(sim, "fail Hold"), "ok");
  try {
    sim.Dial("2000");
    ADD_FAILURE() << "Dial did not fail";
  } catch (const SimFailure& e) {
    EXPECT_STREQ(e.what(), "line cut by the PBX");
  }
  EXPECT_EQ(take(), Events{});  // the failed request made no call
  EXPECT_THROW(sim.Hold(1), SimFailure);
  EXPECT_NE(sim.Dial("2000"), 0);  // once only
  EXPECT_FALSE(take().empty());
}

// A blocking client of the port.
class ControlClient {
 public:
  explicit ControlClient(int port) : socket_(io_) {
    socket_.connect(
        tcp::endpoint(asio::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port)));
  }
  void send(const std::string& bytes) { asio::write(socket_, asio::buffer(bytes)); }
  std::string readLine() {
    boost::system::error_code ec;
    asio::read_until(socket_, buffer_, '\n', ec);
    if (ec) return "<closed>";
    std::istream in(&buffer_);
    std::string line;
    std::getline(in, line);
    return line;
  }
  bool closedByPeer() {
    char byte;
    boost::system::error_code ec;
    asio::read(socket_, asio::buffer(&byte, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  }

 private:
  asio::io_context io_;
  tcp::socket socket_;
  asio::streambuf buffer_;
};

TEST_F(SimControlTest, ThePortAnswersEachLineInOrderOnTheLoopbackAddressOnly) {
  SimControlPort port(sim, 0);
  ASSERT_GT(port.port(), 0);
  login();
  ControlClient client(port.port());
  client.send("logged-in\r\nbogus\nlogged-in\n");  // one write, three lines, CR LF or LF
  EXPECT_EQ(client.readLine(), "ok 1");
  EXPECT_EQ(client.readLine(), "error unknown command: bogus");
  EXPECT_EQ(client.readLine(), "ok 1");

  // Not reachable on another address of this machine.
  asio::io_context io;
  tcp::socket other(io);
  boost::system::error_code ec;
  other.connect(tcp::endpoint(asio::ip::make_address_v4("127.0.0.2"),
                              static_cast<unsigned short>(port.port())),
                ec);
  EXPECT_TRUE(ec) << "connected to 127.0.0.2";
}

TEST_F(SimControlTest, AnOverlongLineEndsTheConnectionAndChangesNothing) {
  SimControlPort port(sim, 0);
  ControlClient client(port.port());
  client.send("call-agent " + std::string(MAX_LINE_BYTES * 4, '5') + "\n");
  EXPECT_EQ(client.readLine(), "error line too long");
  EXPECT_TRUE(client.closedByPeer());
  EXPECT_EQ(take(), Events{});
  ControlClient next(port.port());  // the port serves on
  next.send("logged-in\n");
  EXPECT_EQ(next.readLine(), "ok 0");
}

TEST_F(SimControlTest, ABusyPortMakesTheConstructorRaise) {
  SimControlPort first(sim, 0);
  EXPECT_THROW(SimControlPort(sim, first.port()), std::runtime_error);
}

}  // namespace
}  // namespace pbxsim
