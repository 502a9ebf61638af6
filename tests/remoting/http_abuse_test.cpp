// Abuse of the real server by many hostile connections at once, while a legitimate client polls
// it as Phonelet does: TPBX_Proxy over HttpClientChannel, one call every 300 ms, each with a
// deadline of its own. Whatever the others send, that client must get every answer in time, no
// refused request may be performed, and the server may hold no more threads than its bound.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifdef _WIN32
#include <tlhelp32.h>
#else
#include <filesystem>
#endif

#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "raw_client.h"
#include "remoting/http_client.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"
#include "testkit/recording_pbx.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using ErrorCode = boost::system::error_code;
using Lib::Integer;
using namespace remoting;
using namespace std::chrono_literals;

constexpr auto ABUSE_TIME = 2s;        // how long each abuse goes on
constexpr auto POLL_PERIOD = 300ms;    // Phonelet's polling
constexpr auto POLL_DEADLINE = 2s;     // the legitimate client's deadline for each answer
constexpr auto TRICKLE_GAP = 250ms;    // between two bytes of a trickled request
constexpr auto RECONNECT_GAP = 250ms;  // before an attacker connects again
constexpr auto SETTLE_TIME = 1500ms;   // for lingering replies to end and dropped threads to exit
constexpr Integer NEVER = -2;          // the first operand of every request the server must refuse
constexpr Integer FIRST = -1;          // the first operand of a request it may perform
#ifdef _WIN32
constexpr int SWARM_THREADS = 2;  // Asio on Windows gives each io_context with a timer a thread
// Wine accepts loopback connections at a rate that varies with the machine (a raw round trip
// took 0.36 ms on one and 1.2 ms on another); under it each group brings a third of its
// attackers, together still beyond the connection bound, so that the deadline measures our
// server and not the rate of Wine's accept.
constexpr int ATTACKER_SHARE = 3;
#else
constexpr int SWARM_THREADS = 1;
constexpr int ATTACKER_SHARE = 1;
#endif
// The server's threads at most: the connections served, the listening thread and the resting.
constexpr int SERVER_THREADS = static_cast<int>(MAX_CONNECTIONS + 1 + MAX_RESTING_THREADS);

// The threads of this process, or -1 where they cannot be counted.
int threadsOfThisProcess() {
#ifdef _WIN32
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return -1;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  CloseHandle(snapshot);
  return count;
#else
  std::error_code ec;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
       it.increment(ec))
    ++count;
  return ec ? -1 : count;
#endif
}

std::string sumRequest(Integer a, Integer b) {
  auto writer = MessageWriter::call(BinMessage().clientId(), "PBX", "Sum");
  writer.writeInteger("A", a);
  writer.writeInteger("B", b);
  return std::move(writer).take();
}

// A POST of Sum(a, 1) to the dispatcher's path, with extra header lines.
std::string sumPost(Integer a, const std::vector<std::string>& headerLines = {}) {
  return rdtest::httpRequest("POST", "/bin", sumRequest(a, 1), headerLines);
}

// A legitimate client as Phonelet: Sum(i, 1000) every POLL_PERIOD through the proxy, each call
// with its own deadline; it notes the slowest answer and every failure.
class Poller {
 public:
  explicit Poller(const std::string& url) : channel_(url) {
    channel_.setTimeout(POLL_DEADLINE);
    thread_ = std::thread([this] { run(); });
  }
  ~Poller() { stop(); }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  int calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  Clock::duration worst() const {
    std::lock_guard lock(mutex_);
    return worst_;
  }
  std::vector<std::string> failures() const {
    std::lock_guard lock(mutex_);
    return failures_;
  }

