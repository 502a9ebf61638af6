// A page's events stream as Ringdesk frames it: each queued item as a numbered event, what the
// page missed on a resume, and what a session never got written back in the poll's queue.
#include "bridge/page_streams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "recording_pbx_api.h"

namespace bridge {

using namespace Lib::codes;  // the PBX's codes, as the component gives them
namespace {

using namespace std::chrono_literals;

class PageStreamsTest : public ::testing::Test {
 protected:
  void request(const std::string& param) { frm.APIRequestResult(0, "Dial", param); }
  std::unique_ptr<remoting::EventStreamSession> openFresh() {
    return streams.open(std::nullopt, false);
  }

  testing::RecordingPbxApi api;
  TfrmMain frm{api};
  PageStreams streams{
      frm, [](const Lib::TItem& item) { return "{\"param\":\"" + item.param() + "\"}"; }};
};

TEST_F(PageStreamsTest, EachItemIsANumberedEventAndAResumeSendsWhatFollows) {
  request("a");
  {
    auto page = openFresh();
    request("b");
    EXPECT_EQ(page->next(0ms), "id: 0\n\n");  // the number before its first item
    EXPECT_EQ(page->next(0ms), "id: 1\nevent: item\ndata: {\"param\":\"a\"}\n\n");
    EXPECT_EQ(page->next(0ms), "id: 2\nevent: item\ndata: {\"param\":\"b\"}\n\n");
    EXPECT_EQ(page->next(0ms), "");  // nothing more: a keepalive
  }
  request("c");  // no page: it waits for a poll or the next stream
  auto again = streams.open(1, true);
  EXPECT_EQ(again->next(0ms), "id: 2\nevent: item\ndata: {\"param\":\"b\"}\n\n");
  EXPECT_EQ(again->next(0ms), "id: 3\nevent: item\ndata: {\"param\":\"c\"}\n\n");
  EXPECT_EQ(frm.itemCount(), 0);
}

TEST_F(PageStreamsTest, AFreshPageIsFirstGivenTheNumberBeforeItsFirstItem) {
  request("polled");
  EXPECT_EQ(frm.takeItems()->Count(), 1);
  request("waiting");  // 2
  {
    auto page = openFresh();
    EXPECT_EQ(page->next(0ms), "id: 1\n\n");
    EXPECT_EQ(page->next(0ms)->substr(0, 6), "id: 2\n");
  }  // not written: 2 waits again
  auto old = openFresh();
  EXPECT_EQ(old->next(0ms), "id: 1\n\n");
  EXPECT_EQ(old->next(0ms)->substr(0, 6), "id: 2\n");  // and its write is under way
  // A page that takes over meanwhile is given a number above what the old one writes, so that
  // its resume never replays the old page's items to it.
  auto taking = openFresh();
  request("later");                                        // 3
  EXPECT_EQ(taking->next(0ms), "");                        // the old write first
  EXPECT_EQ(old->next(0ms), std::string(REPLACED_EVENT));  // 2 written
  EXPECT_EQ(taking->next(0ms), "id: 2\n\n");
  EXPECT_EQ(taking->next(0ms)->substr(0, 6), "id: 3\n");
}

TEST_F(PageStreamsTest, EachItemOfAHandOverIsWrittenOrNotOnItsOwn) {
  {
    auto page = openFresh();
    request("a");
    request("b");
    request("c");
    EXPECT_EQ(page->next(0ms), "id: 0\n\n");
    EXPECT_FALSE(page->next(0ms)->empty());  // a
    EXPECT_FALSE(page->next(0ms)->empty());  // a written; b handed, and the connection dies
  }
  auto items = frm.takeItems();
  ASSERT_EQ(items->Count(), 2);
  EXPECT_EQ((*items)[0]->param(), "b");
  EXPECT_EQ((*items)[1]->param(), "c");
}

TEST_F(PageStreamsTest, AResumeFromBeforeWhatIsKeptLearnsOfTheGapFirst) {
  EventLogLimits limits;
  {
    auto page = openFresh();
    for (std::size_t n = 0; n < limits.keptItems + 2; ++n) request("x");
    while (!page->next(0ms)->empty()) {
    }
  }
  auto resumed = streams.open(0, true);
  EXPECT_EQ(resumed->next(0ms), PageStreams::gapEvent(1, 2));
  EXPECT_EQ(resumed->next(0ms)->substr(0, 6), "id: 3\n");
}

// The schedules that lost or doubled items when a stream's items left the queue as they were
// handed and came back to its head when it ended.
TEST_F(PageStreamsTest, NoScheduleOfStreamsLosesAnItemOrDeliversOneTwice) {
  const auto drain = [](remoting::EventStreamSession& page) {
    while (!page.next(0ms)->empty()) {
    }
  };
  const auto polled = [&] {
    std::vector<std::string> params;
    const auto items = frm.takeItems();
    for (const auto& item : *items) params.push_back(item->param());
    return params;
  };

  // A logout while a stream holds the last session's items: the next poll starts with it.
  {
    auto page = openFresh();
    request("ringing");
    request("answer");
    EXPECT_FALSE(page->next(0ms)->empty());  // handed, and not yet written
    frm.APISessionResult(SESSION_LOGGED_OUT);
  }  // the stream ends
  const auto afterLogout = frm.takeItems();
  ASSERT_EQ(afterLogout->Count(), 1);
  EXPECT_EQ((*afterLogout)[0]->value(), SESSION_LOGGED_OUT);

  // A resume whose replay is never written gives back nothing that earlier streams wrote.
  {
    auto page = openFresh();
    for (int n = 0; n < 96; ++n) request("delivered");
    drain(*page);
  }
  {
    auto resumed = streams.open(0, true);
    EXPECT_FALSE(resumed->next(0ms)->empty());  // the replay's first write fails
  }
  EXPECT_EQ(polled(), std::vector<std::string>{});

  // A fresh page that takes over from a stuck one gets what the stuck one never wrote.
  auto stuck = openFresh();
  request("given");
  EXPECT_FALSE(stuck->next(0ms)->empty());  // its write never ends
  auto fresh = openFresh();
  stuck.reset();  // its write failed at last
  request("later");
  std::vector<std::string> got;
  for (std::optional<std::string> text; !(text = fresh->next(0ms))->empty();) {
    if (text->find("event:") != std::string::npos) got.push_back(*text);  // not the start's number
  }
  ASSERT_EQ(got.size(), 2u);
  EXPECT_NE(got[0].find("given"), std::string::npos);
  EXPECT_NE(got[1].find("later"), std::string::npos);
}

TEST_F(PageStreamsTest, TheServersStopEndsTheStreamAndANewerPageTakesOver) {
  auto first = openFresh();
  auto second = openFresh();
  EXPECT_EQ(first->next(0ms), "event: replaced\ndata: {}\n\n");  // so it does not come back
  EXPECT_EQ(first->next(0ms), std::nullopt);
  streams.endStreams();
  EXPECT_EQ(second->next(0ms), std::nullopt);
  EXPECT_EQ(PageStreams::gapEvent(3, 9), "event: gap\ndata: {\"from\":3,\"to\":9}\n\n");
}

}  // namespace
}  // namespace bridge
