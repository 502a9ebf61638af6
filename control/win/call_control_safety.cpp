// CallControl: safety: the site lock's verdict on the page, IObjectSafety and IObjectWithSite.
#include "control/win/call_control.h"

#include <olectl.h>

#include <new>
#include <utility>

#include "com/allowed_sites.h"
#include "com/bstr.h"
#include "com/com_error.h"
#include "com/error_info.h"
#include "control/site_lock.h"
#include "control/win/page_site.h"
#include "control/win/phonelet_ids.h"
#include "control/win/server_module.h"

namespace control::win {

namespace {

constexpr DWORD SAFETY_OPTIONS =
    INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;

}  // namespace

std::optional<std::string> CallControl::siteRefusal() {
  if (!verdict_.pageNamed()) {  // a site may name its page only after it was set
    notePage(clientSite_.get());
    notePage(objectSite_.get());
  }
  return verdict_.refusal(control::SiteLock(com::allowedSitesSetting()));
}

void CallControl::notePage(IUnknown* site) {
  if (verdict_.pageNamed() || !site) return;
  try {
    verdict_.sitesName(pageUrl(site));
  } catch (const std::exception&) {
    verdict_.sitesName(std::string());  // a site that cannot be read is a page without address
  }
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

}  // namespace control::win
