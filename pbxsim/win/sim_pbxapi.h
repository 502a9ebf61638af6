// The COM class PBX_API over the simulated PBX: the dual IPBX_API (IDispatch answered from the
// type library), the connection point of its events, and, when PBXSIM_CONTROL_PORT names one,
// the loopback port of the PBX-side controls.
//
// Every object is a PBX of its own, with its own thread. Made in the multithreaded apartment
// (ThreadingModel Free) it fires its events on that thread, and its methods may be called from
// several threads at once; made in a single-threaded apartment (ThreadingModel Apartment, or the
// local server) it fires them on the thread it was made on, where COM brings every call to it
// (SimDelivery).
#pragma once

#include <ocidl.h>

#include <atomic>
#include <memory>

#include "Tarvo_PBXComLib.h"
#include "com/connection_point.h"
#include "pbxsim/pbx_simulator.h"
#include "pbxsim/sim_control.h"
#include "pbxsim/win/sim_delivery.h"
#include "pbxsim/win/sim_module.h"

namespace pbxsim::win {

class SimPbxApi final : public IPBX_API,
                        public IConnectionPointContainer,
                        public ISupportErrorInfo {
 public:
  // A new object answering `riid` in `out`. Its settings come from the settings file
  // (RINGDESK_PBXSIM_SETTINGS, else demo-accounts.conf beside the DLL). A failure answers its
  // HRESULT and leaves error information with the reason.
  static HRESULT create(SimModule& module, REFIID riid, void** out);

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** out) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                                   UINT* argError) override;

  // IPBX_API
  HRESULT STDMETHODCALLTYPE OpenSession(BSTR server_addr, BSTR username, BSTR passwd) override;
  HRESULT STDMETHODCALLTYPE CloseSession() override;
  HRESULT STDMETHODCALLTYPE Dial(BSTR dial_str, LONG* result) override;
  HRESULT STDMETHODCALLTYPE Answer(LONG call_idx) override;
  HRESULT STDMETHODCALLTYPE Hangup(LONG call_idx) override;
  HRESULT STDMETHODCALLTYPE Hold(LONG call_idx) override;
  HRESULT STDMETHODCALLTYPE Transfer(LONG call_idx, BSTR dial_str) override;
  HRESULT STDMETHODCALLTYPE Pickup(BSTR extension, LONG* result) override;
  HRESULT STDMETHODCALLTYPE RecordStart(LONG call_idx) override;
  HRESULT STDMETHODCALLTYPE RecordStop(LONG call_idx) override;
  HRESULT STDMETHODCALLTYPE RecordCancel(LONG call_idx) override;
  HRESULT STDMETHODCALLTYPE AutoCallback(BSTR dial_str) override;
  HRESULT STDMETHODCALLTYPE Publish(BSTR presence) override;
  HRESULT STDMETHODCALLTYPE SubscribeBLF(BSTR extension) override;
  HRESULT STDMETHODCALLTYPE UnsubscribeBLF(BSTR extension) override;
  HRESULT STDMETHODCALLTYPE EnableMsgReceiver(LONG enable) override;
  HRESULT STDMETHODCALLTYPE SendMsg(BSTR to, BSTR contents_type, BSTR contents) override;
  HRESULT STDMETHODCALLTYPE GetErrno(LONG* result) override;
  HRESULT STDMETHODCALLTYPE AdminDial(BSTR dial_str, LONG* result) override;
  HRESULT STDMETHODCALLTYPE IsOpenedSession(LONG* result) override;

  // IConnectionPointContainer
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override;
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** out) override;

  // ISupportErrorInfo
  HRESULT STDMETHODCALLTYPE InterfaceSupportsErrorInfo(REFIID riid) override;

 private:
  class EventRelay;
  SimPbxApi(SimModule& module, com::ComPtr<ITypeInfo> typeInfo, SimSettings settings);
  ~SimPbxApi();
  template <class Body>
  HRESULT guarded(Body&& body);
  HRESULT notSimulated(const char* method);

  std::atomic<ULONG> refs_{1};
  SimModule& module_;
  com::ComPtr<ITypeInfo> typeInfo_;
  com::ConnectionPoint events_;  // clients advise on any thread; the delivery fires
  std::unique_ptr<PbxSimulator> sim_;
  std::unique_ptr<SimDelivery> delivery_;  // stays until the simulator's thread has ended
  std::unique_ptr<EventRelay> relay_;
  std::unique_ptr<SimControlPort> control_;  // last: its commands reach the simulator
};

}  // namespace pbxsim::win
