#include "control/win/page_site.h"

#include <exdisp.h>
#include <objbase.h>
#include <oleidl.h>
#include <servprov.h>
#include <shlguid.h>

#include <string_view>

#include "com/bstr.h"
#include "com/com_ptr.h"
#include "com/registry.h"
#include "com/wide.h"

namespace phonelet {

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

// The location of the browser that the site leads to; "" when the browser cannot say it.
std::optional<std::string> browserUrl(IServiceProvider& services) {
  com::ComPtr<IWebBrowser2> browser;
  if (FAILED(services.QueryService(SID_SWebBrowserApp, IID_IWebBrowser2, browser.putVoid())) ||
      !browser)
    return std::nullopt;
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
  if (auto services = unknown.query<IServiceProvider>(IID_IServiceProvider))
    return browserUrl(*services.get());
  return std::nullopt;
}

std::string allowedSitesSetting() {
  std::wstring joined;
  const auto add = [&joined](const std::optional<std::wstring>& value) {
    if (value && !value->empty()) joined += *value + L";";
  };
  add(com::readString(HKEY_LOCAL_MACHINE, ALLOWED_SITES_KEY, ALLOWED_SITES_VALUE,
                      KEY_WOW64_64KEY));
  add(com::readString(HKEY_LOCAL_MACHINE, ALLOWED_SITES_KEY, ALLOWED_SITES_VALUE,
                      KEY_WOW64_32KEY));
  add(com::readString(HKEY_CURRENT_USER, ALLOWED_SITES_KEY, ALLOWED_SITES_VALUE));
  return com::toUtf8(joined);
}

}  // namespace phonelet
