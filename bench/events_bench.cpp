// The hand-over of the event queue: Events on a queue of 10,000 items, alone, with freeing the
// handed-over list, and with writing the list into a reply message as the server does.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bridge/PBX_Impl.h"
#include "bridge/PbxApi.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Intf.h"
#include "remoting/binmessage.h"

namespace {

constexpr int QUEUED = 10000;

// A component that takes every request and raises nothing.
class QuietPbxApi : public bridge::PbxApi {
 public:
  void OpenSession(bridge::ApiText, bridge::ApiText, bridge::ApiText) override {}
  void CloseSession() override {}
  std::int32_t Dial(bridge::ApiText) override { return 0; }
  void Answer(std::int32_t) override {}
  void Hangup(std::int32_t) override {}
  void Hold(std::int32_t) override {}
  void Transfer(std::int32_t, bridge::ApiText) override {}
  std::int32_t Pickup(bridge::ApiText) override { return 0; }
  void AutoCallback(bridge::ApiText) override {}
  void setEventSink(bridge::PbxApiEvents*) override {}
};

// A ringing item with every text field the size a PBX gives.
void fill(bridge::TfrmMain& frm) {
  for (int i = 0; i < QUEUED; ++i) {
    frm.APICallRinging(i, "SID0000123-1", "SID0000123-2", "01012345678", "1001",
                       "SIP/01012345678-0000007b", "SIP/1001-0000007b", "301");
  }
}

void BM_EventsHandOver(benchmark::State& state) {
  QuietPbxApi api;
  bridge::TfrmMain frm(api);
  for (auto _ : state) {
    state.PauseTiming();
    fill(frm);
    state.ResumeTiming();
    auto items = bridge::TPBX(frm).Events();
    benchmark::DoNotOptimize(items.get());
    state.PauseTiming();
    if (items->Count() != QUEUED) state.SkipWithError("items lost");
    items.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * QUEUED);
}
// A fixed count: only the hand-over is timed, the filling between is not and takes far longer.
BENCHMARK(BM_EventsHandOver)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_EventsHandOverAndFree(benchmark::State& state) {
  QuietPbxApi api;
  bridge::TfrmMain frm(api);
  for (auto _ : state) {
    state.PauseTiming();
    fill(frm);
    state.ResumeTiming();
    auto items = bridge::TPBX(frm).Events();
    benchmark::DoNotOptimize(items.get());
    items.reset();
  }
  state.SetItemsProcessed(state.iterations() * QUEUED);
}
BENCHMARK(BM_EventsHandOverAndFree)->Unit(benchmark::kMicrosecond)->Iterations(300);

void BM_EventsHandOverAndReply(benchmark::State& state) {
  QuietPbxApi api;
  bridge::TfrmMain frm(api);
  const remoting::ClientId client = remoting::ClientId::random();
  std::size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fill(frm);
    state.ResumeTiming();
    auto items = bridge::TPBX(frm).Events();
    auto reply = remoting::MessageWriter::call(client, "PBX", "EventsResponse");
    Lib::writeItems(reply, "Result", items.get());
    bytes = reply.bytes().size();
    benchmark::DoNotOptimize(reply.bytes().data());
    items.reset();
  }
  state.SetItemsProcessed(state.iterations() * QUEUED);
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_EventsHandOverAndReply)->Unit(benchmark::kMicrosecond)->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
