// The page's event sink, as the control's portable class fires into it. The Windows layer
// implements it over the sink's IDispatch (one Invoke per event, by its dispatch id, positional
// arguments in the order below); a failed Invoke raises an exception out of the method.
#pragma once

#include <cstdint>
#include <string>

namespace control {

class ICALLEvents {
 public:
  using Integer = std::int32_t;
  using Str = const std::string&;  // UTF-8

  virtual ~ICALLEvents() = default;

  // The form's own events, forwarded to the page.
  virtual void OnActivate() = 0;                                             // 201
  virtual void OnAfterMonitorDpiChanged(Integer OldDPI, Integer NewDPI) = 0;  // 202
  virtual void OnBeforeMonitorDpiChanged(Integer OldDPI, Integer NewDPI) = 0; // 203
  virtual void OnCreate() = 0;                                               // 205
  virtual void OnDestroy() = 0;                                              // 207
  virtual void OnDeactivate() = 0;                                           // 208
  virtual void OnPaint() = 0;                                                // 212

  // Telephony events, from the items that Events returns.
  virtual void OnCallRinging(Integer call_idx, Str caller_session_id, Str callee_session,
                             Str caller, Str callee, Str caller_channel, Str callee_channel,
                             Str service) = 0;  // 213
  virtual void OnSessionResult(Integer result, Str result_msg) = 0;          // 214
  virtual void OnRequestResult(Integer result, Str method, Str param) = 0;   // 215
  virtual void OnCallDialing(Integer call_idx, Str caller_session_id, Str callee_session_id,
                             Str caller, Str callee, Str caller_channel, Str start_time,
                             Integer Status) = 0;  // 216
  virtual void OnCallIncoming(Integer call_idx, Str caller_session_id, Str callee_session_id,
                              Str caller, Str callee, Str caller_channel, Str callee_channel,
                              Str start_time, Integer Status) = 0;  // 217
  virtual void OnCallAnswer(Integer call_idx, Str caller_session_id, Str callee_session_id,
                            Str caller, Str callee, Str caller_channel, Str callee_channel,
                            Str answer_time) = 0;  // 218
  virtual void OnCallDisconnect(Integer call_idx, Str caller_session_id, Str callee_session_id,
                                Str caller, Str callee, Str caller_channel, Str callee_channel,
                                Str end_time, Integer call_duration,
                                Integer callee_only_disconnected, Integer Status) = 0;  // 219
  virtual void OnCallRecorded(Integer call_idx, Str caller_session_id, Str callee_session_id,
                              Str caller, Str callee, Str caller_channel, Str callee_channel,
                              Str end_time, Integer call_duration, Str file_path,
                              Integer record_duration) = 0;  // 220
  virtual void OnCallRecordFailed(Integer call_idx, Integer response) = 0;   // 221, never fired
  virtual void OnBLFNotified(Str extension, Str etc, Integer blf_event) = 0;  // 222, never fired
  virtual void OnNoti(Str Send, Str CallID, Str Msg) = 0;                    // 223
  virtual void OnCallStatus(Str Status, bool Value) = 0;                     // 224
};
// The nineteen events in declaration order, with their dispatch ids.

}  // namespace control
