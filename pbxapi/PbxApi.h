// The PBX API component as the bridge sees it: the methods that the bridge calls and the events
// that the component raises.
//
// On Windows the component is the PBX's COM server (class PBX_API); its binding turns a failed
// HRESULT into an exception and converts between BSTRs and these UTF-8 texts. The simulated PBX
// implements the same interface. Integers are 32-bit, texts UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "contract/lib_codes.h"
#include "contract/lib_events.h"
#include "contract/lib_types.h"
#include "contract/pp_each.h"

namespace bridge {

// The component's session and request results and call states are the contract's.
using namespace Lib::codes;

using ApiText = const std::string&;

class PbxApiEvents {
 public:
  virtual ~PbxApiEvents();

  // 1 to 8, one per event of LIB_TELEPHONY_EVENTS with its fields in order: OnSessionResult(result),
  // OnRequestResult(result, method, param), OnCallDialing(call_idx, caller_session_id,
  // callee_session_id, caller, callee, caller_channel, start_time, status), ...
#define PBX_API_DECLARE_EVENT(kind, event, componentDispid, pageEvent, pageDispid, ...) \
  virtual void On##event(RD_PP_LIST_NAMES(LIB_EVENT_PARAMETER, __VA_ARGS__)) = 0;
  LIB_TELEPHONY_EVENTS(PBX_API_DECLARE_EVENT)

  // 9 to 11: raised by the component, not used by the bridge.
  virtual void OnCallRecordFailed(std::int32_t call_idx, std::int32_t response) = 0;
  virtual void OnBLFNotified(ApiText extension, ApiText etc, std::int32_t blf_event) = 0;
  virtual void OnMsgReceived(ApiText from, ApiText contents_type, ApiText contents) = 0;
};
// The component's event interface, by dispatch id. The component calls it on a thread of its own
// choosing, possibly while one of its methods is still running on another thread.

class PbxApi {
 public:
  virtual ~PbxApi();

  virtual void OpenSession(ApiText server_addr, ApiText username, ApiText passwd) = 0;
  virtual void CloseSession() = 0;
  virtual std::int32_t Dial(ApiText dial_str) = 0;
  virtual void Answer(std::int32_t call_idx) = 0;
  virtual void Hangup(std::int32_t call_idx) = 0;
  virtual void Hold(std::int32_t call_idx) = 0;
  virtual void Transfer(std::int32_t call_idx, ApiText dial_str) = 0;
  virtual std::int32_t Pickup(ApiText extension) = 0;
  virtual void AutoCallback(ApiText dial_str) = 0;

  virtual void setEventSink(PbxApiEvents* sink) = 0;
  // Attaches the one event sink (nullptr detaches). Once this returns, the previous sink is no
  // longer called, so its owner may go. Must not be called from inside an event.
};
// The methods the bridge uses, in the component's order. Every method only hands the request to
// the PBX and returns; the outcome follows as an event. A method that fails raises an exception.

}  // namespace bridge