 private:
  void run() {
    auto next = Clock::now();
    for (Integer i = 0;; ++i) {
      {
        std::unique_lock lock(mutex_);
        if (wake_.wait_until(lock, next, [&] { return stopping_; })) return;
      }
      const auto start = Clock::now();
      std::string failure;
      try {
        const Integer sum = proxy_.Sum(i, 1000);
        if (sum != i + 1000) failure = "wrong sum " + std::to_string(sum);
      } catch (const std::exception& e) {
        failure = e.what();
      }
      const auto took = Clock::now() - start;
      std::lock_guard lock(mutex_);
      ++calls_;
      worst_ = std::max(worst_, took);
      if (!failure.empty()) failures_.push_back("call " + std::to_string(i) + ": " + failure);
      next = std::max(start + POLL_PERIOD, Clock::now());
    }
  }

  HttpClientChannel channel_;
  BinMessage message_;
  Lib::TPBX_Proxy proxy_{message_, channel_};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  int calls_ = 0;
  Clock::duration worst_{};
  std::vector<std::string> failures_;
  std::thread thread_;
};

// Connections that behave alike. Each connects, sends `opening` at once, then `trickle` one byte
// per TRICKLE_GAP, or else `flood` over and over as fast as the server reads; it reads whatever
// comes back until the server closes, and connects again after RECONNECT_GAP.
struct Group {
  const char* shows;
  int connections;
  std::string opening;
  std::string trickle;
  std::string flood;
  bool closeAtOnce = false;  // closes as soon as the opening is sent, and does not come back
  int answer = 0;            // the status some of them must get; besides, the server may only close
};

struct Tally {
  int connects = 0;
  int refused = 0;              // connects that failed (Windows refuses beyond its backlog)
  std::map<int, int> statuses;  // of the connections the server closed; 0: closed unanswered
};

// Status of the answer that begins `head`: 0 for none, -1 for bytes that are not HTTP.
int statusOf(const std::string& head) {
  if (head.empty()) return 0;
  if (head.rfind("HTTP/1.1 ", 0) != 0 || head.size() < 12) return -1;
  return std::stoi(head.substr(9, 3));
}

// The attackers, all on one thread of their own.
class Swarm {
 public:
  Swarm(int port, const std::vector<Group>& groups)
      : endpoint_(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)),
        tallies_(groups.size()) {
    for (std::size_t g = 0; g < groups.size(); ++g)
      for (int k = 0; k < groups[g].connections / ATTACKER_SHARE; ++k)
        attackers_.push_back(std::make_unique<Attacker>(io_, groups[g], tallies_[g]));
    for (auto& a : attackers_) asio::post(io_, [this, &a = *a] { connect(a); });
    thread_ = std::thread([this] { io_.run(); });
  }
  ~Swarm() { stop(); }

  void freeze() { running_ = false; }  // no new connections; the open ones go on

  // Closes every connection; the tallies may be read afterwards.
  const std::vector<Tally>& stop() {
    if (thread_.joinable()) {
      asio::post(io_, [this] {
        running_ = false;
        for (auto& a : attackers_) drop(*a);
      });
      work_.reset();
      thread_.join();
    }
    return tallies_;
  }

 private:
  struct Attacker {
    Attacker(asio::io_context& io, const Group& g, Tally& t)
        : socket(io), timer(io), group(g), tally(t) {}
    tcp::socket socket;
    asio::steady_timer timer;  // trickle steps and reconnect gaps
    const Group& group;
    Tally& tally;
    unsigned generation = 0;  // one per connection: handlers of an older one do nothing
    std::string head;         // the first bytes the server sent
    std::array<char, 4096> buffer{};
    std::size_t trickled = 0;
  };

  void connect(Attacker& a) {
    if (!running_) return;
    const unsigned gen = a.generation;
    a.socket.async_connect(endpoint_, [this, &a, gen](const ErrorCode& ec) {
      if (gen != a.generation) return;
      if (ec) {
        ++a.tally.refused;
        return again(a);
      }
      ++a.tally.connects;
      a.head.clear();
      a.trickled = 0;
      read(a, gen);
      asio::async_write(a.socket, asio::buffer(a.group.opening),
                        [this, &a, gen](const ErrorCode& e, std::size_t) {
                          if (gen != a.generation || e) return;
                          if (a.group.closeAtOnce) return drop(a);
                          if (!a.group.trickle.empty())
                            trickle(a, gen);
                          else if (!a.group.flood.empty())
                            flood(a, gen);
                        });
    });
  }

  void read(Attacker& a, unsigned gen) {
    a.socket.async_read_some(
        asio::buffer(a.buffer), [this, &a, gen](const ErrorCode& ec, std::size_t n) {
          if (gen != a.generation) return;
          constexpr std::size_t KEPT = 64;
          if (a.head.size() < KEPT)
            a.head.append(a.buffer.data(), std::min(n, KEPT - a.head.size()));
          if (!ec) return read(a, gen);
          ++a.tally.statuses[statusOf(a.head)];  // closed or reset by the server
          again(a);
        });
  }

  void trickle(Attacker& a, unsigned gen) {
    if (a.trickled == a.group.trickle.size()) return;  // all sent: the read waits for the end
    asio::async_write(a.socket, asio::buffer(&a.group.trickle[a.trickled++], 1),
                      [this, &a, gen](const ErrorCode& ec, std::size_t) {
                        if (gen != a.generation || ec) return;
                        a.timer.expires_after(TRICKLE_GAP);
                        a.timer.async_wait([this, &a, gen](const ErrorCode& e) {
                          if (!e && gen == a.generation) trickle(a, gen);
                        });
                      });
  }

  void flood(Attacker& a, unsigned gen) {
    asio::async_write(a.socket, asio::buffer(a.group.flood),
                      [this, &a, gen](const ErrorCode& ec, std::size_t) {
                        if (!ec && gen == a.generation) flood(a, gen);
                      });
  }

  void drop(Attacker& a) {
    ++a.generation;
    ErrorCode ignored;
    a.socket.close(ignored);
    a.timer.cancel();
  }

  void again(Attacker& a) {
    drop(a);
    const unsigned gen = a.generation;
    a.timer.expires_after(RECONNECT_GAP);
    a.timer.async_wait([this, &a, gen](const ErrorCode& ec) {
      if (!ec && gen == a.generation) connect(a);
    });
  }

  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{io_.get_executor()};
  tcp::endpoint endpoint_;
  std::atomic<bool> running_{true};
  std::vector<Tally> tallies_;
  std::vector<std::unique_ptr<Attacker>> attackers_;
  std::thread thread_;
};

