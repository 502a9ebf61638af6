// The PBX API component over COM: the class PBX_API of the PBX's type library Tarvo_PBXComLib,
// reached late-bound through IDispatch by method name, with a connection-point sink for its
// event dispinterface.
//
// Nothing happens at construction. The first method call attaches to a running instance of the
// class or creates one (ckRunningOrNew) and advises the sink; a failure there fails that call,
// and the next call tries again. A failed HRESULT of a method raises com::ComError.
//
// Threads: methods may be called from any thread of the multithreaded apartment, at the same
// time; events arrive on the component's threads and reach the sink given to setEventSink. The
// sink is called without any lock of this class held, so a handler may call a method.
#pragma once

#include <guiddef.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Tarvo_PBXComLib.h"
#include "pbxapi/PbxApi.h"
#include "pbxapi/win/pbxapi_dispids.h"

namespace bridge::win {

// The component's class CLSID_PBX_API, its dual interface IID_IPBX_API and its event interface
// DIID__IPBX_APIEvents come from its type library (pbxapi/win); the events' dispatch ids from
// pbxapi_dispids.h.

class TPBX_API final : public pbxapi::PbxApi {
 public:
  TPBX_API();
  ~TPBX_API() override;  // Disconnect()
  TPBX_API(const TPBX_API&) = delete;
  TPBX_API& operator=(const TPBX_API&) = delete;

  void OpenSession(pbxapi::ApiText server_addr, pbxapi::ApiText username,
                   pbxapi::ApiText passwd) override;
  void CloseSession() override;
  std::int32_t Dial(pbxapi::ApiText dial_str) override;
  void Answer(std::int32_t call_idx) override;
  void Hangup(std::int32_t call_idx) override;
  void Hold(std::int32_t call_idx) override;
  void Transfer(std::int32_t call_idx, pbxapi::ApiText dial_str) override;
  std::int32_t Pickup(pbxapi::ApiText extension) override;
  void AutoCallback(pbxapi::ApiText dial_str) override;

  void setEventSink(pbxapi::PbxApiEvents* sink) override;

  // Unadvises the sink and releases the component. No event is delivered once this returns
  // (it waits for deliveries under way), and every later method call raises instead of
  // reaching the component. Safe to call more than once; not from inside an event.
  void Disconnect();

  bool connected() const;

 private:
  class Sink;
  struct Deliveries;
  class Call;

  struct Connection;
  void attach();  // ckRunningOrNew and Advise; raises when either fails

  std::shared_ptr<Deliveries> deliveries_;  // shared with the COM sink, which may outlive this
  std::mutex attachMutex_;  // one attach at a time; held while the component is reached
  // Guards the connection below; never held while the component is called, so an event raised
  // during any call (Advise included), on any thread, may call a method.
  mutable std::mutex mutex_;
  std::unique_ptr<Connection> connection_;
  bool released_ = false;
};

}  // namespace bridge::win
