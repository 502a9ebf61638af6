// CallControl: OLE embedding: IOleObject, IOleWindow, IOleInPlaceObject, IOleInPlaceActiveObject
// and IOleControl.
#include "control/win/call_control.h"

#include <olectl.h>

#include <new>
#include <utility>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/error_info.h"
#include "control/site_lock.h"
#include "control/win/page_site.h"
#include "control/win/phonelet_ids.h"
#include "control/win/server_module.h"

namespace control::win {

namespace {

constexpr wchar_t OBJECT_NAME[] = L"CALL";

}  // namespace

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
    case OLEIVERB_UIACTIVATE: return inPlaceActivate(activeSite, parent, position, true);
    case OLEIVERB_SHOW:
    case OLEIVERB_OPEN:
    case OLEIVERB_INPLACEACTIVATE: return inPlaceActivate(activeSite, parent, position, false);
    case OLEIVERB_HIDE:
      UIDeactivate();
      if (HWND w = window_.window()) ShowWindow(w, SW_HIDE);
      return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE: return S_OK;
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

}  // namespace control::win