// ---- making room at the bound, one connection at a time ----

// Answers "re:" + body; a body of "busy" is held inside until released.
class HoldingDispatcher : public HttpDispatcher {
 public:
  DispatchResult dispatch(std::string_view body) override {
    std::unique_lock lock(mutex_);
    ++calls_;
    changed_.notify_all();
    if (body == "busy") changed_.wait(lock, [&] { return released_; });
    return {200, "re:" + std::string(body)};
  }
  void waitForCalls(int n) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, rdtest::GUARD, [&] { return calls_ >= n; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int calls_ = 0;
  bool released_ = false;
};

class HttpRoomAtTheBound : public ::testing::Test {
 protected:
  HttpRoomAtTheBound() {
    HttpServerLimits limits;
    limits.maxConnections = 2;
    limits.requestDeadline = std::chrono::minutes(1);  // only making room ends a silent client
    server_ = std::make_unique<HttpServer>("Bin", dispatcher_, limits);
    server_->start();
    port_ = server_->boundPort();
  }
  // Connects and gives the server time to accept, so that connections are taken in order.
  std::unique_ptr<rdtest::RawConnection> connectAndWait(std::string_view bytes = {}) {
    auto connection = std::make_unique<rdtest::RawConnection>(port_);
    if (!bytes.empty()) connection->send(bytes);
    std::this_thread::sleep_for(100ms);
    return connection;
  }
  rdtest::RawReply post(std::string_view body) {
    return rdtest::roundTrip(port_, rdtest::httpRequest("POST", "/bin", body));
  }

