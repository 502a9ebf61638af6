// The pushed road of the event items: numbering, one consumer at a time, resume after a dropped
// connection with nothing lost and nothing twice, the bound of what is kept, and the hand-over
// between the stream and the queue of the poll.
#include "bridge/event_stream.h"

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
namespace {

using namespace std::chrono_literals;
using Next = EventStream::Next;
using Seqs = std::vector<std::uint64_t>;

NumberedItem numbered(std::uint64_t seq) {
  auto item = std::make_shared<Lib::TItem>();
  item->set_ID(static_cast<Lib::Integer>(seq));
  return {seq, item};
}

Seqs seqs(const Next& next) {
  Seqs out;
  for (const NumberedItem& i : next.items) out.push_back(i.seq);
  return out;
}

// Everything subscription `s` gets now, the cursor moved past it.
Seqs drain(EventStream& stream, EventStream::Subscription& s) {
  Seqs out;
  for (;;) {
    const Next next = stream.next(s.id, s.cursor, 0ms);
    if (next.what != Next::What::Items) return out;
    for (std::uint64_t seq : seqs(next)) out.push_back(seq);
  }
}

TEST(EventStream, AFreshPageGetsWhatIsPublishedFromNowOnInOrder) {
  EventStream stream;
  stream.publish(numbered(1));  // before anybody subscribed: a resume could ask for it
  auto page = stream.subscribe(std::nullopt);
  EXPECT_EQ(page.cursor, 1u);
  EXPECT_EQ(stream.next(page.id, page.cursor, 0ms).what, Next::What::Idle);
  for (std::uint64_t seq : {2, 3, 4}) stream.publish(numbered(seq));
  EXPECT_EQ(drain(stream, page), (Seqs{2, 3, 4}));
  EXPECT_EQ(page.cursor, 4u);
}

TEST(EventStream, AResumeGetsExactlyWhatFollowsTheLastNumberThePageSaw) {
  EventStream stream;
  auto first = stream.subscribe(std::nullopt);
  for (std::uint64_t seq = 1; seq <= 5; ++seq) stream.publish(numbered(seq));
  EXPECT_EQ(drain(stream, first), (Seqs{1, 2, 3, 4, 5}));
  // All five were written, but the connection died with 4 and 5 still on their way: the page
  // saw 3 last.
  EXPECT_TRUE(stream.unsubscribe(first.id, 5).empty());
  auto again = stream.subscribe(3);
  EXPECT_EQ(drain(stream, again), (Seqs{4, 5}));
  stream.publish(numbered(6));
  EXPECT_EQ(drain(stream, again), (Seqs{6}));
}

TEST(EventStream, ANumberBeyondTheNewestResumesFromTheNewest) {
  EventStream stream;
  stream.publish(numbered(1));
  auto page = stream.subscribe(99);
  EXPECT_EQ(page.cursor, 1u);
  stream.publish(numbered(2));
  EXPECT_EQ(drain(stream, page), (Seqs{2}));
}

TEST(EventStream, ANewerSubscriptionEndsTheOlderWhichGivesNothingBack) {
  EventStream stream;
  auto old = stream.subscribe(std::nullopt);
  stream.publish(numbered(1));
  auto newer = stream.subscribe(0);
  const Next ended = stream.next(old.id, old.cursor, 0ms);
  EXPECT_EQ(ended.what, Next::What::Ended);
  EXPECT_TRUE(ended.replaced);
  // The older one never wrote 1; the newer one resumes from the page's own number and has it.
  EXPECT_TRUE(stream.unsubscribe(old.id, 0).empty());
  EXPECT_EQ(drain(stream, newer), (Seqs{1}));
  EXPECT_TRUE(stream.subscribed());
}

TEST(EventStream, PastTheBoundAResumeLearnsWhichNumbersItLost) {
  EventStream stream(3);
  auto page = stream.subscribe(std::nullopt);
  for (std::uint64_t seq = 1; seq <= 5; ++seq) stream.publish(numbered(seq));
  EXPECT_TRUE(stream.unsubscribe(page.id, 5).empty());
  auto again = stream.subscribe(0);
  const Next gap = stream.next(again.id, again.cursor, 0ms);
  ASSERT_EQ(gap.what, Next::What::Gap);
  EXPECT_EQ(gap.gapFrom, 1u);
  EXPECT_EQ(gap.gapTo, 2u);
  EXPECT_EQ(drain(stream, again), (Seqs{3, 4, 5}));
}

TEST(EventStream, AWaitingSessionWakesForAnItemAndForTheServersStop) {
  EventStream stream;
  auto page = stream.subscribe(std::nullopt);
  auto waiting = std::async(std::launch::async, [&] {
    return stream.next(page.id, page.cursor, 10s);
  });
  std::this_thread::sleep_for(20ms);
  stream.publish(numbered(1));
  EXPECT_EQ(seqs(waiting.get()), (Seqs{1}));

  auto stopped = std::async(std::launch::async, [&] {
    return stream.next(page.id, page.cursor, 10s).what;
  });
  std::this_thread::sleep_for(20ms);
  stream.endSubscription();
  EXPECT_EQ(stopped.get(), Next::What::Ended);
  EXPECT_FALSE(stream.next(page.id, page.cursor, 0ms).replaced);
  EXPECT_FALSE(stream.subscribed());
}

// The bridge's side: every queued item is numbered, whichever road it takes; while a page is
// subscribed nothing waits in the poll's queue; what a session did not write comes back first.
class BridgeStreamTest : public ::testing::Test {
 protected:
  void request(const std::string& param) { frm.APIRequestResult(0, "Dial", param); }
  std::vector<std::string> polledParams() {
    std::vector<std::string> out;
    auto items = frm.takeItems();
    for (const auto& item : *items) out.push_back(item->param());
    return out;
  }
  testing::RecordingPbxApi api;
  TfrmMain frm{api};
};

TEST_F(BridgeStreamTest, ItemsGoToThePageWhileSubscribedAndToThePollOtherwise) {
  request("a");  // 1, waiting for a poll when the page subscribes
  auto page = frm.subscribeEvents(std::nullopt);
  request("b");  // 2
  EXPECT_EQ(frm.itemCount(), 0);
  Seqs got;
  for (;;) {
    const Next next = frm.Stream().next(page.id, page.cursor, 0ms);
    if (next.what != Next::What::Items) break;
    for (std::uint64_t seq : seqs(next)) got.push_back(seq);
  }
  EXPECT_EQ(got, (Seqs{1, 2}));

  // The page's connection is gone after it wrote 1: 2 comes back ahead of what follows.
  frm.unsubscribeEvents(page.id, 1);
  request("c");  // 3
  EXPECT_EQ(polledParams(), (std::vector<std::string>{"b", "c"}));
}

}  // namespace
}  // namespace bridge
