// Event latency on the browser road: from a call to the agent, raised by the simulated PBX at a
// random moment, until its ringing item arrives on a page's events stream. Everything between is
// the real thing: the bridge queues (and numbers) the item, the stream takes it at once, the
// server writes it as a Server-Sent Event over loopback HTTP, and the client reads it. Beside the
// 300 ms poll of the control (event_latency), this is what a page in today's browsers sees.
//
//   push_latency [--quick] [samples]    (default 200 samples, --quick 40)
//   push_latency --ringdesk PORT --control PORT [--quick] [samples]
//
// The second form measures a running Ringdesk (bench/push-ringdesk starts ringdesk.exe under
// Wine for it): the calls are raised through the simulated PBX's control port, and the time runs
// from the control line sent until the ringing item arrives on the stream.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <optional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "bench/platform.h"
#include "bench/result_line.h"
#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "bridge/page_streams.h"
#include "contract/Lib_Invk.h"
#include "contract/lib_json.h"
#include "pbxsim/pbx_simulator.h"
#include "remoting/browser_gate.h"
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

// The stream's arrivals by call index: a call's index is known only once the PBX has raised it
// (for a running Ringdesk, once its control port answers), which may be after its item came.
struct Arrivals {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<int, Clock::time_point> ringing;
  bool loggedIn = false;
};

// The page's stream: reads the events as they come and records each ringing item's arrival.
void readArrivals(tcp::socket& socket, Arrivals& arrivals) {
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
      std::lock_guard lock(arrivals.mutex);
      if (event.find("\"ID\":8,") != std::string::npos &&
          event.find("\"value\":12292") != std::string::npos) {
        arrivals.loggedIn = true;
      }
      const std::size_t idx = event.find("\"call_idx\":");
      if (event.find(RINGING_KIND) != std::string::npos && idx != std::string::npos) {
        arrivals.ringing.emplace(std::atoi(event.c_str() + idx + 11), arrived);
      }
      arrivals.changed.notify_all();
    }
  }
}

// One line to the simulator's control port and its reply line.
std::string controlLine(asio::io_context& io, int port, const std::string& line) {
  tcp::socket control(io);
  control.connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)));
  asio::write(control, asio::buffer(line + "\n"));
  std::string reply;
  char c = 0;
  boost::system::error_code ec;
  while (asio::read(control, asio::buffer(&c, 1), ec) == 1 && c != '\n') reply += c;
  return reply;
}

// One request to the running Ringdesk, its reply ignored (the result comes as an event).
void postJson(asio::io_context& io, int port, const std::string& body) {
  tcp::socket socket(io);
  socket.connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)));
  asio::write(socket, asio::buffer("POST /json HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Content-Type: application/json\r\nContent-Length: " +
                                   std::to_string(body.size()) + "\r\n\r\n" + body));
  char buffer[1024];
  boost::system::error_code ec;
  while (socket.read_some(asio::buffer(buffer), ec) > 0) {
  }
}

double percentile(const std::vector<double>& sorted, double p) {
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// Opens a page's events stream on the server at `port`, as a local program (no Origin, its own
// field instead).
void subscribe(tcp::socket& socket, int port) {
  socket.connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)));
  asio::write(socket, asio::buffer("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Accept: text/event-stream\r\n" +
                                   std::string(remoting::LOCAL_CLIENT_FIELD) + "\r\n\r\n"));
}

// How long the ringing item of call `idx`, raised at `raised`, took to arrive (waiting up to
// `wait` for it), or nothing when it did not come.
std::optional<double> latencyOf(Arrivals& arrivals, int idx, Clock::time_point raised,
                                std::chrono::milliseconds wait) {
  std::unique_lock lock(arrivals.mutex);
  if (!arrivals.changed.wait_for(lock, wait, [&] { return arrivals.ringing.count(idx) != 0; })) {
    return std::nullopt;
  }
  return std::chrono::duration<double, std::milli>(arrivals.ringing[idx] - raised).count();
}