  HoldingDispatcher dispatcher_;
  std::unique_ptr<HttpServer> server_;
  int port_ = 0;
};

TEST_F(HttpRoomAtTheBound, ANewClientTakesThePlaceOfTheOneThatHasWaitedLongest) {
  auto silent = connectAndWait();
  auto halfHeader = connectAndWait("POST /bin HTTP/1.1\r\nHo");
  const auto reply = post("ping");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "re:ping");
  const auto dropped = silent->readUntilClosed();
  EXPECT_TRUE(dropped.closed);
  EXPECT_EQ(dropped.status, 0);
  halfHeader->send(
      "st: 127.0.0.1\r\nContent-Type: application/octet-stream\r\nContent-Length: 4\r\n\r\n"
      "next");  // the newer kept its place
  EXPECT_EQ(halfHeader->readUntilClosed().body, "re:next");
}

TEST_F(HttpRoomAtTheBound, AConnectionWhoseRequestIsPerformedIsNeverClosedForRoom) {
  rdtest::RawReply busyReply;
  std::thread busy([&] { busyReply = post("busy"); });  // the longest in, but at work
  dispatcher_.waitForCalls(1);
  auto silent = connectAndWait();
  const auto reply = post("ping");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.body, "re:ping");
  EXPECT_TRUE(silent->readUntilClosed().closed);
  dispatcher_.release();
  busy.join();
  EXPECT_EQ(busyReply.status, 200);
  EXPECT_EQ(busyReply.body, "re:busy");
}

// ---- many hostile connections at once, with the legitimate client alongside ----

struct AbuseCase {
  const char* name;  // for the test's name
  std::vector<Group> groups;
};

void PrintTo(const AbuseCase& abuse, std::ostream* os) { *os << abuse.name; }

std::vector<AbuseCase> abuses() {
  const std::string request = sumPost(NEVER);
  const std::string head = request.substr(0, request.find("\r\n\r\n") + 4);
  const std::string body = request.substr(head.size());
  const std::string filler(MAX_HEADER_BYTES + 1024, 'a');
  return {
      {"SlowClients",
       {{"send nothing", 70, "", "", ""},
        {"trickle the header", 70, "", request, ""},
        {"trickle the body", 70, head, body, ""}}},
      {"HugeRequests",
       {{"header over the cap", 40, sumPost(NEVER, {"X-Filler: " + filler}), "", "", false, 431},
        {"a header that never ends", 40, "POST /bin HTTP/1.1\r\nHost: 127.0.0.1\r\n", "",
         "X-Filler: " + filler.substr(0, 1000) + "\r\n", false, 431},
        {"huge Content-Length", 40,
         rdtest::httpRequest("POST", "/bin", "", {"Content-Length: 99999999999999"}) + body, "", "",
         false, 413},
        {"Content-Length beyond 64 bits", 40,
         rdtest::httpRequest("POST", "/bin", "", {"Content-Length: 18446744073709551616"}) + body,
         "", "", false, 400}}},
      {"ManyConnectionsAtOnce",
       {{"close at once", 170, "", "", "", true},
        {"stay idle", 170, "", "", ""},
        {"half a header, then idle", 160, head.substr(0, head.size() / 2), "", ""}}},
      {"ForgedOriginAndHost",
       {{"a web page's Origin", 40, sumPost(NEVER, {"Origin: http://evil.example"}), "", "", false,
         403},
        {"a cross-site fetch", 40, sumPost(NEVER, {"Sec-Fetch-Site: cross-site"}), "", "", false,
         403},
        {"a foreign Host", 40, sumPost(NEVER, {"Host: evil.example"}), "", "", false, 403},
        {"a DNS name rebound to loopback", 40, sumPost(NEVER, {"Host: rebound.evil.example:8043"}),
         "", "", false, 403},
        {"two Hosts", 40, sumPost(NEVER, {"Host: 127.0.0.1", "Host: evil.example"}), "", "", false,
         403},
        {"no Host", 40,
         "POST /bin HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body,
         "", "", false, 403},
        {"a form's text/plain", 40, sumPost(NEVER, {"Content-Type: text/plain"}), "", "", false,
         415},
        {"no Content-Type", 40,
         "POST /bin HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\n\r\n" + body,
         "", "", false, 415}}},
      {"PipelinedRequests",
       {{"two requests in one write", 100, sumPost(FIRST) + sumPost(NEVER), "", "", false, 200},
        {"a request and a forged one", 100, sumPost(FIRST) + sumPost(NEVER, {"Origin: null"}), "",
         "", false, 200}}},
  };
}

