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

namespace bridge {

// The component's session and request results and call states are the contract's.
using namespace Lib::codes;

using ApiText = const std::string&;

class PbxApiEvents {
 public:
  virtual ~PbxApiEvents();

  // 1 and 2
  virtual void OnSessionResult(std::int32_t result) = 0;
  virtual void OnRequestResult(std::int32_t result, ApiText method, ApiText param) = 0;

  // 3 to 8 begin with call_idx, caller_session_id, callee_session_id, caller, callee,
  // caller_channel.
  virtual void OnCallDialing(std::int32_t call_idx, ApiText caller_session_id,
                             ApiText callee_session_id, ApiText caller, ApiText callee,
                             ApiText caller_channel, ApiText start_time, std::int32_t status) = 0;
  virtual void OnCallRinging(std::int32_t call_idx, ApiText caller_session_id,
                             ApiText callee_session_id, ApiText caller, ApiText callee,
                             ApiText caller_channel, ApiText callee_channel,
                             ApiText service) = 0;
  virtual void OnCallIncoming(std::int32_t call_idx, ApiText caller_session_id,
                              ApiText callee_session_id, ApiText caller, ApiText callee,
                              ApiText caller_channel, ApiText callee_channel, ApiText start_time,
                              std::int32_t status) = 0;
  virtual void OnCallAnswer(std::int32_t call_idx, ApiText caller_session_id,
                            ApiText callee_session_id, ApiText caller, ApiText callee,
                            ApiText caller_channel, ApiText callee_channel,
                            ApiText answer_time) = 0;
  virtual void OnCallDisconnect(std::int32_t call_idx, ApiText caller_session_id,
                                ApiText callee_session_id, ApiText caller, ApiText callee,
                                ApiText caller_channel, ApiText callee_channel, ApiText end_time,
                                std::int32_t call_duration,
                                std::int32_t callee_only_disconnected,
                                std::int32_t status) = 0;
  virtual void OnCallRecorded(std::int32_t call_idx, ApiText caller_session_id,
                              ApiText callee_session_id, ApiText caller, ApiText callee,
                              ApiText caller_channel, ApiText callee_channel, ApiText end_time,
                              std::int32_t call_duration, ApiText file_path,
                              std::int32_t record_duration) = 0;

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
