// A bridge event queue filled the way a working day fills it, for the benchmarks of the Events
// hand-over and of the reply codec: every item goes in through the bridge's own event handlers,
// with the texts a PBX gives.
#pragma once

#include <cstdint>
#include <string>

#include "pbxapi/PbxApi.h"
#include "bridge/frmMainU.h"
#include "pbxsim/null_pbxapi.h"

namespace bench {


inline constexpr int EVENTS_PER_CALL = 5;

// Queues `count` items: the events of answered, recorded incoming calls one after another
// (incoming, ringing, answer, disconnect, recorded), the last call cut short at `count`.
inline void queueCallEvents(bridge::TfrmMain& frm, int count) {
  const std::string callerSession = "SID0000123-1";
  const std::string calleeSession = "SID0000123-2";
  const std::string caller = "01012345678";
  const std::string callee = "1001";
  const std::string callerChannel = "SIP/01012345678-0000007b";
  const std::string calleeChannel = "SIP/1001-0000007b";
  for (int i = 0; i < count; ++i) {
    const std::int32_t call = 1000 + i / EVENTS_PER_CALL;
    switch (i % EVENTS_PER_CALL) {
      case 0:
        frm.APICallIncoming(call, callerSession, calleeSession, caller, callee, callerChannel,
                            calleeChannel, "2026-12-19 10:00:00", bridge::CALL_RINGING);
        break;
      case 1:
        frm.APICallRinging(call, callerSession, calleeSession, caller, callee, callerChannel,
                           calleeChannel, "301");
        break;
      case 2:
        frm.APICallAnswer(call, callerSession, calleeSession, caller, callee, callerChannel,
                          calleeChannel, "2026-12-19 10:00:05");
        break;
      case 3:
        frm.APICallDisconnect(call, callerSession, calleeSession, caller, callee, callerChannel,
                              calleeChannel, "2026-12-19 10:02:10", 125, 0,
                              bridge::CALL_SUCCEEDED);
        break;
      default:
        frm.APICallRecorded(call, callerSession, calleeSession, caller, callee, callerChannel,
                            calleeChannel, "2026-12-19 10:02:10", 125,
                            "D:\\Record\\20261219\\1001_01012345678_20261219100000.wav", 125);
        break;
    }
  }
}

}  // namespace bench
