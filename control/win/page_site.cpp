#include "control/win/page_site.h"

#include <exdisp.h>
#include <objbase.h>
#include <oleidl.h>
#include <servprov.h>
#include <shlguid.h>
#include <docobj.h>

#include <string_view>

#include "com/bstr.h"
#include "com/com_ptr.h"
#include "com/registry.h"
#include "com/variant.h"
#include "com/wide.h"

namespace control::win {

namespace {

// The display name of the container's moniker; "" when the moniker's name cannot be read.
std::optional<std::string> monikerUrl(IOleClientSite& site) {
  com::ComPtr<IMoniker> moniker;
  if (FAILED(site.GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, moniker.put())) ||
      !moniker)
    return std::nullopt;
  com::ComPtr<IBindCtx> context;
  LPOLESTR name = nullptr;
  if (FAILED(CreateBindCtx(0, context.put())) ||
      FAILED(moniker->GetDisplayName(context.get(), nullptr, &name)) || !name)
    return std::string();
  // Not a BSTR: it has no length in front of it.
  std::string url = com::toUtf8(std::wstring_view(name));
  CoTaskMemFree(name);
  return url;
}

// The address of the document that the site belongs to, its IHTMLDocument2::URL read by name:
// nullopt when the site offers no document, "" when the document cannot say it.
std::optional<std::string> documentUrl(IServiceProvider& services) {
  com::ComPtr<IDispatch> document;
  if (FAILED(services.QueryService(SID_SContainerDispatch, IID_IDispatch, document.putVoid())) ||
      !document)
    return std::nullopt;
  wchar_t name[] = L"URL";
  LPOLESTR names[] = {name};
  DISPID id = DISPID_UNKNOWN;
  if (FAILED(document->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
    return std::nullopt;  // a container that is not a document: ask the browser
  DISPPARAMS none{};
  com::Variant url;
  if (FAILED(document->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none,
                              url.put(), nullptr, nullptr)) ||
      url.get().vt != VT_BSTR)
    return std::string();
  return com::bstrToUtf8(url.get().bstrVal);
}

// The location of the browser that the site leads to: nullopt when the site offers no browser
// service, "" when the service is not a web browser or the browser cannot say where it is.
std::optional<std::string> browserUrl(IServiceProvider& services) {
  com::ComPtr<IUnknown> service;
  if (FAILED(services.QueryService(SID_SWebBrowserApp, IID_IUnknown, service.putVoid())) ||
      !service)
    return std::nullopt;
  const auto browser = service.query<IWebBrowser2>(IID_IWebBrowser2);
  if (!browser) return std::string();
  com::Bstr location;
  // On failure the out value is the callee's to clean up, so it is not taken.
  if (FAILED(browser->get_LocationURL(location.put()))) {
    location.detach();
    return std::string();
  }
  return com::bstrToUtf8(location.get());
}

}  // namespace

std::optional<std::string> pageUrl(IUnknown* site) {
  if (!site) return std::nullopt;
  const com::ComPtr<IUnknown> unknown(site);
  if (auto client = unknown.query<IOleClientSite>(IID_IOleClientSite)) {
    if (auto url = monikerUrl(*client.get())) return url;
  }
  if (auto services = unknown.query<IServiceProvider>(IID_IServiceProvider)) {
    if (auto url = documentUrl(*services.get())) return url;
    return browserUrl(*services.get());
  }
  return std::nullopt;
}

}  // namespace control::win
