// The event log both roads take from: every item delivered to one consumer once, whatever the
// schedule of streams that write, fail, resume or take over, and of emptyings between them; and
// the bound of what is kept for a resume.
#include "bridge/event_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bridge/frmMainU.h"
#include "recording_pbx_api.h"

namespace bridge {

using namespace Lib::codes;  // the PBX's codes, as the component gives them
namespace {

using namespace std::chrono_literals;
using Next = EventLog::Next;
using Seqs = std::vector<std::uint64_t>;

QueuedItem item(Lib::Integer id, std::size_t bytes = 100) {
  auto made = std::make_unique<Lib::TItem>();
  made->set_ID(id);
  return {std::move(made), bytes};
}

Seqs seqs(const Next& next) {
  Seqs out;
  for (const NumberedItem& i : next.items) out.push_back(i.seq);
  return out;
}

Seqs polled(EventLog& log) {
  Lib::TItems batch;
  log.takeBatch(batch, EVENTS_BATCH_BYTES);
  Seqs out;
  for (const auto& i : batch) out.push_back(static_cast<std::uint64_t>(i->ID()));
  return out;
}

// Items are made with ID = their number, so a poll's IDs are their numbers.
void appendNumbered(EventLog& log, int count) {
  for (int n = 0; n < count; ++n) {
    const std::uint64_t seq = log.append(item(0));
    (void)seq;
  }
}

class EventLogTest : public ::testing::Test {
 protected:
  void append(int count) {
    for (int n = 0; n < count; ++n) log.append(item(static_cast<Lib::Integer>(++appended)));
  }
  Seqs hand(EventLog::Subscription& s) { return seqs(log.next(s, 0ms)); }