// The table's rows and a summary line; the exit code: 0 when nothing was lost.
int report(const std::string& where, std::vector<double> sorted, std::size_t lost) {
  if (sorted.empty()) {
    std::fprintf(stderr, "no samples\n");
    return 1;
  }
  std::sort(sorted.begin(), sorted.end());
  const double p50 = percentile(sorted, 0.50);
  const double p90 = percentile(sorted, 0.90);
  const double p99 = percentile(sorted, 0.99);
  std::printf("event latency to the events stream (%s), %zu samples (%zu lost)\n", where.c_str(),
              sorted.size(), lost);
  std::printf("  min %.3f ms  p50 %.3f ms  p90 %.3f ms  p99 %.3f ms  max %.3f ms\n", sorted.front(),
              p50, p90, p99, sorted.back());
  const std::string section = "push latency (" + where + ")";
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
  bench::printResult(section, "lost", std::to_string(lost), "0");
  return lost == 0 ? 0 : 1;
}

}  // namespace

// The latencies measured against a running Ringdesk, or none when it could not be driven.
std::vector<double> measureRunning(int ringdeskPort, int controlPort, int samples,
                                   std::size_t& lost) {
  asio::io_context io;
  tcp::socket socket(io);
  subscribe(socket, ringdeskPort);
  Arrivals arrivals;
  std::thread page([&] { readArrivals(socket, arrivals); });
  std::this_thread::sleep_for(milliseconds(200));  // the stream subscribes before the login
  postJson(io, ringdeskPort,
           R"({"jsonrpc":"2.0","id":1,"method":"Login","params":{"server_addr":"127.0.0.1",)"
           R"("username":"1001","passwd":"demo1001"}})");
  std::vector<double> latencies;
  {
    std::unique_lock lock(arrivals.mutex);
    if (!arrivals.changed.wait_for(lock, std::chrono::seconds(10),
                                   [&] { return arrivals.loggedIn; })) {
      std::fprintf(stderr, "the agent did not log on\n");
      lost = static_cast<std::size_t>(samples);
    }
  }
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause(5, 40);
  for (int i = 0; i < samples && lost == 0; ++i) {
    std::this_thread::sleep_for(milliseconds(pause(random)));
    const auto raised = Clock::now();
    const std::string reply = controlLine(io, controlPort, "call-agent 01012345678");
    if (reply.rfind("ok ", 0) != 0) {
      ++lost;
      continue;
    }
    const int idx = std::atoi(reply.c_str() + 3);
    if (const auto latency = latencyOf(arrivals, idx, raised, std::chrono::seconds(5))) {
      latencies.push_back(*latency);
    } else {
      ++lost;
    }
    controlLine(io, controlPort, "hangup " + std::to_string(idx));
  }
  boost::system::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
  page.join();
  return latencies;
}

int main(int argc, char** argv) {
  const bool quickRun = bench::takeFlag(argc, argv, "--quick");
  int ringdeskPort = 0;
  int controlPort = 0;
  for (int i = 1; i + 1 < argc;) {
    const std::string option = argv[i];
    if (option != "--ringdesk" && option != "--control") {
      ++i;
      continue;
    }
    (option == "--ringdesk" ? ringdeskPort : controlPort) = std::atoi(argv[i + 1]);
    for (int j = i; j + 2 < argc + 1; ++j) argv[j] = argv[j + 2];
    argc -= 2;
  }
  const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : quickRun ? 40 : 200;
  if (ringdeskPort != 0) {
    std::size_t lost = 0;
    std::vector<double> latencies = measureRunning(ringdeskPort, controlPort, samples, lost);
    return report("ringdesk.exe under Wine", std::move(latencies), lost);
  }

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

  // The page subscribes, then the agent logs on.
  asio::io_context io;
  tcp::socket socket(io);
  subscribe(socket, server.boundPort());
  Arrivals arrivals;
  std::thread page([&] { readArrivals(socket, arrivals); });
  while (!frm.EventItems().subscribed()) std::this_thread::sleep_for(milliseconds(1));
  frm.API().OpenSession("127.0.0.1", "1001", "bench");

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause(5, 40);
  std::vector<std::pair<int, Clock::time_point>> raised;
  for (int i = 0; i < samples; ++i) {
    std::this_thread::sleep_for(milliseconds(pause(random)));
    const auto at = Clock::now();
    const int idx = sim.callAgent("01012345678");
    raised.emplace_back(idx, at);
    sim.farEndHangup(idx);
  }
  std::vector<double> latencies;
  std::size_t lost = 0;
  for (const auto& [idx, at] : raised) {
    if (const auto latency = latencyOf(arrivals, idx, at, milliseconds(1000))) {
      latencies.push_back(*latency);
    } else {
      ++lost;
    }
  }
  server.stop();  // ends the stream, and with it the page's reading
  page.join();
  return report(bench::platform(), std::move(latencies), lost);
}
