// Event latency as a page sees it: from a PBX event (a call to the agent, raised by the
// simulated PBX) until a client that polls Events every 300 ms over loopback HTTP has fetched
// its item. Prints the distribution in milliseconds.
//
//   event_latency [samples]    (default 100; one sample takes about 0.45 s)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "pbxsim/PbxSimulator.h"
#include "remoting/http_client.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds POLL_INTERVAL{300};

double percentile(std::vector<double> sorted, double p) {
  const std::size_t i = std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()));
  return sorted[i];
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;

  pbxsim::SimSettings settings;
  settings.servers = {"127.0.0.1"};
  settings.accounts = {{"1001", "bench", {"301"}}};
  settings.timing = {milliseconds(0), milliseconds(0), milliseconds(0)};
  pbxsim::PbxSimulator sim(settings);
  bridge::TfrmMain frm(sim);

  remoting::Registry registry;
  Lib::registerLibServer(registry, [&frm] { return std::make_unique<bridge::TPBX>(frm); });
  remoting::MessageDispatcher dispatcher(registry);
  remoting::HttpServer server(std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher);
  server.start();
  const std::string url = "http://127.0.0.1:" + std::to_string(server.boundPort()) + "/bin";

  std::mutex mutex;
  std::map<int, Clock::time_point> raised;  // call index -> when the PBX raised its call
  std::vector<double> latencies;
  std::atomic<bool> done{false};

  // The client: one poll every 300 ms on a fixed beat, as the control's window timer.
  std::thread client([&] {
    remoting::HttpClientChannel channel(url);
    remoting::BinMessage message;
    Lib::TPBX_Proxy proxy(message, channel);
    proxy.Login("127.0.0.1", "1001", "bench");
    auto next = Clock::now();
    while (!done.load()) {
      next += POLL_INTERVAL;
      std::this_thread::sleep_until(next);
      auto items = proxy.Events();
      const auto fetched = Clock::now();
      std::lock_guard lock(mutex);
      for (const auto& item : *items) {
        if (item->ID() != 4) continue;  // the incoming call item
        auto it = raised.find(item->call_idx());
        if (it == raised.end()) continue;
        latencies.push_back(std::chrono::duration<double, std::milli>(fetched - it->second).count());
        raised.erase(it);
      }
    }
  });

  while (!sim.loggedIn()) std::this_thread::sleep_for(milliseconds(10));
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause(100, 800);
  for (int i = 0; i < samples; ++i) {
    std::this_thread::sleep_for(milliseconds(pause(random)));
    int idx = 0;
    {
      std::lock_guard lock(mutex);
      idx = sim.callAgent("01012345678");
      raised[idx] = Clock::now();
    }
    sim.farEndHangup(idx);  // the caller gives up again, so calls do not pile up
  }
  // let the last items be fetched
  for (int waited = 0; waited < 20; ++waited) {
    {
      std::lock_guard lock(mutex);
      if (raised.empty()) break;
    }
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
  done.store(true);
  client.join();
  server.stop();

  std::lock_guard lock(mutex);
  if (latencies.empty()) {
    std::fprintf(stderr, "no samples\n");
    return 1;
  }
  std::sort(latencies.begin(), latencies.end());
  double sum = 0;
  for (double l : latencies) sum += l;
  std::printf("event latency, poll every %lld ms, %zu samples (%zu lost)\n",
              static_cast<long long>(POLL_INTERVAL.count()), latencies.size(), raised.size());
  std::printf("  min %.1f ms  p50 %.1f ms  p90 %.1f ms  p99 %.1f ms  max %.1f ms  mean %.1f ms\n",
              latencies.front(), percentile(latencies, 0.50), percentile(latencies, 0.90),
              percentile(latencies, 0.99), latencies.back(), sum / latencies.size());
  return raised.empty() ? 0 : 1;
}
