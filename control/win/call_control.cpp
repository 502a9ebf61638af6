#include "control/win/call_control.h"

#include <olectl.h>

#include <new>
#include <utility>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/error_info.h"
#include "control/SiteLock.h"
#include "control/win/page_site.h"
#include "control/win/phonelet_ids.h"
#include "control/win/server_module.h"

namespace phonelet {

namespace {

constexpr DWORD SAFETY_OPTIONS =
    INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

// Dispatch ids of the form's standard properties, as ROREV.idl declares them.
constexpr DISPID ID_VISIBLE = 201;
constexpr DISPID ID_DOUBLE_BUFFERED = 217;
constexpr DISPID ID_PARENT_DOUBLE_BUFFERED = 221;

constexpr wchar_t OBJECT_NAME[] = L"CALL";

HRESULT returnBool(bool value, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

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
              ControlWindow::Handlers{
                  [this] { return backgroundColor(); },
                  [this] {
                    try {
                      if (call_) call_->PaintEvent();
                    } catch (...) {
                      // A page whose OnPaint handler fails must not make painting fail.
                    }
                  },
                  [this] {
                    if (!uiActive_) inPlaceActivate(nullptr, nullptr, nullptr, true);
                  },
                  [this] {
                    // The container's window went without deactivating the control first.
                    memo_.detach();
                    uiActive_ = false;
                    inPlaceSite_.reset();
                    frame_.reset();
                    uiWindow_.reset();
                  },
                  [this](int oldDpi, int newDpi) {
                    try {
                      if (call_) call_->BeforeMonitorDpiChangedEvent(oldDpi, newDpi);
                    } catch (...) {
                      // The page's handler failed; the window goes on with its new resolution.
                    }
                  },
                  [this](int oldDpi, int newDpi) {
                    try {
                      if (call_) call_->AfterMonitorDpiChangedEvent(oldDpi, newDpi);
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
    call_ = std::make_unique<control::TCALL>(control::CallHost{*timer_, memo_, errorBox_, clock_});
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

// ---- members -------------------------------------------------------------------------------

HRESULT CallControl::fail(HRESULT hr, const std::string& message) {
  return com::setErrorInfo(hr, IID_ICALL, ERROR_SOURCE, message);
}

template <class Work>
HRESULT CallControl::member(Work&& work) {
  try {
    work();
    return S_OK;
  } catch (const com::ComError& e) {
    return fail(e.hr(), e.what());
  } catch (const std::bad_alloc&) {
    return fail(E_OUTOFMEMORY, "Out of memory");
  } catch (const std::exception& e) {
    return fail(E_UNEXPECTED, e.what());
  } catch (...) {
    return fail(E_UNEXPECTED, "Unexpected failure");
  }
}

template <class Work>
HRESULT CallControl::remoteMember(Work&& work) {
  std::optional<std::string> refusal;
  try {
    refusal = siteRefusal();
  } catch (const std::exception&) {
    return fail(E_ACCESSDENIED, "The page's site cannot be checked");
  }
  if (refusal) return fail(E_ACCESSDENIED, *refusal);
  return member(std::forward<Work>(work));
}

std::optional<std::string> CallControl::siteRefusal() {
  if (!verdict_.pageNamed()) {  // a site may name its page only after it was set
    notePage(clientSite_.get());
    notePage(objectSite_.get());
  }
  return verdict_.refusal(control::SiteLock(allowedSitesSetting()));
}

void CallControl::notePage(IUnknown* site) {
  if (verdict_.pageNamed() || !site) return;
  try {
    verdict_.sitesName(pageUrl(site));
  } catch (const std::exception&) {
    verdict_.sitesName(std::string());  // a site that cannot be read is a page without address
  }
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

HRESULT CallControl::get_Visible(VARIANT_BOOL* Value) { return returnBool(visible_, Value); }

HRESULT CallControl::put_Visible(VARIANT_BOOL value) {
  visible_ = value != VARIANT_FALSE;
  if (HWND w = window_.window()) ShowWindow(w, visible_ ? SW_SHOWNA : SW_HIDE);
  propertyChanged(ID_VISIBLE);
  return S_OK;
}

HRESULT CallControl::get_Color(OLE_COLOR* Value) {
  if (!Value) return E_POINTER;
  *Value = color_;
  return S_OK;
}

HRESULT CallControl::put_Color(OLE_COLOR value) {
  COLORREF rgb = 0;
  if (FAILED(OleTranslateColor(value, nullptr, &rgb)))
    return fail(CTL_E_INVALIDPROPERTYVALUE, "Invalid property value");
  color_ = value;
  if (HWND w = window_.window()) InvalidateRect(w, nullptr, TRUE);
  if (viewSink_) viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
  propertyChanged(DISPID_BACKCOLOR);
  return S_OK;
}

HRESULT CallControl::get_Active(VARIANT_BOOL* Value) { return returnBool(uiActive_, Value); }

HRESULT CallControl::get_DoubleBuffered(VARIANT_BOOL* Value) {
  return returnBool(doubleBuffered_, Value);
}

HRESULT CallControl::put_DoubleBuffered(VARIANT_BOOL value) {
  doubleBuffered_ = value != VARIANT_FALSE;
  propertyChanged(ID_DOUBLE_BUFFERED);
  return S_OK;
}

HRESULT CallControl::get_ParentDoubleBuffered(VARIANT_BOOL* Value) {
  return returnBool(parentDoubleBuffered_, Value);
}

HRESULT CallControl::put_ParentDoubleBuffered(VARIANT_BOOL value) {
  parentDoubleBuffered_ = value != VARIANT_FALSE;
  propertyChanged(ID_PARENT_DOUBLE_BUFFERED);
  return S_OK;
}

HRESULT CallControl::get_Enabled(VARIANT_BOOL* Value) { return returnBool(enabled_, Value); }

HRESULT CallControl::put_Enabled(VARIANT_BOOL value) {
  enabled_ = value != VARIANT_FALSE;
  if (HWND w = window_.window()) EnableWindow(w, enabled_);
  propertyChanged(DISPID_ENABLED);
  return S_OK;
}

HRESULT CallControl::DoAnswer() { return remoteMember([&] { call_->DoAnswer(); }); }
HRESULT CallControl::DoHangup() { return remoteMember([&] { call_->DoHangup(); }); }
HRESULT CallControl::DoDial() { return remoteMember([&] { call_->DoDial(); }); }

HRESULT CallControl::get_PBXServer(BSTR* Value) {
  return com::returnBstr(call_->PBXServer(), Value);
}

HRESULT CallControl::put_PBXServer(BSTR value) {
  return member([&] { call_->setPBXServer(com::bstrToUtf8(value)); });
}

HRESULT CallControl::get_DialNum(BSTR* Value) {
  if (!Value) return E_POINTER;
  return member([&] { *Value = com::Bstr(call_->DialNum()).detach(); });
}

HRESULT CallControl::put_DialNum(BSTR value) {
  return member([&] { call_->setDialNum(com::bstrToUtf8(value)); });
}

HRESULT CallControl::DoLogon(BSTR userid, BSTR password) {
  return remoteMember(
      [&] { call_->DoLogon(com::bstrToUtf8(userid), com::bstrToUtf8(password)); });
}

HRESULT CallControl::DoLogout() { return remoteMember([&] { call_->DoLogout(); }); }

HRESULT CallControl::get_IsConnected(VARIANT_BOOL* Value) {
  return returnBool(call_->IsConnected(), Value);
}

HRESULT CallControl::get_Group(BSTR* Value) { return com::returnBstr(call_->Group(), Value); }

HRESULT CallControl::put_Group(BSTR value) {
  return remoteMember([&] { call_->setGroup(com::bstrToUtf8(value)); });
}

HRESULT CallControl::get_AppServer(BSTR* Value) {
  return com::returnBstr(call_->AppServer(), Value);
}

HRESULT CallControl::put_AppServer(BSTR value) {
  return member([&] { call_->setAppServer(com::bstrToUtf8(value)); });
}

HRESULT CallControl::get_Status(BSTR* Value) { return com::returnBstr(call_->Status(), Value); }

HRESULT CallControl::DoDone() { return remoteMember([&] { call_->DoDone(); }); }
HRESULT CallControl::DoObAfter() { return remoteMember([&] { call_->DoObAfter(); }); }

HRESULT CallControl::put_AutoCallAfter(VARIANT_BOOL value) {
  return remoteMember([&] { call_->setAutoCallAfter(value != VARIANT_FALSE); });
}

HRESULT CallControl::DoRest() { return remoteMember([&] { call_->DoRest(); }); }
HRESULT CallControl::DoEdu() { return remoteMember([&] { call_->DoEdu(); }); }
HRESULT CallControl::DoMeal() { return remoteMember([&] { call_->DoMeal(); }); }
HRESULT CallControl::DoMeet() { return remoteMember([&] { call_->DoMeet(); }); }
HRESULT CallControl::DoEtc() { return remoteMember([&] { call_->DoEtc(); }); }

HRESULT CallControl::DoTransfer(BSTR Value) {
  return remoteMember([&] { call_->DoTransfer(com::bstrToUtf8(Value)); });
}

HRESULT CallControl::get_ErrMsg(BSTR* Value) { return com::returnBstr(call_->ErrMsg(), Value); }

HRESULT CallControl::get_Port(LONG* Value) {
  if (!Value) return E_POINTER;
  *Value = call_->Port();
  return S_OK;
}

HRESULT CallControl::put_Port(LONG value) { return member([&] { call_->setPort(value); }); }

HRESULT CallControl::DoHold() { return remoteMember([&] { call_->DoHold(); }); }

HRESULT CallControl::Noti(BSTR CallID, BSTR Msg) {
  return remoteMember([&] { call_->Noti(com::bstrToUtf8(CallID), com::bstrToUtf8(Msg)); });
}

HRESULT CallControl::DoPickup(BSTR Value) {
  return remoteMember([&] { call_->DoPickup(com::bstrToUtf8(Value)); });
}

HRESULT CallControl::DoAct() { return remoteMember([&] { call_->DoAct(); }); }

HRESULT CallControl::get_IsDebug(VARIANT_BOOL* Value) {
  return returnBool(call_->IsDebug(), Value);
}

HRESULT CallControl::put_IsDebug(VARIANT_BOOL value) {
  return member([&] { call_->setIsDebug(value != VARIANT_FALSE); });
}

HRESULT CallControl::DoNotAct(BSTR Value) {
  return remoteMember([&] { call_->DoNotAct(com::bstrToUtf8(Value)); });
}

HRESULT CallControl::put_IsEvent(VARIANT_BOOL value) {
  return remoteMember([&] { call_->setIsEvent(value != VARIANT_FALSE); });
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

HRESULT CallControl::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID,
                                   DISPID* ids) {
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

// ---- IObjectSafety ------------------------------------------------------------------------------

HRESULT CallControl::GetInterfaceSafetyOptions(REFIID riid, DWORD* supported, DWORD* enabled) {
  if (!supported || !enabled) return E_POINTER;
  com::ComPtr<IUnknown> probe;
  if (FAILED(QueryInterface(riid, probe.putVoid()))) {
    *supported = 0;
    *enabled = 0;
    return E_NOINTERFACE;
  }
  *supported = SAFETY_OPTIONS;
  bool refused = true;
  try {
    refused = siteRefusal().has_value();
  } catch (const std::exception&) {
  }
  *enabled = refused ? 0 : safety_;
  return S_OK;
}

HRESULT CallControl::SetInterfaceSafetyOptions(REFIID riid, DWORD mask, DWORD enabled) {
  com::ComPtr<IUnknown> probe;
  if (FAILED(QueryInterface(riid, probe.putVoid()))) return E_NOINTERFACE;
  const DWORD requested = mask & enabled;
  if (requested & ~SAFETY_OPTIONS) return E_FAIL;  // options the control does not have
  if (requested != 0) {
    bool refused = true;
    try {
      refused = siteRefusal().has_value();
    } catch (const std::exception&) {
    }
    if (refused) return E_FAIL;
  }
  safety_ = requested;
  return S_OK;
}

// ---- IOleObject ---------------------------------------------------------------------------------

HRESULT CallControl::SetClientSite(IOleClientSite* site) {
  clientSite_ = com::ComPtr<IOleClientSite>(site);
  notePage(site);
  return S_OK;
}

HRESULT CallControl::GetClientSite(IOleClientSite** out) {
  if (!out) return E_POINTER;
  *out = com::ComPtr<IOleClientSite>(clientSite_).detach();
  return S_OK;
}

HRESULT CallControl::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

HRESULT CallControl::Close(DWORD) {
  InPlaceDeactivate();
  if (adviseHolder_) adviseHolder_->SendOnClose();
  return S_OK;
}

HRESULT CallControl::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

HRESULT CallControl::GetMoniker(DWORD, DWORD, IMoniker** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT CallControl::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

HRESULT CallControl::GetClipboardData(DWORD, IDataObject** out) {
  if (out) *out = nullptr;
  return E_NOTIMPL;
}

HRESULT CallControl::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND parent,
                            LPCRECT position) {
  switch (verb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_UIACTIVATE:
      return inPlaceActivate(activeSite, parent, position, true);
    case OLEIVERB_SHOW:
    case OLEIVERB_OPEN:
    case OLEIVERB_INPLACEACTIVATE:
      return inPlaceActivate(activeSite, parent, position, false);
    case OLEIVERB_HIDE:
      UIDeactivate();
      if (HWND w = window_.window()) ShowWindow(w, SW_HIDE);
      return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE:
      return S_OK;
    default:
      if (verb > 0) {
        const HRESULT hr = inPlaceActivate(activeSite, parent, position, true);
        return FAILED(hr) ? hr : OLEOBJ_S_INVALIDVERB;
      }
      return E_NOTIMPL;
  }
}

HRESULT CallControl::inPlaceActivate(IOleClientSite* activeSite, HWND parent, LPCRECT position,
                                     bool ui) {
  if (!window_.window()) {
    IOleClientSite* site = activeSite ? activeSite : clientSite_.get();
    if (!site) return E_UNEXPECTED;
    com::ComPtr<IOleInPlaceSite> inPlaceSite =
        com::ComPtr<IOleClientSite>(site).query<IOleInPlaceSite>(IID_IOleInPlaceSite);
    if (!inPlaceSite) return E_NOINTERFACE;
    if (inPlaceSite->CanInPlaceActivate() != S_OK) return E_FAIL;
    inPlaceSite->OnInPlaceActivate();

    HWND parentWindow = nullptr;
    if (FAILED(inPlaceSite->GetWindow(&parentWindow)) || !parentWindow) parentWindow = parent;
    com::ComPtr<IOleInPlaceFrame> frame;
    com::ComPtr<IOleInPlaceUIWindow> uiWindow;
    RECT placed{};
    RECT clip{};
    OLEINPLACEFRAMEINFO frameInfo{};
    frameInfo.cb = sizeof frameInfo;
    if (FAILED(inPlaceSite->GetWindowContext(frame.put(), uiWindow.put(), &placed, &clip,
                                             &frameInfo))) {
      if (position) {
        placed = *position;
      } else {
        placed = RECT{0, 0, FORM_WIDTH, FORM_HEIGHT};
      }
    }
    if (!parentWindow || !window_.create(parentWindow, placed, visible_, enabled_)) {
      inPlaceSite->OnInPlaceDeactivate();
      return E_FAIL;
    }
    memo_.attach(window_.memo());
    inPlaceSite_ = std::move(inPlaceSite);
    frame_ = std::move(frame);
    uiWindow_ = std::move(uiWindow);
  }
  if (ui && !uiActive_) {
    uiActive_ = true;  // before the focus moves, which asks for activation again
    inPlaceSite_->OnUIActivate();
    if (frame_) frame_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), OBJECT_NAME);
    if (uiWindow_)
      uiWindow_->SetActiveObject(static_cast<IOleInPlaceActiveObject*>(this), OBJECT_NAME);
    HWND w = window_.window();
    HWND focus = GetFocus();
    if (focus != w && !IsChild(w, focus)) SetFocus(w);
    try {
      call_->ActivateEvent();
    } catch (...) {
      // The page's OnActivate handler failed; the control is active all the same.
    }
  }
  return S_OK;
}

HRESULT CallControl::EnumVerbs(IEnumOLEVERB** out) {
  if (!out) return E_POINTER;
  return OleRegEnumVerbs(CLSID_CALL, out);
}

HRESULT CallControl::Update() { return S_OK; }
HRESULT CallControl::IsUpToDate() { return S_OK; }

HRESULT CallControl::GetUserClassID(CLSID* out) {
  if (!out) return E_POINTER;
  *out = CLSID_CALL;
  return S_OK;
}

HRESULT CallControl::GetUserType(DWORD form, LPOLESTR* out) {
  if (!out) return E_POINTER;
  return OleRegGetUserType(CLSID_CALL, form, out);
}

HRESULT CallControl::SetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  extent_ = *size;
  return S_OK;
}

HRESULT CallControl::GetExtent(DWORD aspect, SIZEL* size) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!size) return E_POINTER;
  *size = extent_;
  return S_OK;
}

HRESULT CallControl::Advise(IAdviseSink* sink, DWORD* cookie) {
  if (!adviseHolder_) {
    const HRESULT hr = CreateOleAdviseHolder(adviseHolder_.put());
    if (FAILED(hr)) return hr;
  }
  return adviseHolder_->Advise(sink, cookie);
}

HRESULT CallControl::Unadvise(DWORD cookie) {
  if (!adviseHolder_) return OLE_E_NOCONNECTION;
  return adviseHolder_->Unadvise(cookie);
}

HRESULT CallControl::EnumAdvise(IEnumSTATDATA** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!adviseHolder_) return S_OK;
  return adviseHolder_->EnumAdvise(out);
}

HRESULT CallControl::GetMiscStatus(DWORD aspect, DWORD* status) {
  if (!status) return E_POINTER;
  // As the registration says: MiscStatus\1 for the content aspect, the default 0 for the rest.
  *status = aspect == DVASPECT_CONTENT ? MISC_STATUS : 0;
  return S_OK;
}

HRESULT CallControl::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

// ---- IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject ---------------------------------

HRESULT CallControl::GetWindow(HWND* out) {
  if (!out) return E_POINTER;
  *out = window_.window();
  return *out ? S_OK : E_FAIL;
}

HRESULT CallControl::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

HRESULT CallControl::InPlaceDeactivate() {
  if (!window_.window()) return S_OK;
  UIDeactivate();
  memo_.detach();
  window_.destroy();
  com::ComPtr<IOleInPlaceSite> site = std::move(inPlaceSite_);
  frame_.reset();
  uiWindow_.reset();
  if (site) site->OnInPlaceDeactivate();
  return S_OK;
}

HRESULT CallControl::UIDeactivate() {
  if (!uiActive_) return S_OK;
  uiActive_ = false;
  if (frame_) frame_->SetActiveObject(nullptr, nullptr);
  if (uiWindow_) uiWindow_->SetActiveObject(nullptr, nullptr);
  if (inPlaceSite_) inPlaceSite_->OnUIDeactivate(FALSE);
  try {
    call_->DeactivateEvent();
  } catch (...) {
    // The page's OnDeactivate handler failed; the control is inactive all the same.
  }
  return S_OK;
}

HRESULT CallControl::SetObjectRects(LPCRECT position, LPCRECT) {
  if (!position) return E_POINTER;
  if (HWND w = window_.window())
    MoveWindow(w, position->left, position->top, position->right - position->left,
               position->bottom - position->top, TRUE);
  return S_OK;
}

HRESULT CallControl::ReactivateAndUndo() { return INPLACE_E_NOTUNDOABLE; }

HRESULT CallControl::TranslateAccelerator(LPMSG) { return S_FALSE; }
HRESULT CallControl::OnFrameWindowActivate(BOOL) { return S_OK; }
HRESULT CallControl::OnDocWindowActivate(BOOL) { return S_OK; }
HRESULT CallControl::ResizeBorder(LPCRECT, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
HRESULT CallControl::EnableModeless(BOOL) { return S_OK; }

// ---- IOleControl -----------------------------------------------------------------------------

HRESULT CallControl::GetControlInfo(CONTROLINFO* info) {
  if (!info) return E_POINTER;
  info->hAccel = nullptr;  // no mnemonics
  info->cAccel = 0;
  info->dwFlags = 0;
  return S_OK;
}

HRESULT CallControl::OnMnemonic(MSG*) { return E_NOTIMPL; }
HRESULT CallControl::OnAmbientPropertyChange(DISPID) { return S_OK; }
HRESULT CallControl::FreezeEvents(BOOL) { return S_OK; }

// ---- IViewObject2 --------------------------------------------------------------------------

HRESULT CallControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC drawDc,
                          LPCRECTL bounds, LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR),
                          ULONG_PTR) {
  if (aspect != DVASPECT_CONTENT) return DV_E_DVASPECT;
  if (!drawDc) return E_INVALIDARG;
  RECT area{};
  if (bounds) {
    area = RECT{bounds->left, bounds->top, bounds->right, bounds->bottom};
  } else if (HWND w = window_.window()) {
    GetClientRect(w, &area);
  } else {
    return E_INVALIDARG;
  }
  HBRUSH brush = CreateSolidBrush(backgroundColor());
  FillRect(drawDc, &area, brush);
  DeleteObject(brush);
  return S_OK;
}

HRESULT CallControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors) {
  if (colors) *colors = nullptr;
  return S_FALSE;
}