class HttpAbuse : public ::testing::TestWithParam<AbuseCase> {
 protected:
  HttpAbuse() {
    Lib::registerLibServer(registry_, [this] { return service(); });
    server_.start();
  }

  std::unique_ptr<Lib::IPBX> service() {
    auto pbx = std::make_unique<testkit::RecordingPbx>();
    pbx->setRecording(false);  // only whether a NEVER call was performed counts, and it is counted
    pbx->answers.Sum = [this](Integer a, Integer b) {
      if (a == NEVER) ++performedNever_;
      return a + b;
    };
    return pbx;
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(server_.boundPort()) + "/bin";
  }

  std::atomic<int> performedNever_{0};
  Registry registry_;
  MessageDispatcher dispatcher_{registry_};
  HttpServer server_{std::string(MESSAGE_DISPATCHER_PATH), dispatcher_};
};

double millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST_P(HttpAbuse, TheLegitimateClientIsAnsweredThroughout) {
  const auto& abuse = GetParam();
  Poller poller(url());
  std::this_thread::sleep_for(POLL_PERIOD / 3);  // its first call is over
  const int before = threadsOfThisProcess();     // ours, the poller's, the server's listener

  Swarm swarm(server_.boundPort(), abuse.groups);
  int peak = before;
  for (const auto end = Clock::now() + ABUSE_TIME; Clock::now() < end;) {
    std::this_thread::sleep_for(20ms);
    peak = std::max(peak, threadsOfThisProcess());
  }
  swarm.freeze();
  std::this_thread::sleep_for(SETTLE_TIME);
  // Beyond `before`: the swarm's and the server's.
  const int held = threadsOfThisProcess() - before - SWARM_THREADS;
  const auto& tallies = swarm.stop();
  poller.stop();

  std::printf(
      "[ abuse    ] %s: poller %d calls, worst answer %.1f ms; server threads %d at "
      "most, %d at the end\n",
      abuse.name, poller.calls(), millis(poller.worst()), peak - before - SWARM_THREADS, held);
  for (std::size_t g = 0; g < abuse.groups.size(); ++g) {
    const auto& group = abuse.groups[g];
    const auto& tally = tallies[g];
    std::string seen;
    for (const auto& [status, count] : tally.statuses)
      seen += " " + std::to_string(status) + "x" + std::to_string(count);
    std::printf("[ abuse    ]   %s: %d connections, %d refused; closed with%s\n", group.shows,
                tally.connects, tally.refused, seen.empty() ? " -" : seen.c_str());

    EXPECT_GT(tally.connects, 0) << group.shows;
    for (const auto& [status, count] : tally.statuses)
      EXPECT_TRUE(status == 0 || status == group.answer)
          << group.shows << ": " << count << " answered " << status;
    if (group.answer != 0) {
      EXPECT_GT(tally.statuses.count(group.answer), 0u) << group.shows << ": never answered";
    }
  }

  EXPECT_THAT(poller.failures(), ::testing::IsEmpty());
  EXPECT_LT(poller.worst(), POLL_DEADLINE);
  EXPECT_GE(poller.calls(), 5);  // it polled throughout, not once
  EXPECT_EQ(performedNever_, 0) << "a request the server had to refuse was performed";
  if (before > 0) {
    EXPECT_LE(held, SERVER_THREADS);
  }

  HttpClientChannel channel(url());  // and afterwards the server still serves
  channel.setTimeout(POLL_DEADLINE);
  BinMessage message;
  Lib::TPBX_Proxy proxy(message, channel);
  EXPECT_EQ(proxy.Sum(7, 8), 15);
}

INSTANTIATE_TEST_SUITE_P(Abuse, HttpAbuse, ::testing::ValuesIn(abuses()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
