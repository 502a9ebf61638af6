// A burst of events while nobody polls: the PBX's event threads queue 10,000 items in a row, and
// the next poll over loopback HTTP, one Events call, brings every one of them back in the order
// they were queued, with their texts intact (Korean ones included, through the ANSI code page).
// Together they take well under the EVENTS_BATCH_BYTES that one Events reply may carry; a queue
// beyond that is page_session_test's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "recording_pbx_api.h"
#include "remoting/http_client.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"

namespace bridge {
namespace {

constexpr int BURST = 10000;
const std::string KOREAN_PARAM = "상담원 대기";  // in code page 949 on the wire

// The n-th event of the burst, in turn a ringing, a request result and an answer.
void raise(TfrmMain& frm, int n) {
  const std::string number = std::to_string(n);
  switch (n % 3) {
    case 0:
      frm.APICallRinging(n, "SID-" + number + "-1", "SID-" + number + "-2", "010" + number, "1001",
                         "SIP/010" + number, "SIP/1001", "301");
      break;
    case 1: frm.APIRequestResult(0x2000, "Hold", KOREAN_PARAM + " " + number); break;
    default:
      frm.APICallAnswer(n, "SID-" + number + "-1", "SID-" + number + "-2", "1001", "2000",
                        "SIP/1001", "SIP/2000", "2026-12-19 10:00:00");
      break;
  }
}

TEST(EventBurst, OnePollBringsBackAllTenThousandItemsInOrder) {
  testing::RecordingPbxApi api;
  TfrmMain frm(api);
  remoting::Registry registry;
  Lib::registerLibServer(registry, [&frm] { return std::make_unique<TPBX>(frm); });
  remoting::MessageDispatcher dispatcher(registry);
  remoting::HttpServer server(std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher);
  server.start();
  remoting::HttpClientChannel channel("http://127.0.0.1:" + std::to_string(server.boundPort()) +
                                      "/bin");
  remoting::BinMessage message;
  Lib::TPBX_Proxy proxy(message, channel);

  // on an event thread of its own, as the component delivers them
  std::thread events([&] {
    for (int n = 0; n < BURST; ++n) raise(frm, n);
  });
  events.join();

  const auto items = proxy.Events();
  ASSERT_EQ(items->Count(), BURST);
  int wrong = 0;
  for (int n = 0; n < BURST && wrong < 5; ++n) {
    ASSERT_NE((*items)[n], nullptr) << "item " << n;
    const Lib::TItem& item = *(*items)[n];
    const std::string number = std::to_string(n);
    bool right = false;
    switch (n % 3) {
      case 0:
        right = item.ID() == 6 && item.call_idx() == n && item.caller() == "010" + number &&
                item.caller_session_id() == "SID-" + number + "-1" && item.service() == "301";
        break;
      case 1:
        right = item.ID() == 7 && item.value() == 0x2000 && item.method() == "Hold" &&
                item.param() == KOREAN_PARAM + " " + number;
        break;
      default:
        right = item.ID() == 1 && item.call_idx() == n && item.callee() == "2000" &&
                item.answer_time() == "2026-12-19 10:00:00";
        break;
    }
    if (!right) {
      ++wrong;
      ADD_FAILURE() << "item " << n << " is kind " << item.ID() << ", call " << item.call_idx();
    }
  }
  EXPECT_EQ(proxy.Events()->Count(), 0);  // handed over once
}

}  // namespace
}  // namespace bridge