HRESULT CallControl::Freeze(DWORD, LONG, void*, DWORD*) { return E_NOTIMPL; }
HRESULT CallControl::Unfreeze(DWORD) { return E_NOTIMPL; }

HRESULT CallControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) {
  viewSink_ = com::ComPtr<IAdviseSink>(sink);
  viewAspects_ = aspects;
  viewFlags_ = flags;
  return S_OK;
}

HRESULT CallControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) {
  if (aspects) *aspects = viewAspects_;
  if (flags) *flags = viewFlags_;
  if (sink) *sink = com::ComPtr<IAdviseSink>(viewSink_).detach();
  return S_OK;
}

HRESULT CallControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size) {
  return GetExtent(aspect, size);
}

// ---- IPersistStreamInit, IPersistPropertyBag -------------------------------------------------

HRESULT CallControl::GetClassID(CLSID* out) {
  if (!out) return E_POINTER;
  *out = CLSID_CALL;
  return S_OK;
}

HRESULT CallControl::IsDirty() { return S_FALSE; }
HRESULT CallControl::Load(LPSTREAM stream) { return stream ? S_OK : E_POINTER; }
HRESULT CallControl::Save(LPSTREAM stream, BOOL) { return stream ? S_OK : E_POINTER; }

HRESULT CallControl::GetSizeMax(ULARGE_INTEGER* size) {
  if (!size) return E_POINTER;
  size->QuadPart = 0;
  return S_OK;
}

HRESULT CallControl::InitNew() { return S_OK; }
HRESULT CallControl::Load(IPropertyBag* bag, IErrorLog*) { return bag ? S_OK : E_POINTER; }
HRESULT CallControl::Save(IPropertyBag* bag, BOOL, BOOL) { return bag ? S_OK : E_POINTER; }

// ---- IObjectWithSite ------------------------------------------------------------------------

HRESULT CallControl::SetSite(IUnknown* site) {
  objectSite_ = com::ComPtr<IUnknown>(site);
  notePage(site);  // the document that made the control, not wherever its browser goes later
  return S_OK;
}

HRESULT CallControl::GetSite(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!objectSite_) return E_FAIL;
  return objectSite_->QueryInterface(riid, out);
}

}  // namespace phonelet
