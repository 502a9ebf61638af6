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

#include "bridge/PbxApi.h"

namespace bridge::win {

// The component's class, its dual interface and its events.
extern const CLSID CLSID_PBX_API;          // {D717396E-286B-4D22-84EC-4BAB1C0896DB}
extern const IID IID_IPBX_API;             // {EFD057E2-19D7-4D00-ACB3-21B63BB20788}
extern const IID DIID_IPBX_APIEvents;      // {8472E65E-0233-40CE-B4E8-10FEF86F7CD8}

// The event dispatch ids.
enum PbxApiEventId : long {
  DISPID_OnSessionResult = 1,
  DISPID_OnRequestResult = 2,
  DISPID_OnCallDialing = 3,
  DISPID_OnCallRinging = 4,
  DISPID_OnCallIncoming = 5,
  DISPID_OnCallAnswer = 6,
  DISPID_OnCallDisconnect = 7,
  DISPID_OnCallRecorded = 8,
  DISPID_OnCallRecordFailed = 9,
  DISPID_OnBLFNotified = 10,
  DISPID_OnMsgReceived = 11,
};

class TPBX_API final : public PbxApi {
 public:
  TPBX_API();
  ~TPBX_API() override;  // Disconnect()
  TPBX_API(const TPBX_API&) = delete;
  TPBX_API& operator=(const TPBX_API&) = delete;

  void OpenSession(ApiText server_addr, ApiText username, ApiText passwd) override;
  void CloseSession() override;
  std::int32_t Dial(ApiText dial_str) override;
  void Answer(std::int32_t call_idx) override;
  void Hangup(std::int32_t call_idx) override;
  void Hold(std::int32_t call_idx) override;
  void Transfer(std::int32_t call_idx, ApiText dial_str) override;
  std::int32_t Pickup(ApiText extension) override;
  void AutoCallback(ApiText dial_str) override;

  void setEventSink(PbxApiEvents* sink) override;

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
