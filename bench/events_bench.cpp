// The hand-over of the event queue against its length (1 to 100,000 queued items): Events
// alone, Events with freeing the handed-over list, and a whole Events request served as the
// server serves it (dispatcher, invoker, hand-over, reply written, list freed). Each prints its
// time per drained queue and per item; the per-item cost at 100,000 against 1,000 items shows
// whether the cost grows linearly with the queue. One Events reply carries at most
// EVENTS_BATCH_BYTES of items (about 20,000 of these), so the longest queues take several calls,
// as they take several polls.
//
//   events_bench [--quick] [Google Benchmark options]
//
// Only the hand-over is timed (manual time); filling the queue between calls is not, and takes
// far longer, so each length runs a fixed number of calls, three times over; the table takes the
// median. --quick runs about a tenth of the calls, once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/event_queue.h"
#include "bench/keeping_reporter.h"
#include "bench/result_line.h"
#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "remoting/message_codec.h"
#include "remoting/registry.h"
#include "remoting/message_dispatcher.h"

namespace {

using Clock = std::chrono::steady_clock;

const std::vector<int> LENGTHS = {1, 10, 100, 1000, 10000, 100000};
constexpr int RATIO_LONG = 100000;
constexpr int RATIO_SHORT = 1000;
constexpr int REPETITIONS = 3;

bool quickRun = false;

// Calls per length: about a million queued items in all, at least 10 and at most 1,000 calls.
int callsFor(int length) {
  const int budget = quickRun ? 100000 : 1000000;
  const int least = quickRun ? 3 : 10;
  const int most = quickRun ? 100 : 1000;
  return std::clamp(budget / length, least, most);
}

double since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void perItem(benchmark::State& state, int length) {
  state.SetItemsProcessed(state.iterations() * length);
  state.counters["per_item"] = benchmark::Counter(
      length, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Events alone, until the queue is empty: the queue's items change hands under the lock.
void handOver(benchmark::State& state, int length) {
  pbxsim::NullPbxApi api;
  bridge::TfrmMain frm(api);
  std::vector<std::unique_ptr<Lib::TItems>> batches;  // freed after the clock has stopped
  for (auto _ : state) {
    bench::queueCallEvents(frm, length);
    int taken = 0;
    const auto start = Clock::now();
    while (taken < length) {
      batches.push_back(bridge::TPBX(frm).Events());
      if (batches.back()->Count() == 0) break;
      taken += batches.back()->Count();
    }
    state.SetIterationTime(since(start));
    batches.clear();
    if (taken != length || frm.itemCount() != 0) state.SkipWithError("items lost");
  }
  perItem(state, length);
}

// Events and the freeing of the list, which the caller inherits. Past the processor's caches the
// freeing costs more per item: once the heap has been through a fill and a free, the allocator
// hands a new fill blocks spread all over it, and freeing and merging them in queue order then
// touches memory all over the heap (a fresh heap frees 100,000 items at well under twice the
// per-item cost of 1,000).
void handOverAndFree(benchmark::State& state, int length) {
  pbxsim::NullPbxApi api;
  bridge::TfrmMain frm(api);
  for (auto _ : state) {
    bench::queueCallEvents(frm, length);
    int taken = 0;
    const auto start = Clock::now();
    while (taken < length) {
      auto items = bridge::TPBX(frm).Events();
      benchmark::DoNotOptimize(items.get());
      if (items->Count() == 0) break;
      taken += items->Count();
    }
    state.SetIterationTime(since(start));
    if (taken != length || frm.itemCount() != 0) state.SkipWithError("items left in the queue");
  }
  perItem(state, length);
}

// One Events request as the server performs it, without the HTTP transport.
void served(benchmark::State& state, int length) {
  pbxsim::NullPbxApi api;
  bridge::TfrmMain frm(api);
  remoting::Registry registry;
  Lib::registerLibServer(registry, [&frm] { return std::make_unique<bridge::TPBX>(frm); });
  remoting::MessageDispatcher dispatcher(registry);
  const std::string request =
      remoting::MessageWriter::call(remoting::ClientId::random(), Lib::PBX_SERVICE_NAME, "Events")
          .take();
  std::size_t replyBytes = 0;  // the longest reply
  for (auto _ : state) {
    bench::queueCallEvents(frm, length);
    bool failed = false;
    const auto start = Clock::now();
    while (frm.itemCount() > 0 && !failed) {
      remoting::DispatchResult reply = dispatcher.dispatch(request);
      benchmark::DoNotOptimize(reply.body.data());
      failed = reply.status != 200;
      replyBytes = std::max(replyBytes, reply.body.size());
    }
    state.SetIterationTime(since(start));
    if (failed || frm.itemCount() != 0) state.SkipWithError("Events failed");
  }
  perItem(state, length);
  state.counters["reply_bytes"] = static_cast<double>(replyBytes);
}

struct Variant {
  const char* name;
  const char* label;  // in the measures of the results table
  void (*run)(benchmark::State&, int);
};
const Variant VARIANTS[] = {
    {"BM_EventsHandOver", "hand-over", handOver},
    {"BM_EventsHandOverAndFree", "hand-over and free", handOverAndFree},
    {"BM_EventsServed", "served", served},
};

std::string runName(const Variant& variant, int length) {
  return std::string(variant.name) + "/" + std::to_string(length);
}

}  // namespace

int main(int argc, char** argv) {
  quickRun = bench::takeFlag(argc, argv, "--quick");
  for (const Variant& variant : VARIANTS) {
    for (int length : LENGTHS) {
      benchmark::RegisterBenchmark(variant.name, variant.run, length)
          ->Arg(length)
          ->Iterations(callsFor(length))
          ->Repetitions(quickRun ? 1 : REPETITIONS)
          ->DisplayAggregatesOnly(!quickRun)  // the median goes to the table
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
  bench::KeepingReporter reporter;
  if (!bench::runRegisteredBenchmarks(argc, argv, reporter)) return 1;

  const std::string section = "Events hand-over";
  const Variant& take = VARIANTS[0];
  const Variant& whole = VARIANTS[2];
  for (int length : LENGTHS) {
    const double seconds = reporter.seconds(runName(take, length));
    if (std::isfinite(seconds)) {
      bench::printResult(section, bench::itemCount(length) + ", hand-over",
                         bench::figure(seconds * 1e9, "ns"));
    }
  }
  for (int length : LENGTHS) {
    const double perItemSeconds = reporter.counter(runName(whole, length), "per_item");
    if (std::isfinite(perItemSeconds)) {
      bench::printResult(section, bench::itemCount(length) + " served, per item",
                         bench::figure(perItemSeconds * 1e9, "ns"));
    }
  }
  for (const Variant& variant : VARIANTS) {
    const double longer = reporter.counter(runName(variant, RATIO_LONG), "per_item");
    const double shorter = reporter.counter(runName(variant, RATIO_SHORT), "per_item");
    if (std::isfinite(longer) && std::isfinite(shorter) && shorter > 0) {
      bench::printResult(section,
                         std::string(variant.label) + ", per item " + bench::grouped(RATIO_LONG) +
                             " vs " + bench::grouped(RATIO_SHORT),
                         bench::figure(longer / shorter, "×"), "linear");
    }
  }
  return 0;
}
