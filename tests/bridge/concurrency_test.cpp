// Many event threads queue while many pollers take the queue: every item is delivered exactly
// once, each poller sees each producer's items in the order they were queued, and a login result
// is always the first item of its session. Meant to be run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "recording_pbx_api.h"

namespace bridge {
namespace {

using testing::RecordingPbxApi;

constexpr int PRODUCERS = 6;
constexpr int ITEMS_PER_PRODUCER = 2000;
constexpr int POLLERS = 4;

// One poll as the server performs it: a new service object for the call.
std::unique_ptr<Lib::TItems> poll(TfrmMain& frm) { return TPBX(frm).Events(); }

TEST(BridgeConcurrency, EveryItemIsDeliveredOnceAndInEachProducersOrder) {
  RecordingPbxApi api;
  TfrmMain frm(api);
  frm.setIsLog(true);
  constexpr int TOTAL = PRODUCERS * ITEMS_PER_PRODUCER;

  std::atomic<int> producing{PRODUCERS};
  // per poller: the (producer, sequence) pairs in the order it received them
  std::vector<std::vector<std::pair<int, int>>> received(POLLERS);
  std::vector<std::thread> threads;
  for (int p = 0; p < POLLERS; ++p) {
    threads.emplace_back([&, p] {
      // after the last producer has finished, one more poll takes what is left
      for (bool last = false; !last;) {
        last = producing.load() == 0;
        auto items = poll(frm);
        for (const auto& item : *items) {
          if (item->ID() == 7) {
            received[p].emplace_back(std::stoi(item->method()), item->value());
          } else {
            received[p].emplace_back(std::stoi(item->caller()), item->call_idx());
          }
        }
      }
    });
  }
  for (int producer = 0; producer < PRODUCERS; ++producer) {
    threads.emplace_back([&, producer] {
      const std::string name = std::to_string(producer);
      for (int seq = 0; seq < ITEMS_PER_PRODUCER; ++seq) {
        // two handlers in turn, each queueing one item that names its producer and sequence
        if (seq % 2 == 0) {
          frm.APIRequestResult(seq, name, "");
        } else {
          frm.APICallRinging(seq, "", "", name, "", "", "", "");
        }
      }
      producing.fetch_sub(1);
    });
  }
  for (auto& t : threads) t.join();

  std::set<std::pair<int, int>> all;
  for (int p = 0; p < POLLERS; ++p) {
    std::map<int, int> last;  // producer -> last sequence this poller saw
    for (const auto& [producer, seq] : received[p]) {
      auto it = last.find(producer);
      if (it != last.end()) {
        ASSERT_LT(it->second, seq) << "poller " << p << " producer " << producer;
      }
      last[producer] = seq;
      EXPECT_TRUE(all.insert({producer, seq}).second) << "delivered twice";
    }
  }
  EXPECT_EQ(all.size(), static_cast<std::size_t>(TOTAL));
  EXPECT_EQ(frm.itemCount(), 0);
  // and the log holds every entry whole: 3 lines each (separator, title, detail)
  EXPECT_EQ(frm.Log().size(), static_cast<std::size_t>(TOTAL * 3));
}

TEST(BridgeConcurrency, LoginResultIsFirstOfItsSessionWhileOthersQueue) {
  RecordingPbxApi api;
  TfrmMain frm(api);
  frm.setIsLog(true);
  // the "*73" dial takes a moment, as a real component's would
  api.onCall([](const std::string&) { std::this_thread::yield(); });
  constexpr int LOGINS = 200;

  std::atomic<bool> done{false};
  std::vector<std::vector<int>> batches;  // the kinds of each non-empty batch
  std::thread poller([&] {
    while (true) {
      const bool last = done.load();
      auto items = poll(frm);
      if (items->Count() > 0) {
        std::vector<int> kinds;
        for (const auto& item : *items) kinds.push_back(item->ID());
        batches.push_back(std::move(kinds));
      }
      if (last) break;
    }
  });
  std::vector<std::thread> producers;
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&] {
      for (int i = 0; i < 3000; ++i) frm.APIRequestResult(0x2000, "Answer", "1");
    });
  }
  std::thread logins([&] {
    for (int i = 0; i < LOGINS; ++i) frm.APISessionResult(0x3004);
  });
  for (auto& t : producers) t.join();
  logins.join();
  done.store(true);
  poller.join();

  int loginItems = 0;
  for (const auto& kinds : batches) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (kinds[i] != 8) continue;
      ++loginItems;
      EXPECT_EQ(i, 0u) << "a login result behind " << i << " older items";
    }
  }
  EXPECT_GE(loginItems, 1);
  EXPECT_EQ(api.calls().size(), static_cast<std::size_t>(LOGINS));  // "*73" once per result
}

}  // namespace
}  // namespace bridge
