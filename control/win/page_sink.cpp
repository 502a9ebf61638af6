#include "control/win/page_sink.h"

#include "com/dispatch_call.h"

namespace phonelet {

namespace {

// The dispatch ids of ICALLEvents, as ROREV.idl declares them.
enum : DISPID {
  ID_ON_ACTIVATE = 201,
  ID_ON_AFTER_MONITOR_DPI_CHANGED = 202,
  ID_ON_BEFORE_MONITOR_DPI_CHANGED = 203,
  ID_ON_CREATE = 205,
  ID_ON_DESTROY = 207,
  ID_ON_DEACTIVATE = 208,
  ID_ON_PAINT = 212,
  ID_ON_CALL_RINGING = 213,
  ID_ON_SESSION_RESULT = 214,
  ID_ON_REQUEST_RESULT = 215,
  ID_ON_CALL_DIALING = 216,
  ID_ON_CALL_INCOMING = 217,
  ID_ON_CALL_ANSWER = 218,
  ID_ON_CALL_DISCONNECT = 219,
  ID_ON_CALL_RECORDED = 220,
  ID_ON_CALL_RECORD_FAILED = 221,
  ID_ON_BLF_NOTIFIED = 222,
  ID_ON_NOTI = 223,
  ID_ON_CALL_STATUS = 224,
};

using com::Variant;
Variant i4(std::int32_t v) { return Variant::integer(v); }
Variant s(const std::string& v) { return Variant::string(v); }

}  // namespace

void PageSink::fire(DISPID id, const std::vector<Variant>& args) {
  if (!target_) return;
  com::ComPtr<IDispatch> target = target_;  // a handler may disconnect the page meanwhile
  com::callMethod(*target.get(), id, args);
}

void PageSink::OnActivate() { fire(ID_ON_ACTIVATE, {}); }

void PageSink::OnAfterMonitorDpiChanged(Integer OldDPI, Integer NewDPI) {
  fire(ID_ON_AFTER_MONITOR_DPI_CHANGED, {i4(OldDPI), i4(NewDPI)});
}

void PageSink::OnBeforeMonitorDpiChanged(Integer OldDPI, Integer NewDPI) {
  fire(ID_ON_BEFORE_MONITOR_DPI_CHANGED, {i4(OldDPI), i4(NewDPI)});
}

void PageSink::OnCreate() { fire(ID_ON_CREATE, {}); }
void PageSink::OnDestroy() { fire(ID_ON_DESTROY, {}); }
void PageSink::OnDeactivate() { fire(ID_ON_DEACTIVATE, {}); }
void PageSink::OnPaint() { fire(ID_ON_PAINT, {}); }

void PageSink::OnCallRinging(Integer call_idx, Str caller_session_id, Str callee_session,
                             Str caller, Str callee, Str caller_channel, Str callee_channel,
                             Str service) {
  fire(ID_ON_CALL_RINGING, {i4(call_idx), s(caller_session_id), s(callee_session), s(caller),
                            s(callee), s(caller_channel), s(callee_channel), s(service)});
}

void PageSink::OnSessionResult(Integer result, Str result_msg) {
  fire(ID_ON_SESSION_RESULT, {i4(result), s(result_msg)});
}

void PageSink::OnRequestResult(Integer result, Str method, Str param) {
  fire(ID_ON_REQUEST_RESULT, {i4(result), s(method), s(param)});
}

void PageSink::OnCallDialing(Integer call_idx, Str caller_session_id, Str callee_session_id,
                             Str caller, Str callee, Str caller_channel, Str start_time,
                             Integer Status) {
  fire(ID_ON_CALL_DIALING, {i4(call_idx), s(caller_session_id), s(callee_session_id), s(caller),
                            s(callee), s(caller_channel), s(start_time), i4(Status)});
}

void PageSink::OnCallIncoming(Integer call_idx, Str caller_session_id, Str callee_session_id,
                              Str caller, Str callee, Str caller_channel, Str callee_channel,
                              Str start_time, Integer Status) {
  fire(ID_ON_CALL_INCOMING,
       {i4(call_idx), s(caller_session_id), s(callee_session_id), s(caller), s(callee),
        s(caller_channel), s(callee_channel), s(start_time), i4(Status)});
}

void PageSink::OnCallAnswer(Integer call_idx, Str caller_session_id, Str callee_session_id,
                            Str caller, Str callee, Str caller_channel, Str callee_channel,
                            Str answer_time) {
  fire(ID_ON_CALL_ANSWER, {i4(call_idx), s(caller_session_id), s(callee_session_id), s(caller),
                           s(callee), s(caller_channel), s(callee_channel), s(answer_time)});
}

void PageSink::OnCallDisconnect(Integer call_idx, Str caller_session_id, Str callee_session_id,
                                Str caller, Str callee, Str caller_channel, Str callee_channel,
                                Str end_time, Integer call_duration,
                                Integer callee_only_disconnected, Integer Status) {
  fire(ID_ON_CALL_DISCONNECT,
       {i4(call_idx), s(caller_session_id), s(callee_session_id), s(caller), s(callee),
        s(caller_channel), s(callee_channel), s(end_time), i4(call_duration),
        i4(callee_only_disconnected), i4(Status)});
}

void PageSink::OnCallRecorded(Integer call_idx, Str caller_session_id, Str callee_session_id,
                              Str caller, Str callee, Str caller_channel, Str callee_channel,
                              Str end_time, Integer call_duration, Str file_path,
                              Integer record_duration) {
  fire(ID_ON_CALL_RECORDED,
       {i4(call_idx), s(caller_session_id), s(callee_session_id), s(caller), s(callee),
        s(caller_channel), s(callee_channel), s(end_time), i4(call_duration), s(file_path),
        i4(record_duration)});
}

void PageSink::OnCallRecordFailed(Integer call_idx, Integer response) {
  fire(ID_ON_CALL_RECORD_FAILED, {i4(call_idx), i4(response)});
}

void PageSink::OnBLFNotified(Str extension, Str etc, Integer blf_event) {
  fire(ID_ON_BLF_NOTIFIED, {s(extension), s(etc), i4(blf_event)});
}

void PageSink::OnNoti(Str Send, Str CallID, Str Msg) {
  fire(ID_ON_NOTI, {s(Send), s(CallID), s(Msg)});
}

void PageSink::OnCallStatus(Str Status, bool Value) {
  fire(ID_ON_CALL_STATUS, {s(Status), Variant::boolean(Value)});
}

}  // namespace phonelet
