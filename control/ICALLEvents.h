// The page's event sink, as the control's portable class fires into it. The Windows layer
// implements it over the sink's IDispatch (one Invoke per event, by its dispatch id, positional
// arguments in the order below); a failed Invoke raises an exception out of the method.
#pragma once

#include <cstdint>
#include <string>

#include "contract/lib_events.h"
#include "contract/lib_types.h"
#include "contract/pp_each.h"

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

  // Telephony events, from the items that Events returns: for kinds 1 to 7 the page event of
  // LIB_ITEM_EVENTS with the item's fields as its arguments (OnCallRinging 213, OnRequestResult
  // 215, OnCallDialing 216 to OnCallRecorded 220), such as
  // `OnCallDialing(Integer call_idx, Str caller_session_id, ..., Str start_time, Integer status)`.
#define ICALLEVENTS_DECLARE(kind, event, componentDispid, pageEvent, pageDispid, ...) \
  virtual void pageEvent(RD_PP_LIST_NAMES(LIB_EVENT_PARAMETER, __VA_ARGS__)) = 0;
  LIB_ITEM_EVENTS(ICALLEVENTS_DECLARE)
  virtual void OnSessionResult(Integer result, Str result_msg) = 0;          // 214
  virtual void OnCallRecordFailed(Integer call_idx, Integer response) = 0;   // 221, never fired
  virtual void OnBLFNotified(Str extension, Str etc, Integer blf_event) = 0;  // 222, never fired
  virtual void OnNoti(Str Send, Str CallID, Str Msg) = 0;                    // 223
  virtual void OnCallStatus(Str Status, bool Value) = 0;                     // 224
};
// The nineteen events in declaration order, with their dispatch ids.

}  // namespace control
