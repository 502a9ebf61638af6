// One Sum round trip on loopback: TPBX_Proxy -> HTTP client -> HTTP server -> MessageDispatcher
// -> TPBX_Invoker, beside a raw TCP connect-send-receive-close of the same request and reply
// sizes against a minimal server. Each benchmark reports the median and the 99th percentile of
// single round trips (in microseconds); Compare alternates the two and reports their ratio.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "remoting/http_client.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Lib::AnsiString;
using Lib::Integer;

constexpr int ROUND_TRIPS = 10000;

// Only Sum is called.
class SumPBX : public Lib::IPBX {
 public:
  Integer Sum(Integer A, Integer B) override {
    return static_cast<Integer>(static_cast<std::uint32_t>(A) + static_cast<std::uint32_t>(B));
  }
  Lib::DateTime GetServerTime() override { throw unused(); }
  void Connect() override { throw unused(); }
  void SetAppServer(const AnsiString&) override { throw unused(); }
  bool IsConnected() override { throw unused(); }
  void AutoCallAfter(bool) override { throw unused(); }
  void AutoCallBack(const AnsiString&) override { throw unused(); }
  void SetGroup(const AnsiString&) override { throw unused(); }
  AnsiString GetStatus() override { throw unused(); }
  std::unique_ptr<Lib::TUsers> UserON() override { throw unused(); }
  void Answer() override { throw unused(); }
  void Hangup() override { throw unused(); }
  void Dial(const AnsiString&) override { throw unused(); }
  void Pickup(const AnsiString&) override { throw unused(); }
  void Hold() override { throw unused(); }
  void Login(const AnsiString&, const AnsiString&, const AnsiString&) override { throw unused(); }
  void Logout() override { throw unused(); }
  void Transfer(const AnsiString&) override { throw unused(); }
  std::unique_ptr<Lib::TItems> Events() override { throw unused(); }
  void Noti(const AnsiString&, const AnsiString&) override { throw unused(); }
  void DoDone() override { throw unused(); }
  void DoObAfter() override { throw unused(); }
  void DoRest() override { throw unused(); }
  void DoEdu() override { throw unused(); }
  void DoMeal() override { throw unused(); }
  void DoMeet() override { throw unused(); }
  void DoEtc() override { throw unused(); }
  void DoAct() override { throw unused(); }
  void DoNotAct(const AnsiString&) override { throw unused(); }
  void IsEvent(bool) override { throw unused(); }

 private:
  static std::logic_error unused() { return std::logic_error("not part of the benchmark"); }
};

// The whole stack of a call, server and client, in one process.
class SumStack {
 public:
  SumStack() {
    Lib::registerLibServer(registry_, [] { return std::make_unique<SumPBX>(); });
    server_.start();
    channel_.setTargetUrl("http://127.0.0.1:" + std::to_string(server_.boundPort()) + "/bin");
  }
  Integer sum(Integer a, Integer b) { return proxy_.Sum(a, b); }

  // The bytes of one Sum exchange on the wire, as this stack sends them.
  std::size_t requestSize() const {
    auto request = message_.startRequest("PBX", "Sum");
    request.writeInteger("A", 2);
    request.writeInteger("B", 3);
    const std::string head = "POST /bin HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(server_.boundPort()) +
                             "\r\nUser-Agent: Remoting SDK\r\nContent-Type: "
                             "application/octet-stream\r\nContent-Length: " +
                             std::to_string(request.bytes().size()) +
                             "\r\nConnection: close\r\n\r\n";
    return head.size() + request.bytes().size();
  }
  std::size_t replySize() const {
    auto reply = remoting::MessageWriter::call(message_.clientId(), "PBX", "SumResponse");
    reply.writeInteger("Result", 5);
    const std::string head =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
        std::to_string(reply.bytes().size()) + "\r\nConnection: close\r\n\r\n";
    return head.size() + reply.bytes().size();
  }

 private:
  remoting::Registry registry_;
  remoting::MessageDispatcher dispatcher_{registry_};
  remoting::HttpServer server_{std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher_};
  remoting::HttpClientChannel channel_;
  remoting::BinMessage message_;
  Lib::TPBX_Proxy proxy_{message_, channel_};
};

