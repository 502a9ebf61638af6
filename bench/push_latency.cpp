// Event latency on the browser road: from a call to the agent, raised by the simulated PBX at a
// random moment, until its ringing item arrives on a page's events stream. Everything between is
// the real thing: the bridge queues (and numbers) the item, the stream takes it at once, the
// server writes it as a Server-Sent Event over loopback HTTP, and the client reads it. Beside the
// 300 ms poll of the control (event_latency), this is what a page in today's browsers sees.
//
//   push_latency [--quick] [samples]    (default 200 samples, --quick 40)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "bench/platform.h"
#include "bench/result_line.h"
#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "bridge/page_streams.h"
#include "contract/Lib_Invk.h"
#include "contract/lib_json.h"
#include "pbxsim/pbx_simulator.h"
#include "remoting/http_server.h"
#include "remoting/json.h"
#include "remoting/json_dispatcher.h"
#include "remoting/message_dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr const char* RINGING_KIND = "\"ID\":6,";  // CallRinging's queue kind, as the item begins

struct Samples {
  std::mutex mutex;
  std::map<int, Clock::time_point> raised;  // call index -> when its call was raised
  std::vector<double> latencies;            // ms, in arrival order
};

// The page's stream: reads the events as they come and records each ringing item's arrival.
void readStream(tcp::socket& socket, Samples& samples) {
  std::string pending;
  char buffer[4096];
  boost::system::error_code ec;
  for (;;) {
    const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
    if (ec) return;
    const auto arrived = Clock::now();
    pending.append(buffer, n);
    for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
      const std::string event = pending.substr(0, end);
      pending.erase(0, end + 2);
      const std::size_t data = event.find("data: {");
      if (data == std::string::npos || event.find(RINGING_KIND, data) == std::string::npos) continue;
      const std::size_t idx = event.find("\"call_idx\":", data);
      if (idx == std::string::npos) continue;
      const int call = std::atoi(event.c_str() + idx + 11);
      std::lock_guard lock(samples.mutex);
      const auto it = samples.raised.find(call);
      if (it == samples.raised.end()) continue;
      samples.latencies.push_back(
          std::chrono::duration<double, std::milli>(arrived - it->second).count());
      samples.raised.erase(it);
    }
  }
}

double percentile(const std::vector<double>& sorted, double p) {
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  const bool quickRun = bench::takeFlag(argc, argv, "--quick");
  const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : quickRun ? 40 : 200;

  pbxsim::SimSettings settings;
  settings.servers = {"127.0.0.1"};
  settings.accounts = {{"1001", "bench", {"301"}}};
  settings.timing = {milliseconds(0), milliseconds(0), milliseconds(0)};
  pbxsim::PbxSimulator sim(settings);
  bridge::TfrmMain frm(sim);

  remoting::Registry registry;
  Lib::registerLibServer(registry, [&frm] { return std::make_unique<bridge::TPBX>(frm); });
  remoting::MessageDispatcher binary(registry);
  remoting::JsonDispatcher json(registry, std::string(Lib::PBX_SERVICE_NAME));
  bridge::PageStreams streams(
      frm, [](const Lib::TItem& item) { return remoting::writeJson(Lib::itemToJson(item)); });
  remoting::HttpServer server(std::string(remoting::MESSAGE_DISPATCHER_PATH), binary);
  server.setBrowserRoad({&json, &streams, std::string(), [] { return std::string(); }});
  server.setPort(0);
  server.start();

  // The page subscribes (as a local program: no Origin), then the agent logs on.
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(),
                               static_cast<unsigned short>(server.boundPort())));
  asio::write(socket, asio::buffer(std::string("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                               "Accept: text/event-stream\r\n\r\n")));
  Samples shared;
  std::thread page([&] { readStream(socket, shared); });
  while (!frm.Stream().subscribed()) std::this_thread::sleep_for(milliseconds(1));
  frm.API().OpenSession("127.0.0.1", "1001", "bench");

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause(5, 40);
  for (int i = 0; i < samples; ++i) {
    std::this_thread::sleep_for(milliseconds(pause(random)));
    int idx = 0;
    {
      std::lock_guard lock(shared.mutex);  // the page cannot see the call before it is listed
      const auto raised = Clock::now();
      idx = sim.callAgent("01012345678");
      shared.raised[idx] = raised;
    }
    sim.farEndHangup(idx);
  }
  for (int waited = 0; waited < 100; ++waited) {
    {
      std::lock_guard lock(shared.mutex);
      if (shared.raised.empty()) break;
    }
    std::this_thread::sleep_for(milliseconds(10));
  }
  server.stop();  // ends the stream, and with it the page's reading
  page.join();

  std::lock_guard lock(shared.mutex);
  std::vector<double> sorted = shared.latencies;
  if (sorted.empty()) {
    std::fprintf(stderr, "no samples\n");
    return 1;
  }
  std::sort(sorted.begin(), sorted.end());
  const double p50 = percentile(sorted, 0.50);
  const double p90 = percentile(sorted, 0.90);
  const double p99 = percentile(sorted, 0.99);
  std::printf("event latency to the page's events stream, %zu samples (%zu lost)\n",
              sorted.size(), shared.raised.size());
  std::printf("  min %.3f ms  p50 %.3f ms  p90 %.3f ms  p99 %.3f ms  max %.3f ms\n",
              sorted.front(), p50, p90, p99, sorted.back());

  const std::string section = "push latency (" + bench::platform() + ")";
  const auto ms = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", value);
    return std::string(text);
  };
  bench::printResult(section, "p50", ms(p50));
  bench::printResult(section, "p90", ms(p90));
  bench::printResult(section, "p99", ms(p99), "a few ms");
  bench::printResult(section, "max", ms(sorted.back()));
  bench::printResult(section, "samples", std::to_string(sorted.size()));
  bench::printResult(section, "lost", std::to_string(shared.raised.size()), "0");
  return shared.raised.empty() ? 0 : 1;
}
