// A bridge event queue filled the way a working day fills it, for the benchmarks of the Events
// hand-over and of the reply codec: every item goes in through the bridge's own event handlers,
// with the texts a PBX gives.
#pragma once

#include <cstdint>
#include <string>

#include "bridge/frmMainU.h"
#include "pbxapi/PbxApi.h"
#include "pbxsim/null_pbxapi.h"

namespace bench {

inline constexpr int EVENTS_PER_CALL = 5;

// Queues `count` items: the events of answered, recorded incoming calls one after another
// (incoming, ringing, answer, disconnect, recorded), the last call cut short at `count`.
inline void queueCallEvents(bridge::TfrmMain& frm, int count) {
  // The fields of one call as the PBX gives them; each event takes its own from here.
  Lib::TItem call;
  call.set_caller_session_id("SID0000123-1");
  call.set_callee_session_id("SID0000123-2");
  call.set_caller("01012345678");
  call.set_callee("1001");
  call.set_caller_channel("SIP/01012345678-0000007b");
  call.set_callee_channel("SIP/1001-0000007b");
  call.set_start_time("2026-12-19 10:00:00");
  call.set_answer_time("2026-12-19 10:00:05");
  call.set_end_time("2026-12-19 10:02:10");
  call.set_call_duration(125);
  call.set_record_duration(125);
  call.set_file_path("D:\\Record\\20261219\\1001_01012345678_20261219100000.wav");
  call.set_service("301");
  for (int i = 0; i < count; ++i) {
    call.set_call_idx(1000 + i / EVENTS_PER_CALL);
    // Each step of the call is the component's event that queues an item of its kind.
    static constexpr Lib::Integer STEPS[EVENTS_PER_CALL] = {
        Lib::ITEM_CALL_INCOMING, Lib::ITEM_CALL_RINGING, Lib::ITEM_CALL_ANSWER,
        Lib::ITEM_CALL_DISCONNECT, Lib::ITEM_CALL_RECORDED};
    call.set_ID(STEPS[i % EVENTS_PER_CALL]);
    if (call.ID() == Lib::ITEM_CALL_INCOMING) call.set_status(Lib::CALL_RINGING);
    if (call.ID() == Lib::ITEM_CALL_DISCONNECT) call.set_status(Lib::CALL_SUCCEEDED);
    bridge::raiseItemEvent(frm, call);
  }
}

}  // namespace bench