// A minimal server: accept, read the request's bytes, write the reply's, close. One thread.
class RawServer {
 public:
  RawServer(std::size_t requestSize, std::size_t replySize)
      : request_(requestSize, '\0'), reply_(replySize, 'r'),
        acceptor_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] { serve(); });
  }
  ~RawServer() {
    stopping_ = true;
    RawClient wake(port_);  // unblocks accept
    thread_.join();
  }
  int port() const { return port_; }

  class RawClient {
   public:
    explicit RawClient(int port) : socket_(io_) {
      socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(),
                                    static_cast<unsigned short>(port)));
    }
    tcp::socket& socket() { return socket_; }

   private:
    asio::io_context io_;
    tcp::socket socket_;
  };

 private:
  void serve() {
    while (!stopping_) {
      tcp::socket socket(io_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      if (ec || stopping_) continue;
      socket.set_option(tcp::no_delay(true), ec);
      asio::read(socket, asio::buffer(request_), ec);
      if (!ec) asio::write(socket, asio::buffer(reply_), ec);
    }
  }

  std::string request_;
  std::string reply_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// connect, send the request in one write, receive until the server closes, close.
void rawRoundTrip(asio::io_context& io, int port, const std::string& request, std::string& reply) {
  tcp::socket socket(io);
  socket.connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)));
  socket.set_option(tcp::no_delay(true));
  asio::write(socket, asio::buffer(request));
  reply.clear();
  boost::system::error_code ec;
  asio::read(socket, asio::dynamic_buffer(reply), ec);  // until end of stream
}

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Percentiles {
  double median;
  double p99;
};

Percentiles percentiles(std::vector<double> samples) {
  if (samples.empty()) return {0, 0};
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
  };
  return {at(0.5), at(0.99)};
}

void report(benchmark::State& state, const std::string& prefix, const Percentiles& p) {
  state.counters[prefix + "median_us"] = p.median;
  state.counters[prefix + "p99_us"] = p.p99;
}

void SumRoundTrip(benchmark::State& state) {
  SumStack stack;
  std::vector<double> samples;
  samples.reserve(ROUND_TRIPS);
  for (auto _ : state) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(stack.sum(2, 3));
    samples.push_back(micros(Clock::now() - start));
  }
  report(state, "", percentiles(std::move(samples)));
}

void RawTcpRoundTrip(benchmark::State& state) {
  const SumStack sizes;
  RawServer server(sizes.requestSize(), sizes.replySize());
  const std::string request(sizes.requestSize(), 'q');
  std::string reply;
  asio::io_context io;
  std::vector<double> samples;
  samples.reserve(ROUND_TRIPS);
  for (auto _ : state) {
    const auto start = Clock::now();
    rawRoundTrip(io, server.port(), request, reply);
    samples.push_back(micros(Clock::now() - start));
  }
  if (reply.size() != sizes.replySize()) state.SkipWithError("raw reply of the wrong size");
  report(state, "", percentiles(std::move(samples)));
}

// Both in one loop, in long runs in the order raw, sum, sum, raw, so that each comes first as
// often as the other. (Short runs mislead on a virtual machine: raw exchanges right after a
// run of calls come out three times faster than in a run of their own.)
void Compare(benchmark::State& state) {
  constexpr int BLOCK = ROUND_TRIPS / 4;
  SumStack stack;
  RawServer server(stack.requestSize(), stack.replySize());
  const std::string request(stack.requestSize(), 'q');
  std::string reply;
  asio::io_context io;
  std::vector<double> http, raw;
  http.reserve(ROUND_TRIPS);
  raw.reserve(ROUND_TRIPS);
  int i = 0;
  int wrongReplies = 0;
  for (auto _ : state) {
    const int block = i++ / BLOCK % 4;
    const bool sumTurn = block == 1 || block == 2;
    const auto start = Clock::now();
    if (sumTurn) {
      benchmark::DoNotOptimize(stack.sum(2, 3));
      http.push_back(micros(Clock::now() - start));
    } else {
      rawRoundTrip(io, server.port(), request, reply);
      raw.push_back(micros(Clock::now() - start));
      if (reply.size() != stack.replySize()) ++wrongReplies;
    }
  }
  if (wrongReplies != 0) state.SkipWithError("raw replies of the wrong size");
  const auto h = percentiles(std::move(http));
  const auto r = percentiles(std::move(raw));
  report(state, "sum_", h);
  report(state, "raw_", r);
  state.counters["ratio_median"] = r.median > 0 ? h.median / r.median : 0;
  state.counters["ratio_p99"] = r.p99 > 0 ? h.p99 / r.p99 : 0;
}

BENCHMARK(SumRoundTrip)->Iterations(ROUND_TRIPS)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(RawTcpRoundTrip)->Iterations(ROUND_TRIPS)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Compare)->Iterations(2 * ROUND_TRIPS)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
