// The soak: many pollers take the event queue over loopback HTTP on the control's 300 ms beat
// while several PBX event threads queue items, for minutes, in the whole server stack of one
// Ringdesk (HTTP server, message dispatcher, the PBX invoker, TPBX over the main window's queue).
//
// It runs in rounds: the producers queue a fixed number of items each, then stop until the
// pollers have drained the queue, and the process's resident memory is sampled. At the end it
// checks that every item was delivered exactly once, that each poller saw each producer's items
// in increasing sequence, that no poll failed, and that resident memory after the last drain is
// not above that after the first (warm-up) drain by more than the larger of 2 MiB and 10 %.
// (Under ThreadSanitizer the memory is shown, not judged.) Exit code 0 only when all hold; the
// last line says "soak: passed" or "soak: FAILED".
//
// With glibc the heap in use is shown too: every connection gets a thread of its own, and the
// allocator keeps what each thread's arena once held, so at high item rates the resident set
// climbs for a while although the heap in use stays level.
//
//   soak [--seconds N] [--pollers N] [--producers N] [--rate N] [--produce-ms N]
//        [--interval-ms N]
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "delivery_ledger.h"
#include "remoting/http_client.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"
#include "resident_memory.h"
#include "soak_items.h"
#include "soak_run.h"

namespace {

using soak::Clock;
using soak::format;
using soak::mib;
using std::chrono::milliseconds;

constexpr const char* NAME = "soak";         // its RESULT lines' section and its verdict's
constexpr milliseconds POLL_TIMEOUT{10000};  // one Events call, connect to reply

struct Options {
  int seconds = 180;
  int pollers = 64;
  int producers = 8;
  int rate = 500;        // items per second per producer while producing
  int produceMs = 2000;  // how long the producers produce in a round
  int intervalMs = 300;  // the pollers' beat
};

bool parseOptions(int argc, char** argv, Options& options) {
  return soak::parseIntFlags(argc, argv,
                             {
                                 {"--seconds", &options.seconds, 1, 24 * 3600},
                                 {"--pollers", &options.pollers, 1, 1000},
                                 {"--producers", &options.producers, 1, 64},
                                 {"--rate", &options.rate, 1, 100000},
                                 {"--produce-ms", &options.produceMs, 1, 600000},
                                 {"--interval-ms", &options.intervalMs, 1, 60000},
                             }) &&
         soak::roundFits(options.rate, options.produceMs);
}

// Poll times in a histogram of fixed size: 50 µs steps up to 100 ms, 10 ms steps up to 10 s,
// then one step for anything longer.
class PollTimes {
 public:
  static constexpr int FINE = 2000;
  static constexpr int COARSE = 990;
  static constexpr std::size_t STEPS = FINE + COARSE + 1;

  void add(double ms) {
    ++counts_[step(ms)];
    ++total_;
  }
  void add(const PollTimes& other) {
    for (std::size_t i = 0; i < STEPS; ++i) counts_[i] += other.counts_[i];
    total_ += other.total_;
  }
  // The upper edge of the step that holds the p-th share of the polls.
  double percentile(double p) const {
    const auto rank = static_cast<std::uint64_t>(p * static_cast<double>(total_));
    std::uint64_t seen = 0;
    for (std::size_t i = 0; i < STEPS; ++i) {
      seen += counts_[i];
      if (seen > rank) return upperEdge(i);
    }
    return upperEdge(STEPS - 1);
  }

 private:
  static std::size_t step(double ms) {
    if (ms < 100) return static_cast<std::size_t>(ms / 0.05);
    if (ms < 10000) return FINE + static_cast<std::size_t>((ms - 100) / 10);
    return STEPS - 1;
  }
  static double upperEdge(std::size_t i) {
    if (i < FINE) return static_cast<double>(i + 1) * 0.05;
    return 100 + static_cast<double>(i - FINE + 1) * 10;
  }

