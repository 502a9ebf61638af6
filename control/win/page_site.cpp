#include "control/win/page_site.h"

#include <objbase.h>

#include "com/com_ptr.h"
#include "com/registry.h"
#include "com/wide.h"

namespace phonelet {

std::optional<std::string> pageUrl(IOleClientSite* site) {
  if (!site) return std::nullopt;
  com::ComPtr<IMoniker> moniker;
  if (FAILED(site->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, moniker.put())) ||
      !moniker)
    return std::nullopt;
  com::ComPtr<IBindCtx> context;
  LPOLESTR name = nullptr;
  if (FAILED(CreateBindCtx(0, context.put())) ||
      FAILED(moniker->GetDisplayName(context.get(), nullptr, &name)) || !name || !*name) {
    if (name) CoTaskMemFree(name);
    return std::string("(unnamed page)");
  }
  std::string url = com::toUtf8(name);
  CoTaskMemFree(name);
  return url;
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
