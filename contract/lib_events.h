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
//
// The type libraries' event interfaces declare these events from this table too (through
// describe_event_interfaces, with the parameter names of lib_event_names.h): the component's
// _IPBX_APIEvents all of them, the page's ICALLEvents the item events.
#pragma once

// Each event's fields, by the event's name: LIB_EVENT_PARAMETERS(LIB_FIELDS_CallDialing) is the
// parameter list of a function that takes that event, such as the bridge's handler.
#define LIB_FIELDS_CallAnswer                                                                  \
  call_idx, caller_session_id, callee_session_id, caller, callee, caller_channel, callee_channel, \
      answer_time
#define LIB_FIELDS_CallDialing \
  call_idx, caller_session_id, callee_session_id, caller, callee, caller_channel, start_time, status
#define LIB_FIELDS_CallDisconnect                                                              \
  call_idx, caller_session_id, callee_session_id, caller, callee, caller_channel, callee_channel, \
      end_time, call_duration, callee_only_disconnected, status
#define LIB_FIELDS_CallIncoming                                                                \
  call_idx, caller_session_id, callee_session_id, caller, callee, caller_channel, callee_channel, \
      start_time, status
#define LIB_FIELDS_CallRecorded                                                                \
  call_idx, caller_session_id, callee_session_id, caller, callee, caller_channel, callee_channel, \
      end_time, call_duration, file_path, record_duration
#define LIB_FIELDS_CallRinging                                                                 \
  call_idx, caller_session_id, callee_session_id, caller, callee, caller_channel, callee_channel, \
      service
#define LIB_FIELDS_RequestResult value, method, param
#define LIB_FIELDS_SessionResult value

#define LIB_TELEPHONY_EVENTS(X) \
  LIB_ITEM_EVENTS(X)            \
  X(8, SessionResult, 1, OnSessionResult, 214, LIB_FIELDS_SessionResult)

#define LIB_ITEM_EVENTS(X)                                                 \
  X(1, CallAnswer, 6, OnCallAnswer, 218, LIB_FIELDS_CallAnswer)             \
  X(2, CallDialing, 3, OnCallDialing, 216, LIB_FIELDS_CallDialing)          \
  X(3, CallDisconnect, 7, OnCallDisconnect, 219, LIB_FIELDS_CallDisconnect) \
  X(4, CallIncoming, 5, OnCallIncoming, 217, LIB_FIELDS_CallIncoming)       \
  X(5, CallRecorded, 8, OnCallRecorded, 220, LIB_FIELDS_CallRecorded)       \
  X(6, CallRinging, 4, OnCallRinging, 213, LIB_FIELDS_CallRinging)          \
  X(7, RequestResult, 2, OnRequestResult, 215, LIB_FIELDS_RequestResult)
