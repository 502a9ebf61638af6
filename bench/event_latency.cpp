// Event latency as the page sees it: from a call to the agent, raised by the simulated PBX at a
// random moment, until the control fires the page's OnCallRinging. Everything between is the
// real thing: the bridge queues the item, the control's event pump fetches it with Events over
// loopback HTTP on its 300 ms timer and fires one page event per item.
//
//   event_latency [--quick] [samples]    (default 100 samples, --quick 20; about 0.45 s each)
//
// The control lives on one thread, as on the page's thread: it is made, logged on, polled and
// destroyed there, and its timer ticks there like a window timer (SetTimer restarts the period,
// a late tick is not repeated). The main thread only plays the PBX.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/result_line.h"
#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Invk.h"
#include "control/call_host.h"
#include "control/CallU.h"
#include "pbxsim/pbx_simulator.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"
#include "testkit/control_page.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds POLL_INTERVAL{300};
constexpr milliseconds GOAL_P99 = POLL_INTERVAL + milliseconds(2);

// What the PBX raised and what the page received, shared by the PBX side and the page thread.
struct Samples {
  std::mutex mutex;
  std::map<int, Clock::time_point> raised;  // call index -> when its call was raised
  std::vector<double> latencies;            // ms, in arrival order
};

// The page: records when each raised call's OnCallRinging arrives, and its session results.
class Page : public testkit::SessionResultPage {
 public:
  explicit Page(Samples& samples) : samples_(samples) {}

  void OnCallRinging(Integer call_idx, Str, Str, Str, Str, Str, Str, Str) override {
    const auto arrived = Clock::now();
    std::lock_guard lock(samples_.mutex);
    const auto it = samples_.raised.find(call_idx);
    if (it == samples_.raised.end()) return;
    samples_.latencies.push_back(
        std::chrono::duration<double, std::milli>(arrived - it->second).count());
    samples_.raised.erase(it);
  }

 private:
  Samples& samples_;
};

// The page thread's timer, ticking as a window timer: enabling (re)starts the period, the next
// tick is due one period after the last was due, and ticks that fell due while a pass ran come
// as one, right after it.
class PageTimer : public control::HostTimer {
 public:
  void enable() override { due_ = Clock::now() + POLL_INTERVAL; }
  void disable() override { due_.reset(); }
  bool enabled() const override { return due_.has_value(); }

  std::optional<Clock::time_point> due() const { return due_; }
  void fire() {  // before the pass, which may enable or disable the timer itself
    if (due_) *due_ += POLL_INTERVAL;
  }
  void passEnded() {
    if (due_) *due_ = std::max(*due_, Clock::now());
  }

 private:
  std::optional<Clock::time_point> due_;
};

// A failed pass is a failed run: counted and printed, never waited on.
class CountingErrorBox : public control::HostErrorBox {
 public:
  void showError(const std::string& message) override {
    std::fprintf(stderr, "error box: %s\n", message.c_str());
    shown.fetch_add(1);
  }
  std::atomic<int> shown{0};
};

class LocalClock : public control::HostClock {
 public:
  std::string localDateTimeText() override {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
  }
};

// The page's thread: the control, its host and its timer, until stop() is called.
class PageThread {
 public:
  PageThread(Samples& samples, int port) : page_(samples), port_(port) {
    thread_ = std::thread([this] { run(); });
  }
  ~PageThread() { stop(); }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  int errors() const { return errorBox_.shown.load(); }
  bool loggedIn() const { return page_.lastSessionResult() == control::SESSION_LOGIN; }

 private:
  void run() {
    testkit::HiddenMemo memo;  // the debug log view stays hidden, as on a page that does not debug
    LocalClock clock;
    control::TCALL call(control::CallHost{timer_, memo, errorBox_, clock});
    call.setPort(port_);
    call.setPBXServer("127.0.0.1");
    call.setSink(&page_);
    try {
      call.DoLogon("1001", "bench");
    } catch (const std::exception& e) {
      errorBox_.showError(std::string("DoLogon: ") + e.what());
      return;
    }
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      const auto due = timer_.due();
      if (!due) {
        wake_.wait(lock);
        continue;
      }
      if (wake_.wait_until(lock, *due, [this] { return stopping_; })) break;
      lock.unlock();
      timer_.fire();
      call.TimerTimer();
      timer_.passEnded();
      lock.lock();
    }
  }

  Page page_;
  const int port_;
  PageTimer timer_;  // touched only on the page thread
  CountingErrorBox errorBox_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once everything else exists
};

// The nearest-rank percentile of sorted values.
double percentile(const std::vector<double>& sorted, double p) {
  const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

int main(int argc, char** argv) {
  const bool quickRun = bench::takeFlag(argc, argv, "--quick");
  const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : quickRun ? 20 : 100;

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
  server.setPort(0);
  server.start();

  Samples shared;
  PageThread page(shared, server.boundPort());

  // The page has its login result once the control polls on its own.
  const auto loginDeadline = Clock::now() + std::chrono::seconds(10);
  while (!page.loggedIn() && Clock::now() < loginDeadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  if (!page.loggedIn()) {
    std::fprintf(stderr, "the control did not log in\n");
    return 1;
  }

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pause(100, 800);  // not a multiple of the poll: any phase
  for (int i = 0; i < samples; ++i) {
    std::this_thread::sleep_for(milliseconds(pause(random)));
    int idx = 0;
    {
      // Held while raising, so the page cannot see the call before it is on the list.
      std::lock_guard lock(shared.mutex);
      const auto raised = Clock::now();
      idx = sim.callAgent("01012345678");
      shared.raised[idx] = raised;
    }
    sim.farEndHangup(idx);  // the caller gives up again, so calls do not pile up
  }
  // Let the last items be fetched.
  for (int waited = 0; waited < 20; ++waited) {
    {
      std::lock_guard lock(shared.mutex);
      if (shared.raised.empty()) break;
    }
    std::this_thread::sleep_for(POLL_INTERVAL);
  }
  page.stop();
  server.stop();

  std::lock_guard lock(shared.mutex);
  std::vector<double> sorted = shared.latencies;
  if (sorted.empty()) {
    std::fprintf(stderr, "no samples\n");
    return 1;
  }
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double l : sorted) sum += l;
  const double p50 = percentile(sorted, 0.50);
  const double p90 = percentile(sorted, 0.90);
  const double p99 = percentile(sorted, 0.99);
  std::printf("event latency to the page event, poll every %lld ms, %zu samples (%zu lost)\n",
              static_cast<long long>(POLL_INTERVAL.count()), sorted.size(), shared.raised.size());
  std::printf("  min %.1f ms  p50 %.1f ms  p90 %.1f ms  p99 %.1f ms  max %.1f ms  mean %.1f ms\n",
              sorted.front(), p50, p90, p99, sorted.back(), sum / sorted.size());

  const std::string section = "event latency";
  const auto ms = [](double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f ms", value);
    return std::string(text);
  };
  bench::printResult(section, "p50", ms(p50));
  bench::printResult(section, "p90", ms(p90));
  bench::printResult(section, "p99", ms(p99), "≤ " + std::to_string(GOAL_P99.count()) + " ms");
  bench::printResult(section, "max", ms(sorted.back()));
  bench::printResult(section, "samples", std::to_string(sorted.size()));
  bench::printResult(section, "lost", std::to_string(shared.raised.size()), "0");
  return shared.raised.empty() && page.errors() == 0 ? 0 : 1;
}