  std::array<std::uint64_t, STEPS> counts_{};
  std::uint64_t total_ = 0;
};

// What one poller saw; written by its own thread only, read after it has ended (except
// lastPollBegan).
struct PollerStats {
  std::int64_t polls = 0;
  std::int64_t failures = 0;
  std::int64_t lateBeats = 0;  // beats missed because a poll took longer than the interval
  PollTimes pollMs;
  double maxPollMs = 0;
  std::string firstFailure;
  std::atomic<std::int64_t> lastPollBegan{-1};  // of the last poll that completed, ns since start
};

class Soak {
 public:
  explicit Soak(const Options& options)
      : options_(options),
        frm_(api_),
        dispatcher_(registry_),
        server_(std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher_),
        ledger_(options.producers, options.pollers),
        stats_(static_cast<std::size_t>(options.pollers)) {
    Lib::registerLibServer(registry_, [this] { return std::make_unique<bridge::TPBX>(frm_); });
  }

  int run();

 private:
  void poll(int poller, const std::string& url);
  void produce(int producer, int firstSeq, int count);
  bool drain(double& drainMs);
  std::int64_t sinceStart() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
  }

  const Options options_;
  soak::NullPbxApi api_;
  bridge::TfrmMain frm_;
  remoting::Registry registry_;
  remoting::MessageDispatcher dispatcher_;
  remoting::HttpServer server_;
  soak::DeliveryLedger ledger_;
  std::vector<PollerStats> stats_;
  std::mutex stopMutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;  // under stopMutex_
  Clock::time_point start_ = Clock::now();
};

void Soak::poll(int poller, const std::string& url) {
  PollerStats& stats = stats_[static_cast<std::size_t>(poller)];
  remoting::HttpClientChannel channel(url);
  channel.setTimeout(POLL_TIMEOUT);
  remoting::BinMessage message;
  Lib::TPBX_Proxy proxy(message, channel);
  soak::ItemChecker checker;
  const milliseconds interval(options_.intervalMs);
  // the pollers' beats are spread evenly over the interval, as independent pages' timers are
  auto next = Clock::now() + interval * poller / options_.pollers;
  while (true) {
    {
      std::unique_lock lock(stopMutex_);
      if (stopped_.wait_until(lock, next, [this] { return stopping_; })) break;
    }
    const auto began = Clock::now();
    const std::int64_t beganNs = sinceStart();
    std::unique_ptr<Lib::TItems> items;
    try {
      items = proxy.Events();
      if (!items) throw std::runtime_error("Events answered nil");
    } catch (const std::exception& e) {
      if (stats.failures++ == 0) stats.firstFailure = e.what();
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
    ++stats.polls;
    stats.pollMs.add(ms);
    stats.maxPollMs = std::max(stats.maxPollMs, ms);
    if (items) {
      for (const auto& item : *items) {
        if (!item) {
          ledger_.malformed("an empty slot in the items, at poller " + std::to_string(poller));
          continue;
        }
        const auto id = soak::identify(*item);
        if (!id) {
          ledger_.malformed("an item of kind " + std::to_string(item->ID()) +
                            " naming no producer, at poller " + std::to_string(poller));
          continue;
        }
        if (std::string fault = checker.check(*item, *id); !fault.empty()) {
          ledger_.malformed(std::move(fault));
        }
        ledger_.record(poller, *id);
      }
    }
    stats.lastPollBegan.store(beganNs);
    // a fixed beat, as the control's timer: a beat missed while polling is skipped, not made up
    next += interval;
    const auto now = Clock::now();
    if (next < now) {
      ++stats.lateBeats;
      next = now;
    }
  }
}

void Soak::produce(int producer, int firstSeq, int count) {
  const auto began = Clock::now();
  const milliseconds period(options_.produceMs);
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_until(began + period * i / count);
    soak::produceItem(frm_, producer, firstSeq + i);
  }
}

