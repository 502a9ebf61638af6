// Throughput of the Events reply codec for replies of 1, 100 and 10,000 items: encoding as the
// server writes the reply (Lib::writeItems into a MessageWriter), and decoding as the client's
// proxy reads it back (TPBX_Proxy::Events over a channel that hands it the encoded reply, so
// only the transport is left out; the request is written and the list freed, as in a poll).
// Items per second and MB per second (10^6 bytes) each way.
//
//   codec_bench [--quick] [Google Benchmark options]
//
// Each case runs three times and the table takes the median; --quick runs it once, for a tenth
// of the usual time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/event_queue.h"
#include "bench/keeping_reporter.h"
#include "bench/result_line.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Intf.h"
#include "remoting/message_codec.h"
#include "remoting/bin_message.h"

namespace {

const std::vector<int> SIZES = {1, 100, 10000};
constexpr int REPETITIONS = 3;

// The items of a queue of `count`, filled as the bridge fills it.
std::unique_ptr<Lib::TItems> queuedItems(int count) {
  pbxsim::NullPbxApi api;
  bridge::TfrmMain frm(api);
  bench::queueCallEvents(frm, count);
  return frm.takeItems();
}

std::string encodedReply(const remoting::ClientId& client, const Lib::TItems& items) {
  auto reply = remoting::MessageWriter::call(client, Lib::PBX_SERVICE_NAME, "EventsResponse");
  Lib::writeItems(reply, "Result", &items);
  return std::move(reply).take();
}

// Answers every request with one fixed reply, as the HTTP client would hand it over.
class ReplayChannel : public remoting::ClientChannel {
 public:
  explicit ReplayChannel(std::string reply) : reply_(std::move(reply)) {}
  remoting::ChannelReply dispatch(std::string_view) override { return {200, reply_}; }

 private:
  std::string reply_;
};

void throughput(benchmark::State& state, int count, std::size_t bytes) {
  state.SetItemsProcessed(state.iterations() * count);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}

void encode(benchmark::State& state, int count) {
  const auto items = queuedItems(count);
  const remoting::ClientId client = remoting::ClientId::random();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string reply = encodedReply(client, *items);
    benchmark::DoNotOptimize(reply.data());
    bytes = reply.size();
  }
  throughput(state, count, bytes);
}

void decode(benchmark::State& state, int count) {
  const auto items = queuedItems(count);
  remoting::BinMessage message;
  std::string reply = encodedReply(message.clientId(), *items);
  const std::size_t bytes = reply.size();
  ReplayChannel channel(std::move(reply));
  Lib::TPBX_Proxy proxy(message, channel);
  {
    // The decoder must give back what was encoded, or its speed means nothing.
    const auto back = proxy.Events();
    bool same = back && back->Count() == items->Count();
    for (int i = 0; same && i < items->Count(); ++i) same = *(*back)[i] == *(*items)[i];
    if (!same) state.SkipWithError("the decoded items differ from the encoded ones");
  }
  for (auto _ : state) {
    auto back = proxy.Events();
    benchmark::DoNotOptimize(back.get());
  }
  throughput(state, count, bytes);
}

struct Direction {
  const char* name;
  const char* word;
  void (*run)(benchmark::State&, int);
};
const Direction DIRECTIONS[] = {
    {"BM_EncodeEventsReply", "encode", encode},
    {"BM_DecodeEventsReply", "decode", decode},
};

}  // namespace

int main(int argc, char** argv) {
  const bool quickRun = bench::takeFlag(argc, argv, "--quick");
  for (const Direction& direction : DIRECTIONS) {
    for (int count : SIZES) {
      auto* b = benchmark::RegisterBenchmark(direction.name, direction.run, count)
                    ->Arg(count)
                    ->Unit(benchmark::kMicrosecond);
      if (quickRun) {
        b->MinTime(0.05);
      } else {
        b->Repetitions(REPETITIONS)->DisplayAggregatesOnly(true);  // the median goes to the table
      }
    }
  }
  bench::KeepingReporter reporter;
  if (!bench::runRegisteredBenchmarks(argc, argv, reporter)) return 1;

  for (const Direction& direction : DIRECTIONS) {
    for (int count : SIZES) {
      const std::string name = std::string(direction.name) + "/" + std::to_string(count);
      const double items = reporter.counter(name, "items_per_second");
      const double bytes = reporter.counter(name, "bytes_per_second");
      if (!std::isfinite(items) || !std::isfinite(bytes)) continue;
      const std::string what = std::string(direction.word) + " " + bench::itemCount(count);
      bench::printResult("codec", what + ", items/s", bench::figure(items / 1e6, "M items/s"));
      bench::printResult("codec", what + ", MB/s", bench::figure(bytes / 1e6, "MB/s"));
    }
  }
  return 0;
}
