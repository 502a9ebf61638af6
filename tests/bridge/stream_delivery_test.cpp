// The events stream through the real loopback server, against pages that do what pages do to a
// stream: close it, stop reading it, take it over. Whatever they do, every item reaches one
// consumer (the stream or the poll) once.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>

#include "bridge/frmMainU.h"
#include "bridge/page_streams.h"
#include "recording_pbx_api.h"
#include "remoting/browser_gate.h"
#include "remoting/http_server.h"
#include "remoting/native_socket.h"

namespace bridge {
namespace {

using namespace std::chrono_literals;
using remoting::NativeSocket;
using remoting::SocketClock;

class NoBinaryCalls : public remoting::HttpDispatcher {
 public:
  remoting::DispatchResult dispatch(std::string_view) override { return {500, {}}; }
};

class StreamDeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    remoting::HttpServerLimits limits;
    limits.requestDeadline = 1000ms;  // a page that stops reading is given up on sooner
    server = std::make_unique<remoting::HttpServer>("Bin", binary, limits);
    server->setPort(0);
    server->setBrowserRoad({nullptr, &streams, "", [] { return std::string(); }});
    server->start();
  }
  void TearDown() override { server->stop(); }

  // A local program's events stream, its reply's head read; `extra` adds header lines.
  NativeSocket openStream(const std::string& extra = "") {
    boost::system::error_code ec;
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(),
                                                  static_cast<unsigned short>(server->boundPort()));
    NativeSocket socket = NativeSocket::connect(endpoint, SocketClock::now() + 2s, ec);
    EXPECT_FALSE(ec) << ec.message();
    const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                std::string(remoting::LOCAL_CLIENT_FIELD) + "\r\n" + extra + "\r\n";
    socket.sendAll(request.data(), request.size(), SocketClock::now() + 2s, ec);
    std::string head;
    while (!ec && head.find("\r\n\r\n") == std::string::npos) {
      char c = 0;
      if (socket.receive(&c, 1, SocketClock::now() + 2s, ec) == 1) head += c;
    }
    EXPECT_EQ(head.substr(0, 12), "HTTP/1.1 200") << head;
    return socket;
  }

  // The events' ids that arrive within `wait` after the first.
  static std::vector<std::string> readIds(NativeSocket& socket, std::size_t count) {
    std::vector<std::string> ids;
    std::string text;
    boost::system::error_code ec;
    char buffer[4096];
    const auto until = SocketClock::now() + 5s;
    while (!ec && ids.size() < count) {
      const std::size_t n = socket.receive(buffer, sizeof buffer, until, ec);
      text.append(buffer, n);
      for (std::size_t end; (end = text.find("\n\n")) != std::string::npos;) {
        const std::string event = text.substr(0, end);
        text.erase(0, end + 2);
        if (event.rfind("id: ", 0) == 0 && event.find("\nevent: item") != std::string::npos)
          ids.push_back(event.substr(4, event.find('\n') - 4));
      }
    }
    return ids;
  }

  void waitForSubscriber(bool wanted) {
    for (auto until = SocketClock::now() + 3s; SocketClock::now() < until;) {
      if (frm.EventItems().subscribed() == wanted) return;
      std::this_thread::sleep_for(1ms);
    }
    FAIL() << "the stream's subscription did not become " << wanted;
  }

  // What polls get within `wait`, by param.
  std::vector<std::string> pollFor(std::size_t count, std::chrono::milliseconds wait = 3000ms) {
    std::vector<std::string> got;
    for (auto until = SocketClock::now() + wait;
         got.size() < count && SocketClock::now() < until;) {
      const auto items = frm.takeItems();
      for (const auto& item : *items) got.push_back(item->param());
      std::this_thread::sleep_for(5ms);
    }
    return got;
  }

  void request(const std::string& param, std::size_t bytes = 0) {
    frm.APIRequestResult(0, "Dial", param + std::string(bytes, 'x'));
  }

  testing::RecordingPbxApi api;
  TfrmMain frm{api};
  PageStreams streams{
      frm, [](const Lib::TItem& item) { return "{\"param\":\"" + item.param() + "\"}"; }};
  NoBinaryCalls binary;
  std::unique_ptr<remoting::HttpServer> server;
};

TEST_F(StreamDeliveryTest, APageThatClosesItsStreamSwallowsNothing) {
  // A call rings at once, or a little after the page closed: the poll gets both items either way.
  for (const auto delay : {0ms, 2ms, 30ms, 150ms, 400ms}) {
    NativeSocket page = openStream();
    waitForSubscriber(true);
    page.close();
    std::this_thread::sleep_for(delay);
    request("incoming");
    request("ringing");
    EXPECT_EQ(pollFor(2), (std::vector<std::string>{"incoming", "ringing"}))
        << "closed " << delay.count() << " ms before";
  }
}

