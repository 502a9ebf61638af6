// CallControl: creation and lifetime, IUnknown, IDispatch from the type library, class info,
// connection points and error info. Its other interfaces are in call_control_members.cpp (ICALL),
// call_control_embedding.cpp (OLE embedding), call_control_view.cpp (view and persistence) and
// call_control_safety.cpp (the site lock, IObjectSafety, IObjectWithSite).
#include "control/win/call_control.h"

#include <olectl.h>

#include <new>
#include <utility>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/error_info.h"
#include "com/multi_session.h"
#include "control/site_lock.h"
#include "control/win/page_site.h"
#include "control/win/phonelet_ids.h"
#include "control/win/session_pipe_channel.h"
#include "control/win/server_module.h"

namespace control::win {

namespace {

SIZEL pixelsToHimetric(int width, int height) {
  HDC screen = GetDC(nullptr);
  const int dpiX = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
  const int dpiY = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ReleaseDC(nullptr, screen);
  return SIZEL{MulDiv(width, 2540, dpiX > 0 ? dpiX : 96),
               MulDiv(height, 2540, dpiY > 0 ? dpiY : 96)};
}

}  // namespace

// ---- creation and lifetime ---------------------------------------------------------------

CallControl::CallControl(ServerModule& module)
    : module_(module),
      eventsPoint_(*this, DIID_ICALLEvents, 1),
      propertyPoint_(*this, IID_IPropertyNotifySink, 0),
      errorBox_([this] { return window_.window(); }),
      window_(module.instance(),
              ControlWindow::Handlers{[this] { return backgroundColor(); },
                                      [this] {
                                        try {
                                          if (call_) call_->PaintEvent();
                                        } catch (...) {
                                          // A page whose OnPaint handler fails must not make
                                          // painting fail.
                                        }
                                      },
                                      [this] {
                                        if (!uiActive_)
                                          inPlaceActivate(nullptr, nullptr, nullptr, true);
                                      },
                                      [this] {
                                        // The container's window went without deactivating the
                                        // control first.
                                        memo_.detach();
                                        uiActive_ = false;
                                        inPlaceSite_.reset();
                                        frame_.reset();
                                        uiWindow_.reset();
                                      },
                                      [this](int oldDpi, int newDpi) {
                                        try {
                                          if (call_)
                                            call_->BeforeMonitorDpiChangedEvent(oldDpi, newDpi);
                                        } catch (...) {
                                          // The page's handler failed; the window goes on with its
                                          // new resolution.
                                        }
                                      },
                                      [this](int oldDpi, int newDpi) {
                                        try {
                                          if (call_)
                                            call_->AfterMonitorDpiChangedEvent(oldDpi, newDpi);
                                        } catch (...) {
                                          // As above.
                                        }
                                      }}),
      color_(BUTTON_FACE),
      extent_(pixelsToHimetric(FORM_WIDTH, FORM_HEIGHT)) {
  module_.objectCreated();
  eventsPoint_.setOnChange([this] { sinksChanged(); });
}

CallControl::~CallControl() {
  memo_.detach();
  window_.destroy();
  call_.reset();  // before the host parts it uses
  module_.objectDestroyed();
}

HRESULT CallControl::create(ServerModule& module, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CallControl* object = nullptr;
  try {
    object = new CallControl(module);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  HRESULT hr = object->initialize();
  if (SUCCEEDED(hr)) hr = object->QueryInterface(riid, out);
  object->Release();  // the creation's reference; on failure this destroys the object
  return hr;
}

HRESULT CallControl::initialize() {
  com::ComPtr<ITypeLib> library;
  const std::wstring path = module_.filePath();
  HRESULT hr = LoadTypeLibEx(path.c_str(), REGKIND_NONE, library.put());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = library->GetTypeInfoOfGuid(IID_ICALL, dispatchInfo_.put()))) return hr;
  if (FAILED(hr = library->GetTypeInfoOfGuid(CLSID_CALL, classInfo_.put()))) return hr;

  // A dual interface is stored as its dispinterface; Invoke needs the vtable half, since
  // ITypeInfo::Invoke on the dispinterface would call IDispatch::Invoke again.
  TYPEATTR* attributes = nullptr;
  if (FAILED(hr = dispatchInfo_->GetTypeAttr(&attributes))) return hr;
  const TYPEKIND kind = attributes->typekind;
  dispatchInfo_->ReleaseTypeAttr(attributes);
  if (kind == TKIND_DISPATCH) {
    HREFTYPE vtableHalf = 0;
    if (FAILED(hr = dispatchInfo_->GetRefTypeOfImplType(-1, &vtableHalf))) return hr;
    if (FAILED(hr = dispatchInfo_->GetRefTypeInfo(vtableHalf, interfaceInfo_.put()))) return hr;
  } else {
    interfaceInfo_ = dispatchInfo_;
  }

