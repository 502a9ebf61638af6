#include "fake_sites.h"

#include <docobj.h>
#include <shlguid.h>
#include <urlmon.h>

namespace phonelet_test {

namespace {

// The web browser service of a site that has `browser`.
HRESULT browserService(IWebBrowser2* browser, REFGUID service, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!browser || service != SID_SWebBrowserApp) return E_NOINTERFACE;
  return browser->QueryInterface(riid, out);
}

}  // namespace

HRESULT FakeBrowser::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  const bool browserInterface =
      riid == IID_IWebBrowser || riid == IID_IWebBrowserApp || riid == IID_IWebBrowser2;
  if (riid == IID_IUnknown || riid == IID_IDispatch || (webBrowser_ && browserInterface)) {
    *out = static_cast<IWebBrowser2*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG FakeBrowser::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT FakeBrowser::get_LocationURL(BSTR* url) {
  if (!url) return E_POINTER;
  *url = nullptr;
  if (!url_) return E_FAIL;
  *url = SysAllocStringLen(url_->data(), static_cast<UINT>(url_->size()));
  return *url ? S_OK : E_OUTOFMEMORY;
}

HRESULT FakeDocument::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IDispatch) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG FakeDocument::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

constexpr DISPID DOCUMENT_URL = 1025;  // IHTMLDocument2::URL

HRESULT FakeDocument::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (count != 1 || !names || !ids) return E_INVALIDARG;
  if (lstrcmpiW(names[0], L"URL") != 0) {
    ids[0] = DISPID_UNKNOWN;
    return DISP_E_UNKNOWNNAME;
  }
  ids[0] = DOCUMENT_URL;
  return S_OK;
}

HRESULT FakeDocument::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS*, VARIANT* result,
                             EXCEPINFO*, UINT*) {
  if (id != DOCUMENT_URL || !(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND;
  if (!result) return E_POINTER;
  if (!url_) return E_FAIL;
  V_VT(result) = VT_BSTR;
  V_BSTR(result) = SysAllocStringLen(url_->data(), static_cast<UINT>(url_->size()));
  return S_OK;
}

HRESULT FakeScriptSite::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IServiceProvider) {
    *out = static_cast<IServiceProvider*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG FakeScriptSite::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT FakeScriptSite::QueryService(REFGUID service, REFIID riid, void** out) {
  if (service == SID_SContainerDispatch) {
    if (!out) return E_POINTER;
    *out = nullptr;
    return document_ ? document_->QueryInterface(riid, out) : E_NOINTERFACE;
  }
  return browserService(browser_.get(), service, riid, out);
}

HRESULT FakeClientSite::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IOleClientSite) {
    *out = static_cast<IOleClientSite*>(this);
  } else if (riid == IID_IServiceProvider) {
    *out = static_cast<IServiceProvider*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG FakeClientSite::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT FakeClientSite::GetMoniker(DWORD, DWORD which, IMoniker** out) {
  *out = nullptr;
  if (url_.empty() || which != OLEWHICHMK_CONTAINER) return E_NOTIMPL;
  return CreateURLMonikerEx(nullptr, url_.c_str(), out, URL_MK_UNIFORM);
}

HRESULT FakeClientSite::GetContainer(IOleContainer** out) {
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT FakeClientSite::QueryService(REFGUID service, REFIID riid, void** out) {
  return browserService(browser_.get(), service, riid, out);
}

}  // namespace phonelet_test
