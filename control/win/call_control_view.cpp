// CallControl: the view and persistence: IViewObject2, IPersistStreamInit, IPersistPropertyBag.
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

}  // namespace control::win