TEST_F(StreamDeliveryTest, APageThatStopsReadingGivesBackWhatWasNotWritten) {
  NativeSocket page = openStream();
  waitForSubscriber(true);
  // Large items fill the connection's buffers; the page reads none, the writes fail at their
  // deadline, and the poll gets every item the page could not have read, in order.
  constexpr int ITEMS = 96;
  for (int n = 0; n < ITEMS; ++n) request("i" + std::to_string(n) + "-", 32 * 1024);
  waitForSubscriber(false);
  page.close();
  const auto polled = pollFor(1);
  ASSERT_FALSE(polled.empty());
  const int first = std::stoi(polled.front().substr(1));
  const auto rest = pollFor(ITEMS - first - polled.size(), 5000ms);
  EXPECT_GT(first, 0);  // some did fit into the buffers: those were written
  EXPECT_LT(first, ITEMS);
  std::vector<std::string> all = polled;
  all.insert(all.end(), rest.begin(), rest.end());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(ITEMS - first));
  for (int n = first; n < ITEMS; ++n) {
    EXPECT_EQ(all[n - first].substr(0, all[n - first].find('-')), "i" + std::to_string(n));
  }
}

TEST_F(StreamDeliveryTest, APageThatCutsItsStreamUnreadResumesWithoutAGap) {
  // The page reads one event and falls behind while items of 16 KiB come; then its connection
  // is cut with what the server wrote still unread, and it resumes after the event it read, as
  // EventSource does. What the server wrote but the page never read is kept for that resume.
  constexpr int ITEMS = 200;
  NativeSocket page = openStream();
  waitForSubscriber(true);
  request("first");
  const std::vector<std::string> read = readIds(page, 1);
  ASSERT_EQ(read, std::vector<std::string>{"1"});
  for (int n = 2; n <= ITEMS; ++n) request("i" + std::to_string(n) + "-", 16 * 1024);
  std::this_thread::sleep_for(300ms);  // the server writes what the buffers take
  page.close();
  waitForSubscriber(false);
  NativeSocket resumed = openStream("Last-Event-ID: 1\r\n");
  std::vector<std::string> events;
  std::string text;
  boost::system::error_code ec;
  std::vector<char> buffer(64 * 1024);
  for (const auto until = SocketClock::now() + 5s; !ec && events.size() < ITEMS - 1;) {
    text.append(buffer.data(), resumed.receive(buffer.data(), buffer.size(), until, ec));
    for (std::size_t end; (end = text.find("\n\n")) != std::string::npos; text.erase(0, end + 2)) {
      const std::string event = text.substr(0, end);
      if (event.find("\nevent: item") == std::string::npos) continue;  // the start's number
      events.push_back(event.substr(4, event.find('\n') - 4));
    }
  }
  std::vector<std::string> expected;
  for (int n = 2; n <= ITEMS; ++n) expected.push_back(std::to_string(n));
  EXPECT_EQ(events, expected);
}

TEST_F(StreamDeliveryTest, AFreshPageCutBeforeItReadAnItemResumesFromItsStartsNumber) {
  // As EventSource does: it keeps the id of the event without data that comes before the first
  // item, and comes back with it. What the connection took but the page never read is replayed.
  request("old");
  EXPECT_EQ(pollFor(1).size(), 1u);
  NativeSocket page = openStream();
  waitForSubscriber(true);
  request("a");
  request("b");
  std::string start;
  boost::system::error_code ec;
  while (!ec && start.find("\n\n") == std::string::npos) {
    char c = 0;
    if (page.receive(&c, 1, SocketClock::now() + 2s, ec) == 1) start += c;
  }
  ASSERT_EQ(start, "id: 1\n\n");
  std::this_thread::sleep_for(200ms);  // the items written, and never read
  page.close();
  waitForSubscriber(false);
  NativeSocket resumed = openStream("Last-Event-ID: 1\r\n");
  EXPECT_EQ(readIds(resumed, 2), (std::vector<std::string>{"2", "3"}));
  EXPECT_TRUE(pollFor(1, 200ms).empty());
}

TEST_F(StreamDeliveryTest, AFreshPageThatTakesOverGetsWhatTheOldOneWasNotGiven) {
  NativeSocket old = openStream();
  waitForSubscriber(true);
  request("a");
  EXPECT_EQ(readIds(old, 1), std::vector<std::string>{"1"});
  NativeSocket fresh = openStream();
  request("b");
  request("c");
  EXPECT_EQ(readIds(fresh, 2), (std::vector<std::string>{"2", "3"}));
  // The old page is told, and neither page got anything twice.
  boost::system::error_code ec;
  char buffer[256];
  std::string rest;
  while (!ec) rest.append(buffer, old.receive(buffer, sizeof buffer, SocketClock::now() + 2s, ec));
  EXPECT_EQ(rest, "event: replaced\ndata: {}\n\n");
}

}  // namespace
}  // namespace bridge
