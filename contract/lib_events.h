// The telephony events, described once: each event the PBX component raises and the bridge
// queues, with the item kind it becomes, the page event the control fires for it, and the item
// fields it carries, in the order of the component's arguments, of the Evn sink's parameters and
// of the page event's arguments (the component's `result` travels in the field `value`). The
// fields' types are those of LIB_TITEM_FIELDS.
//
//   X(kind, Evn event, component dispid, page event, page dispid, fields...)
//
// The component's handlers in the bridge are named API<event> (APICallDialing), its events in
// the bridge's view of it On<event>. For kinds 1 to 7 the control fires the page event with the
// item's fields as its arguments (LIB_ITEM_EVENTS); for kind 8 it applies the session result,
// whose page event carries the code and its text. Kinds 9 and 10 (call status, notice) never
// come from the component: the control handles them on its own (see control/CallU).
#pragma once

#define LIB_TELEPHONY_EVENTS(X) \
  LIB_ITEM_EVENTS(X)            \
  X(8, SessionResult, 1, OnSessionResult, 214, value)

#define LIB_ITEM_EVENTS(X)                                                                       \
  X(1, CallAnswer, 6, OnCallAnswer, 218, call_idx, caller_session_id, callee_session_id, caller, \
    callee, caller_channel, callee_channel, answer_time)                                         \
  X(2, CallDialing, 3, OnCallDialing, 216, call_idx, caller_session_id, callee_session_id,       \
    caller, callee, caller_channel, start_time, status)                                          \
  X(3, CallDisconnect, 7, OnCallDisconnect, 219, call_idx, caller_session_id, callee_session_id, \
    caller, callee, caller_channel, callee_channel, end_time, call_duration,                     \
    callee_only_disconnected, status)                                                            \
  X(4, CallIncoming, 5, OnCallIncoming, 217, call_idx, caller_session_id, callee_session_id,     \
    caller, callee, caller_channel, callee_channel, start_time, status)                          \
  X(5, CallRecorded, 8, OnCallRecorded, 220, call_idx, caller_session_id, callee_session_id,     \
    caller, callee, caller_channel, callee_channel, end_time, call_duration, file_path,          \
    record_duration)                                                                             \
  X(6, CallRinging, 4, OnCallRinging, 213, call_idx, caller_session_id, callee_session_id,       \
    caller, callee, caller_channel, callee_channel, service)                                     \
  X(7, RequestResult, 2, OnRequestResult, 215, value, method, param)
