// The event queue's hand-over in batches: each Events reply carries as many whole items as fit
// its budget by their encoded size on the wire, in the ANSI code page, and an item that alone
// would not fit is cut when it is queued.
#include "bridge/event_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bridge/frmMainU.h"
#include "contract/Lib_Intf.h"
#include "recording_pbx_api.h"
#include "remoting/ansi.h"
#include "remoting/message_codec.h"

namespace bridge {
namespace {

using testing::RecordingPbxApi;

// What the items take in an Events reply as the server writes it, without the reply's own
// header, names and count.
std::size_t itemBytes(const Lib::TItems& items) {
  auto encoded = [](const Lib::TItems& list) {
    auto reply = remoting::MessageWriter::call(remoting::ClientId{}, Lib::PBX_SERVICE_NAME,
                                               "EventsResponse");
    Lib::writeItems(reply, "Result", &list);
    return reply.bytes().size();
  };
  return encoded(items) - encoded(Lib::TItems());
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class EventQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    remoting::setAnsiCodePage(949);
    frm.setIsLog(true);
  }

  RecordingPbxApi api;
  TfrmMain frm{api};
};

TEST_F(EventQueueTest, EachBatchIsAsManyWholeItemsAsFitItsBudgetInTheAnsiCodePage) {
  // Hangul takes 3 bytes a character in UTF-8 and 2 in code page 949: batches measured in
  // UTF-8 would hold a third fewer items than fit.
  const std::string service = repeated("상담", 40000);  // 160,000 bytes on the wire
  constexpr int QUEUED = 80;
  for (int n = 0; n < QUEUED; ++n) {
    frm.APICallRinging(n, "S" + std::to_string(n), "", "01012345678", "1001", "", "", service);
  }
  std::vector<std::unique_ptr<Lib::TItems>> batches;
  while (frm.itemCount() > 0) batches.push_back(frm.takeItems());
  ASSERT_GT(batches.size(), 1u);

  int next = 0;
  for (std::size_t b = 0; b < batches.size(); ++b) {
    const Lib::TItems& batch = *batches[b];
    ASSERT_GT(batch.Count(), 0) << "batch " << b;
    const std::size_t bytes = itemBytes(batch);
    EXPECT_LE(bytes, EVENTS_BATCH_BYTES) << "batch " << b;
    if (b + 1 < batches.size()) {  // full: the next item would not have fitted
      Lib::TItems first;
      first.Add().Assign(*(*batches[b + 1])[0]);
      EXPECT_GT(bytes + itemBytes(first), EVENTS_BATCH_BYTES) << "batch " << b;
    }
    for (const auto& item : batch) {
      EXPECT_EQ(item->call_idx(), next) << "batch " << b;
      EXPECT_EQ(item->service(), service);
      ++next;
    }
  }
  EXPECT_EQ(next, QUEUED);  // each once, in order
  EXPECT_EQ(frm.takeItems()->Count(), 0);
}

TEST_F(EventQueueTest, AnItemTooLongForOneReplyHasItsLongestTextsCutAndTheCutLogged) {
  struct Case {
    const char* name;
    std::string filePath;
    std::string calleeChannel;
    bool bothCut;  // else the channel stays whole
  };
  const Case cases[] = {
      {"one text too long", std::string(EVENTS_BATCH_BYTES + 100, 'p'), "SIP/1001", false},
      {"two long Hangul texts share the room", repeated("녹", 1500000), repeated("취", 1500000),
       true},
  };
  const std::string LOG_HEAD = "Event texts cut to fit one Events reply: ID 5, ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frm.Log().clear();
    frm.APICallRecorded(7, "SID-7-1", "SID-7-2", "01012345678", "1001", "SIP/010", c.calleeChannel,
                        "2026-12-19 10:02:10", 125, c.filePath, 120);
    frm.APICallRinging(8, "SID-8-1", "", "", "", "", "", "301");  // a later item, whole
    std::vector<Lib::TItem> delivered;
    while (frm.itemCount() > 0) {
      const auto batch = frm.takeItems();
      for (const auto& item : *batch) delivered.push_back(*item);
    }
    ASSERT_EQ(delivered.size(), 2u);
    EXPECT_EQ(delivered[1].service(), "301");
    const Lib::TItem& cut = delivered[0];
    Lib::TItems alone;
    alone.Add().Assign(cut);
    const std::size_t bytes = itemBytes(alone);
    EXPECT_LE(bytes, EVENTS_BATCH_BYTES);
    EXPECT_GT(bytes, EVENTS_BATCH_BYTES - 8) << "cut no further than needed";
    // the event and its short texts whole, the long ones prefixes of whole characters
    EXPECT_EQ(cut.ID(), 5);
    EXPECT_EQ(cut.call_idx(), 7);
    EXPECT_EQ(cut.caller_session_id(), "SID-7-1");
    EXPECT_EQ(cut.end_time(), "2026-12-19 10:02:10");
    EXPECT_EQ(cut.record_duration(), 120);
    EXPECT_LT(cut.file_path().size(), c.filePath.size());
    EXPECT_EQ(c.filePath.compare(0, cut.file_path().size(), cut.file_path()), 0);
    EXPECT_EQ(c.calleeChannel.compare(0, cut.callee_channel().size(), cut.callee_channel()), 0);
    if (c.bothCut) {
      EXPECT_EQ(cut.callee_channel().size(), cut.file_path().size());
    } else {
      EXPECT_EQ(cut.callee_channel(), c.calleeChannel);
    }
    for (const std::string& text : {cut.file_path(), cut.callee_channel()}) {
      EXPECT_EQ(remoting::ansiToUtf8(remoting::utf8ToAnsi(text)), text) << "a character split";
    }

    const auto log = frm.Log().lines();
    const std::string tail = " -> " + std::to_string(bytes) + " bytes";
    const auto line = std::find_if(log.begin(), log.end(),
                                   [&](const std::string& l) { return l.starts_with(LOG_HEAD); });
    ASSERT_NE(line, log.end());
    EXPECT_TRUE(line->ends_with(tail)) << *line;
  }
}

}  // namespace
}  // namespace bridge
