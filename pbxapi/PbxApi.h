// The PBX API component as the bridge sees it: the methods that the bridge calls and the events
// that the component raises.
//
// On Windows the component is the PBX's COM server (class PBX_API); its binding turns a failed
// HRESULT into an exception and converts between BSTRs and these UTF-8 texts. The simulated PBX
// implements the same interface. Integers are 32-bit, texts UTF-8.
#pragma once

#include <cstdint>
#include <string>

#include "pbxapi/pbxapi_events.h"  // PbxApiEvents, made from contract/lib.def

namespace pbxapi {

using ApiText = const std::string&;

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

}  // namespace pbxapi