  EventLog log;
  int appended = 0;
};

TEST_F(EventLogTest, AFreshPageGetsWhatWaitsAndWhatFollowsAndThePollNothingMeanwhile) {
  append(2);
  auto page = log.subscribe(std::nullopt);
  EXPECT_EQ(polled(log), Seqs{});  // the stream is the consumer now
  EXPECT_EQ(hand(page), (Seqs{1, 2}));
  append(1);
  EXPECT_EQ(hand(page), (Seqs{3}));  // 1 and 2 written
  EXPECT_EQ(hand(page), Seqs{});     // 3 written
  log.unsubscribe(page);
  append(1);
  EXPECT_EQ(polled(log), (Seqs{4}));  // nothing written comes back, nothing is lost
}

TEST_F(EventLogTest, WhatAStreamDidNotWriteWaitsAgainAtItsPlace) {
  auto page = log.subscribe(std::nullopt);
  append(2);
  EXPECT_EQ(hand(page), (Seqs{1, 2}));
  append(1);
  log.unsubscribe(page);  // the write of 1 and 2 failed
  EXPECT_EQ(polled(log), (Seqs{1, 2, 3}));
}

TEST_F(EventLogTest, AResumeReplaysWhatWasWrittenWithoutDeliveringItAgain) {
  auto page = log.subscribe(std::nullopt);
  append(5);
  EXPECT_EQ(hand(page), (Seqs{1, 2, 3, 4, 5}));
  EXPECT_EQ(hand(page), Seqs{});  // written
  log.unsubscribe(page);

  // The page saw 3 last; its resume's replay fails to be written: the kept items stay delivered.
  append(1);
  auto resumed = log.subscribe(3);
  EXPECT_EQ(hand(resumed), (Seqs{4, 5, 6}));
  log.unsubscribe(resumed);
  EXPECT_EQ(polled(log), (Seqs{6}));  // only what no stream wrote
  EXPECT_EQ(polled(log), Seqs{});

  // A number beyond the newest (a page from before Ringdesk's start) replays nothing and loses
  // nothing.
  append(1);
  auto stranger = log.subscribe(999);
  EXPECT_EQ(hand(stranger), (Seqs{7}));
}

TEST_F(EventLogTest, ATakeOverWaitsForTheWriteUnderWayAndGoesOnFromIt) {
  auto old = log.subscribe(std::nullopt);
  append(3);
  EXPECT_EQ(hand(old), (Seqs{1, 2, 3}));  // the old page's write is under way
  append(2);

  // A fresh page takes over: nothing for it until the old write ends one way or the other.
  auto fresh = log.subscribe(std::nullopt);
  EXPECT_EQ(log.next(fresh, 0ms).what, Next::What::Idle);
  const Next ended = log.next(old, 0ms);  // the old write succeeded
  EXPECT_EQ(ended.what, Next::What::Ended);
  EXPECT_TRUE(ended.replaced);
  EXPECT_EQ(hand(fresh), (Seqs{4, 5}));  // neither skipped nor twice
}

TEST_F(EventLogTest, AFailedWriteUnderATakeOverGoesToTheNewerPage) {
  auto old = log.subscribe(std::nullopt);
  append(2);
  EXPECT_EQ(hand(old), (Seqs{1, 2}));
  auto fresh = log.subscribe(std::nullopt);
  append(1);
  log.unsubscribe(old);  // the old page's connection died under its write
  EXPECT_EQ(hand(fresh), (Seqs{1, 2, 3}));
}

TEST_F(EventLogTest, ATakeOverThatWaitsWakesWhenTheOldWriteEnds) {
  auto old = log.subscribe(std::nullopt);
  append(1);
  EXPECT_EQ(hand(old), Seqs{1});
  auto fresh = log.subscribe(std::nullopt);
  auto waiting = std::async(std::launch::async, [&] { return seqs(log.next(fresh, 10s)); });
  std::this_thread::sleep_for(20ms);
  log.unsubscribe(old);
  EXPECT_EQ(waiting.get(), Seqs{1});
}

TEST_F(EventLogTest, AnEmptyingDropsWhatIsHandedAndWhatWaits) {
  auto page = log.subscribe(std::nullopt);
  append(2);
  EXPECT_EQ(hand(page), (Seqs{1, 2}));
  append(1);
  EXPECT_EQ(log.dropPending().size(), 3u);
  log.append(item(4));    // the new session's first item
  log.unsubscribe(page);  // the write of 1 and 2 failed after the emptying: nothing comes back
  EXPECT_EQ(polled(log), Seqs{4});
}

TEST_F(EventLogTest, APageStartingItsEventsAfterALogoutIsNotGivenTheEndedSessionsLeftovers) {
  log.dropPending(true);  // a logout
  append(1);              // its result, after the page had stopped its events
  // The browser's reconnect of a stream it had gets it: the logout may be news to that page.
  auto reconnect = log.subscribe(0, false);
  EXPECT_EQ(hand(reconnect), Seqs{1});
  log.unsubscribe(reconnect);  // not written
  // A page that starts its events to log on does not: its Login would drop it anyway, but only
  // after the stream had brought it and logged the page off.
  auto starting = log.subscribe(0, true);
  EXPECT_EQ(hand(starting), Seqs{});
  log.dropPending();  // the login
  append(1);          // its result
  EXPECT_EQ(hand(starting), Seqs{2});
  EXPECT_EQ(hand(starting), Seqs{});  // written
  log.unsubscribe(starting);
  append(1);  // no longer a leftover once a login has come
  auto next = log.subscribe(std::nullopt, true);
  EXPECT_EQ(hand(next), Seqs{3});
}

TEST_F(EventLogTest, KeptItemsAreBoundedByBytesAndShrinkWhenNoPageStreams) {
  EventLogLimits limits;
  limits.keptItems = 100;
  limits.keptBytes = 1000;
  limits.restingKeptBytes = 300;
  EventLog small(limits);
  auto page = small.subscribe(std::nullopt);
  for (int n = 1; n <= 20; ++n) small.append(item(n, 100));
  EXPECT_EQ(seqs(small.next(page, 0ms)).size(), 20u);
  EXPECT_EQ(small.next(page, 0ms).what, Next::What::Idle);  // written
  EXPECT_EQ(small.keptCount(), 10u);                        // 1,000 bytes
  small.unsubscribe(page);
  EXPECT_EQ(small.keptCount(), 3u);  // 300 bytes

  // A resume from before them learns what it lost, then gets what is kept.
  auto resumed = small.subscribe(5);
  const Next next = small.next(resumed, 0ms);
  ASSERT_TRUE(next.gapFrom);
  EXPECT_EQ(*next.gapFrom, 6u);
  EXPECT_EQ(next.gapTo, 17u);
  EXPECT_EQ(seqs(next), (Seqs{18, 19, 20}));

  // One item larger than the budget is not kept at all.
  small.append(item(21, 5000));
  EXPECT_EQ(seqs(small.next(resumed, 0ms)), Seqs{21});
  EXPECT_EQ(small.next(resumed, 0ms).what, Next::What::Idle);
  EXPECT_EQ(small.keptCount(), 0u);
}

TEST_F(EventLogTest, TheCountBoundHoldsToo) {
  EventLogLimits limits;
  limits.keptItems = 4;
  EventLog small(limits);
  auto page = small.subscribe(std::nullopt);
  appendNumbered(small, 10);
  EXPECT_EQ(seqs(small.next(page, 0ms)).size(), 10u);
  small.next(page, 0ms);
  EXPECT_EQ(small.keptCount(), 4u);
}

TEST_F(EventLogTest, TheServersStopEndsEveryStreamAndThoseOpenedUntilItsNextStart) {
  auto page = log.subscribe(std::nullopt);
  auto waiting = std::async(std::launch::async, [&] { return log.next(page, 10s).what; });
  std::this_thread::sleep_for(20ms);
  log.closeStreams();
  EXPECT_EQ(waiting.get(), Next::What::Ended);

  auto late = log.subscribe(std::nullopt);  // its request was read just before the stop
  const auto started = std::chrono::steady_clock::now();
  const Next ended = log.next(late, 10s);
  EXPECT_EQ(ended.what, Next::What::Ended);
  EXPECT_FALSE(ended.replaced);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);