// Waits until the queue is empty and every poller has completed a poll that began after that,
// so that whatever was taken has also been accounted for.
bool Soak::drain(double& drainMs) {
  const auto began = Clock::now();
  const auto deadline = began + soak::DRAIN_DEADLINE;
  if (!soak::waitUntil(deadline, [this] { return frm_.itemCount() == 0; })) return false;
  const std::int64_t emptyAt = sinceStart();
  for (const PollerStats& stats : stats_) {
    if (!soak::waitUntil(deadline, [&] { return stats.lastPollBegan.load() >= emptyAt; })) {
      return false;
    }
  }
  drainMs = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  return true;
}

void result(const char* measure, const std::string& value, const std::string& goal) {
  soak::result(NAME, measure, value, goal);
}

int Soak::run() {
  server_.start();
  const std::string url = "http://127.0.0.1:" + std::to_string(server_.boundPort()) + "/bin";
  const int perRound = soak::itemsPerRound(options_.rate, options_.produceMs);
  std::printf(
      "soak: %d pollers every %d ms over %s; %d producers, %d items each per round of "
      "%d ms; for %d s\n",
      options_.pollers, options_.intervalMs, url.c_str(), options_.producers, perRound,
      options_.produceMs, options_.seconds);
  std::fflush(stdout);

  std::vector<std::thread> pollers;
  for (int p = 0; p < options_.pollers; ++p) pollers.emplace_back([this, p, url] { poll(p, url); });

  const soak::RoundBounds bounds(start_, options_.seconds, options_.produceMs, perRound);
  std::vector<soak::Round> rounds;
  rounds.reserve(bounds.expected());
  bool drained = true;
  for (int firstSeq = 0; bounds.another(rounds.size(), firstSeq); firstSeq += perRound) {
    ledger_.beginRound(firstSeq, perRound);
    std::vector<std::thread> producers;
    for (int p = 0; p < options_.producers; ++p) {
      producers.emplace_back([this, p, firstSeq, perRound] { produce(p, firstSeq, perRound); });
    }
    for (auto& t : producers) t.join();
    soak::Round round;
    drained = drain(round.drainMs);
    const soak::DeliveryCounts counts = ledger_.endRound();
    round.clean = counts.clean();
    round.resident = soak::residentBytes();
    round.heap = soak::heapInUseBytes();
    rounds.push_back(round);
    std::printf("round %zu: %lld items, ", rounds.size(), static_cast<long long>(counts.expected));
    if (!drained) {
      soak::printNotDrained();
      break;
    }
    if (round.clean) {
      std::printf("each delivered once");
    } else {
      std::printf(
          "%lld delivered, %lld lost, %lld twice, %lld stray, %lld out of order, "
          "%lld malformed",
          static_cast<long long>(counts.delivered), static_cast<long long>(counts.lost),
          static_cast<long long>(counts.duplicates), static_cast<long long>(counts.strays),
          static_cast<long long>(counts.outOfOrder), static_cast<long long>(counts.malformed));
    }
    soak::printRoundEnd(round);
  }

  {
    std::lock_guard lock(stopMutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  for (auto& t : pollers) t.join();
  server_.stop();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();

  const soak::DeliveryCounts totals = ledger_.totals();

  std::int64_t polls = 0;
  std::int64_t failures = 0;
  std::int64_t lateBeats = 0;
  double maxPollMs = 0;
  std::string firstFailure;
  PollTimes pollMs;
  for (const PollerStats& stats : stats_) {
    polls += stats.polls;
    failures += stats.failures;
    lateBeats += stats.lateBeats;
    maxPollMs = std::max(maxPollMs, stats.maxPollMs);
    if (firstFailure.empty()) firstFailure = stats.firstFailure;
    pollMs.add(stats.pollMs);
  }

  const soak::MemoryGrowth memory =
      soak::judgeGrowth(rounds.front().resident, rounds.back().resident);

  std::printf("\nsoak summary: %.1f s, rounds: %zu\n", elapsed, rounds.size());
  std::printf(
      "  items: %lld produced, %lld delivered once, %lld lost, %lld twice, %lld stray, "
      "%lld out of order, %lld malformed\n",
      static_cast<long long>(totals.expected), static_cast<long long>(totals.delivered),
      static_cast<long long>(totals.lost), static_cast<long long>(totals.duplicates),
      static_cast<long long>(totals.strays), static_cast<long long>(totals.outOfOrder),
      static_cast<long long>(totals.malformed));
  std::printf(
      "  polls: %lld, %lld failed, %lld late beats; poll time p50 %.2f ms, p99 %.2f ms, "
      "max %.1f ms\n",
      static_cast<long long>(polls), static_cast<long long>(failures),
      static_cast<long long>(lateBeats), pollMs.percentile(0.50), pollMs.percentile(0.99),
      maxPollMs);
  if (!firstFailure.empty()) std::printf("  first failed poll: %s\n", firstFailure.c_str());
  soak::printResidentSeries(rounds);
  std::printf(
      "  resident memory: %.1f MiB after the first drain, %.1f MiB after the last "
      "(%+.1f MiB; allowed +%.1f MiB%s)\n",
      mib(memory.first), mib(memory.last), memory.growthMib, mib(memory.margin),
      memory.judgedNote().c_str());
  const std::uint64_t firstHeap = rounds.front().heap;
  const std::uint64_t lastHeap = rounds.back().heap;
  if (firstHeap > 0 && lastHeap > 0) {
    // shown, not judged: it tells a leak (heap grows) from memory the allocator keeps (it does not)
    std::printf(
        "  heap in use: %.2f MiB after the first drain, %.2f MiB after the last "
        "(%+.2f MiB)\n",
        mib(firstHeap), mib(lastHeap), mib(lastHeap) - mib(firstHeap));
  }
  for (const std::string& note : ledger_.notes()) std::printf("  fault: %s\n", note.c_str());

  const std::string none = "0";
  result("items produced", std::to_string(totals.expected), "");
  result("items delivered once", std::to_string(totals.delivered), std::to_string(totals.expected));
  result("items lost", std::to_string(totals.lost), none);
  result("items delivered twice or stray", std::to_string(totals.duplicates + totals.strays), none);
  result("items out of order", std::to_string(totals.outOfOrder), none);
  result("items malformed", std::to_string(totals.malformed), none);
  result("polls", std::to_string(polls), "");
  result("failed polls", std::to_string(failures), none);
  result("poll time p50", format("%.2f ms", pollMs.percentile(0.50)), "");
  result("poll time p99", format("%.2f ms", pollMs.percentile(0.99)), "");
  result("poll time max", format("%.1f ms", maxPollMs), "");
  result("RSS after first drain", format("%.1f MiB", mib(memory.first)), "");
  result("RSS after last drain", format("%.1f MiB", mib(memory.last)), "");
  result("RSS growth", format("%+.1f MiB", memory.growthMib), memory.goal());

  if (firstHeap > 0 && lastHeap > 0) {
    result("heap in use growth", format("%+.2f MiB", mib(lastHeap) - mib(firstHeap)), "");
  }

  std::vector<std::string> reasons;
  if (!drained) reasons.push_back("a round was not drained");
  if (!totals.clean()) reasons.push_back("items not delivered exactly once and in order");
  if (failures > 0) reasons.push_back("failed polls");
  if (memory.grew()) reasons.push_back("resident memory grew");
  return soak::verdict(NAME, reasons);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: soak [--seconds N] [--pollers N] [--producers N] [--rate N] "
                 "[--produce-ms N] [--interval-ms N]\n"
                 "  (at most %lld items per producer in a round: rate * produce-ms / 1000)\n",
                 static_cast<long long>(soak::MAX_ITEMS_PER_ROUND));
    return 2;
  }
  try {
    return Soak(options).run();
  } catch (const std::exception& e) {
    return soak::verdict(NAME, {e.what()});
  }
}