  try {
    timer_ = std::make_unique<PollTimer>(module_.instance(), [this] { timerTick(); });
    // In the multi-session mode Ringdesk's port means the session's pipe (routed_channel.h).
    channel_ = std::make_unique<control::RoutedChannel>(
        com::multiSessionMode() ? std::make_unique<SessionPipeChannel>() : nullptr);
    call_ = std::make_unique<control::TCALL>(
        control::CallHost{*timer_, memo_, errorBox_, clock_}, *channel_,
        [channel = channel_.get()](const std::string& url) { channel->setTargetUrl(url); });
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (const std::exception&) {
    return E_FAIL;
  }
  return S_OK;
}

void CallControl::finalRelease() {
  try {
    if (call_) call_->DestroyEvent();
  } catch (...) {
    // The page's OnDestroy handler failed; the object goes all the same.
  }
  InPlaceDeactivate();
  eventsPoint_.disconnectAll();
  propertyPoint_.disconnectAll();
  viewSink_.reset();
  adviseHolder_.reset();
  clientSite_.reset();
  objectSite_.reset();
}

HRESULT CallControl::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  void* found = nullptr;
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == IID_ICALL) {
    found = static_cast<ICALL*>(this);
  } else if (riid == IID_IProvideClassInfo || riid == IID_IProvideClassInfo2) {
    found = static_cast<IProvideClassInfo2*>(this);
  } else if (riid == IID_IConnectionPointContainer) {
    found = static_cast<IConnectionPointContainer*>(this);
  } else if (riid == IID_IObjectSafety) {
    found = static_cast<IObjectSafety*>(this);
  } else if (riid == IID_ISupportErrorInfo) {
    found = static_cast<ISupportErrorInfo*>(this);
  } else if (riid == IID_IOleObject) {
    found = static_cast<IOleObject*>(this);
  } else if (riid == IID_IOleWindow || riid == IID_IOleInPlaceObject) {
    found = static_cast<IOleInPlaceObject*>(this);
  } else if (riid == IID_IOleInPlaceActiveObject) {
    found = static_cast<IOleInPlaceActiveObject*>(this);
  } else if (riid == IID_IOleControl) {
    found = static_cast<IOleControl*>(this);
  } else if (riid == IID_IViewObject || riid == IID_IViewObject2) {
    found = static_cast<IViewObject2*>(this);
  } else if (riid == IID_IPersist || riid == IID_IPersistStreamInit) {
    found = static_cast<IPersistStreamInit*>(this);
  } else if (riid == IID_IPersistPropertyBag) {
    found = static_cast<IPersistPropertyBag*>(this);
  } else if (riid == IID_IObjectWithSite) {
    found = static_cast<IObjectWithSite*>(this);
  }
  *out = found;
  if (!found) return E_NOINTERFACE;
  AddRef();
  return S_OK;
}

ULONG CallControl::AddRef() { return ++refs_; }

ULONG CallControl::Release() {
  const ULONG left = --refs_;
  if (left == 0) {
    refs_ = 1;  // a page handler of OnDestroy may take and drop references meanwhile
    finalRelease();
    delete this;
  }
  return left;
}

void CallControl::sinksChanged() {
  com::ComPtr<IDispatch> target;
  const auto sinks = eventsPoint_.sinks();
  if (!sinks.empty()) target = sinks.front().query<IDispatch>(IID_IDispatch);
  if (target) {
    pageSink_.connect(std::move(target));
    if (call_) call_->setSink(&pageSink_);
  } else {
    pageSink_.disconnect();
    if (call_) call_->setSink(nullptr);
  }
}

void CallControl::timerTick() {
  AddRef();  // a page handler may release the control inside the pass
  try {
    if (call_) call_->TimerTimer();
  } catch (...) {
    // TimerTimer shows its own failures; nothing may leave a window procedure.
  }
  Release();
}

void CallControl::propertyChanged(DISPID id) {
  for (const auto& sink : propertyPoint_.sinks()) {
    auto notify = sink.query<IPropertyNotifySink>(IID_IPropertyNotifySink);
    if (notify) notify->OnChanged(id);
  }
}

COLORREF CallControl::backgroundColor() const {
  COLORREF rgb = 0;
  if (FAILED(OleTranslateColor(color_, nullptr, &rgb))) rgb = GetSysColor(COLOR_BTNFACE);
  return rgb;
}

// ---- IDispatch, from the type library --------------------------------------------------------

HRESULT CallControl::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT CallControl::GetTypeInfo(UINT index, LCID, ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (index != 0) return DISP_E_BADINDEX;
  *out = com::ComPtr<ITypeInfo>(dispatchInfo_).detach();
  return S_OK;
}

HRESULT CallControl::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return interfaceInfo_->GetIDsOfNames(names, count, ids);
}

HRESULT CallControl::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                            VARIANT* result, EXCEPINFO* exception, UINT* argError) {
  if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
  return interfaceInfo_->Invoke(static_cast<ICALL*>(this), id, flags, params, result, exception,
                                argError);
}

// ---- IProvideClassInfo2, IConnectionPointContainer, ISupportErrorInfo ----------------------

HRESULT CallControl::GetClassInfo(ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = com::ComPtr<ITypeInfo>(classInfo_).detach();
  return S_OK;
}

HRESULT CallControl::GetGUID(DWORD kind, GUID* out) {
  if (!out) return E_POINTER;
  if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
    *out = GUID_NULL;
    return E_INVALIDARG;
  }
  *out = DIID_ICALLEvents;
  return S_OK;
}

HRESULT CallControl::EnumConnectionPoints(IEnumConnectionPoints** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    *out = com::enumerateConnectionPoints({com::ComPtr<IConnectionPoint>(&eventsPoint_),
                                           com::ComPtr<IConnectionPoint>(&propertyPoint_)})
               .detach();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT CallControl::FindConnectionPoint(REFIID riid, IConnectionPoint** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (riid == DIID_ICALLEvents) {
    *out = &eventsPoint_;
  } else if (riid == IID_IPropertyNotifySink) {
    *out = &propertyPoint_;
  } else {
    return CONNECT_E_NOCONNECTION;
  }
  (*out)->AddRef();
  return S_OK;
}

HRESULT CallControl::InterfaceSupportsErrorInfo(REFIID riid) {
  return riid == IID_ICALL ? S_OK : S_FALSE;
}

}  // namespace control::win