  log.openStreams();
  auto after = log.subscribe(std::nullopt);
  append(1);
  EXPECT_EQ(hand(after), Seqs{1});
}

TEST_F(EventLogTest, AWaitingStreamWakesForAnItem) {
  auto page = log.subscribe(std::nullopt);
  EXPECT_EQ(log.next(page, 0ms).what, Next::What::Idle);
  auto waiting = std::async(std::launch::async, [&] { return seqs(log.next(page, 10s)); });
  std::this_thread::sleep_for(20ms);
  append(1);
  EXPECT_EQ(waiting.get(), Seqs{1});
}

// The bridge's side: a login or logout empties the queue wherever its items wait, and the new
// session's first item is its own result.
class BridgeItemsTest : public ::testing::Test {
 protected:
  void request(const std::string& param) { frm.APIRequestResult(0, "Dial", param); }
  std::vector<std::string> polledParams() {
    std::vector<std::string> out;
    const auto items = frm.takeItems();
    for (const auto& i : *items) out.push_back(i->param());
    return out;
  }
  testing::RecordingPbxApi api;
  TfrmMain frm{api};
};

TEST_F(BridgeItemsTest, ALogoutDropsWhatAStreamHeldAndTheNextPollStartsWithIt) {
  EventLog& log = frm.EventItems();
  auto page = log.subscribe(std::nullopt);
  request("ringing");
  request("answer");
  EXPECT_EQ(seqs(log.next(page, 0ms)).size(), 2u);  // handed to the stream
  frm.APISessionResult(SESSION_LOGGED_OUT);
  log.unsubscribe(page);  // and the stream ends without having written them
  const auto items = frm.takeItems();
  ASSERT_EQ(items->Count(), 1);
  EXPECT_EQ((*items)[0]->ID(), 8);  // a session result
  EXPECT_EQ((*items)[0]->value(), SESSION_LOGGED_OUT);
}

TEST_F(BridgeItemsTest, ThePollTakesTheQueueInOrderOnceNoPageStreams) {
  request("a");
  auto page = frm.EventItems().subscribe(std::nullopt);
  request("b");
  EXPECT_EQ(frm.itemCount(), 2);
  EXPECT_TRUE(polledParams().empty());
  frm.EventItems().unsubscribe(page);
  EXPECT_EQ(polledParams(), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace bridge
