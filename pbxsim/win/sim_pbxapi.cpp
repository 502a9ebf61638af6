#include "pbxsim/win/sim_pbxapi.h"

#include <olectl.h>
#include <oleauto.h>

#include <new>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/enumerators.h"
#include "com/error_info.h"
#include "com/wide.h"
#include "pbxsim/win/pbxapi_event_raiser.h"  // PbxApiEventRaiser, made from contract/lib.def
#include "pbxsim/sim_settings.h"

namespace pbxsim::win {

namespace {

constexpr const char* ERROR_SOURCE = "PBX_API";

std::string text(BSTR value) { return com::bstrToUtf8(value); }

}  // namespace

// The simulator's events, handed to the delivery with the dispatch ids of the event interface.
// They run on the simulator's thread.
class SimPbxApi::EventRelay final : public PbxApiEventRaiser {
 public:
  explicit EventRelay(SimDelivery& point) : point_(point) {}

 private:
  void raise(DISPID id, std::vector<com::Variant> arguments) override {
    point_.raise(id, std::move(arguments));
  }

  SimDelivery& point_;
};

HRESULT SimPbxApi::create(SimModule& module, REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  SimPbxApi* object = nullptr;
  try {
    const std::string fallback = com::toUtf8(module.folder() + L"\\demo-accounts.conf");
    object =
        new SimPbxApi(module, module.apiTypeInfo(), loadSimSettings(simSettingsPath(fallback)));
  } catch (const com::ComError& e) {
    return com::setErrorInfo(e.hr(), IID_IPBX_API, ERROR_SOURCE, e.what());
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    return com::setErrorInfo(E_FAIL, IID_IPBX_API, ERROR_SOURCE, e.what());
  }
  const HRESULT hr = object->QueryInterface(riid, out);
  object->Release();
  return hr;
}

SimPbxApi::SimPbxApi(SimModule& module, com::ComPtr<ITypeInfo> typeInfo, SimSettings settings)
    : module_(module),
      typeInfo_(std::move(typeInfo)),
      // Any number of sinks; a script host's plain IDispatch sink is taken as well.
      events_(*this, DIID__IPBX_APIEvents, 0, com::PlainDispatchSinks::Accepted) {
  const bool raiseInCall = settings.raiseInCall;
  sim_ = std::make_unique<PbxSimulator>(std::move(settings));
  delivery_ = std::make_unique<SimDelivery>(module.instance(), static_cast<IPBX_API&>(*this),
                                            events_, *sim_, raiseInCall);
  relay_ = std::make_unique<EventRelay>(*delivery_);
  sim_->setEventSink(relay_.get());
  if (std::optional<int> port = controlPortFromEnvironment()) {
    control_ = std::make_unique<SimControlPort>(*sim_, *port);
  }
  module_.objectCreated();
}

SimPbxApi::~SimPbxApi() {
  control_.reset();   // no command reaches the simulator any more
  sim_.reset();       // its thread ends: no event after this
  delivery_.reset();  // and none that waited is fired
  events_.disconnectAll();
  module_.objectDestroyed();
}

HRESULT SimPbxApi::QueryInterface(REFIID riid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_IPBX_API) {
    *out = static_cast<IPBX_API*>(this);
  } else if (riid == IID_IConnectionPointContainer) {
    *out = static_cast<IConnectionPointContainer*>(this);
  } else if (riid == IID_ISupportErrorInfo) {
    *out = static_cast<ISupportErrorInfo*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG SimPbxApi::AddRef() { return ++refs_; }

ULONG SimPbxApi::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT SimPbxApi::GetTypeInfoCount(UINT* count) {
  if (count == nullptr) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT SimPbxApi::GetTypeInfo(UINT index, LCID, ITypeInfo** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  *out = com::ComPtr<ITypeInfo>(typeInfo_).detach();
  return S_OK;
}

HRESULT SimPbxApi::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return DispGetIDsOfNames(typeInfo_.get(), names, count, ids);
}

HRESULT SimPbxApi::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                          VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return DispInvoke(static_cast<IPBX_API*>(this), typeInfo_.get(), id, flags, params, result,
                    exception, argError);
}

template <class Body>
HRESULT SimPbxApi::guarded(Body&& body) {
  // The events the method causes wait for it (and, with raise_in_call, are raised before it
  // returns); the error information is set after them, so that no event's call clears it.
  HRESULT hr = S_OK;
  std::string failure;
  delivery_->methodBegins();
  try {
    body();
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  } catch (const std::exception& e) {
    hr = E_FAIL;
    try {
      failure = e.what();
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  delivery_->methodEnds();
  return hr == E_FAIL ? com::setErrorInfo(E_FAIL, IID_IPBX_API, ERROR_SOURCE, failure) : hr;
}

HRESULT SimPbxApi::notSimulated(const char* method) {
  return com::setErrorInfo(E_NOTIMPL, IID_IPBX_API, ERROR_SOURCE,
                           std::string(method) + " is not simulated");
}

HRESULT SimPbxApi::OpenSession(BSTR server_addr, BSTR username, BSTR passwd) {
  return guarded([&] { sim_->OpenSession(text(server_addr), text(username), text(passwd)); });
}

HRESULT SimPbxApi::CloseSession() {
  return guarded([&] { sim_->CloseSession(); });
}

HRESULT SimPbxApi::Dial(BSTR dial_str, LONG* result) {
  if (result == nullptr) return E_POINTER;
  return guarded([&] { *result = sim_->Dial(text(dial_str)); });
}

HRESULT SimPbxApi::Answer(LONG call_idx) {
  return guarded([&] { sim_->Answer(call_idx); });
}

HRESULT SimPbxApi::Hangup(LONG call_idx) {
  return guarded([&] { sim_->Hangup(call_idx); });
}

HRESULT SimPbxApi::Hold(LONG call_idx) {
  return guarded([&] { sim_->Hold(call_idx); });
}

HRESULT SimPbxApi::Transfer(LONG call_idx, BSTR dial_str) {
  return guarded([&] { sim_->Transfer(call_idx, text(dial_str)); });
}

HRESULT SimPbxApi::Pickup(BSTR extension, LONG* result) {
  if (result == nullptr) return E_POINTER;
  return guarded([&] { *result = sim_->Pickup(text(extension)); });
}

HRESULT SimPbxApi::RecordStart(LONG) { return notSimulated("RecordStart"); }
HRESULT SimPbxApi::RecordStop(LONG) { return notSimulated("RecordStop"); }
HRESULT SimPbxApi::RecordCancel(LONG) { return notSimulated("RecordCancel"); }

HRESULT SimPbxApi::AutoCallback(BSTR dial_str) {
  return guarded([&] { sim_->AutoCallback(text(dial_str)); });
}

HRESULT SimPbxApi::Publish(BSTR) { return notSimulated("Publish"); }
HRESULT SimPbxApi::SubscribeBLF(BSTR) { return notSimulated("SubscribeBLF"); }
HRESULT SimPbxApi::UnsubscribeBLF(BSTR) { return notSimulated("UnsubscribeBLF"); }
HRESULT SimPbxApi::EnableMsgReceiver(LONG) { return notSimulated("EnableMsgReceiver"); }
HRESULT SimPbxApi::SendMsg(BSTR, BSTR, BSTR) { return notSimulated("SendMsg"); }
HRESULT SimPbxApi::AdminDial(BSTR, LONG*) { return notSimulated("AdminDial"); }

HRESULT SimPbxApi::GetErrno(LONG* result) {
  if (result == nullptr) return E_POINTER;
  *result = 0;  // the simulator's failures all arrive as events
  return S_OK;
}

HRESULT SimPbxApi::IsOpenedSession(LONG* result) {
  if (result == nullptr) return E_POINTER;
  *result = sim_->loggedIn() ? 1 : 0;
  return S_OK;
}

HRESULT SimPbxApi::EnumConnectionPoints(IEnumConnectionPoints** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  try {
    *out = com::enumerateConnectionPoints({com::ComPtr<IConnectionPoint>(&events_)}).detach();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT SimPbxApi::FindConnectionPoint(REFIID riid, IConnectionPoint** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (riid != DIID__IPBX_APIEvents) return CONNECT_E_NOCONNECTION;
  *out = &events_;
  events_.AddRef();
  return S_OK;
}

HRESULT SimPbxApi::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID_IPBX_API ? S_OK : S_FALSE;
}

}  // namespace pbxsim::win
