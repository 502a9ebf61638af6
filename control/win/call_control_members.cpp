// CallControl: the members of ICALL, each delegated to the portable TCALL; a member that calls
// Ringdesk is first judged by the site lock.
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

// Dispatch ids of the form's standard properties, as ROREV.idl declares them.
constexpr DISPID ID_VISIBLE = 201;
constexpr DISPID ID_DOUBLE_BUFFERED = 217;
constexpr DISPID ID_PARENT_DOUBLE_BUFFERED = 221;

HRESULT returnBool(bool value, VARIANT_BOOL* out) {
  if (!out) return E_POINTER;
  *out = value ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace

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

HRESULT CallControl::DoAnswer() {
  return remoteMember([&] { call_->DoAnswer(); });
}
HRESULT CallControl::DoHangup() {
  return remoteMember([&] { call_->DoHangup(); });
}
HRESULT CallControl::DoDial() {
  return remoteMember([&] { call_->DoDial(); });
}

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
  return remoteMember([&] { call_->DoLogon(com::bstrToUtf8(userid), com::bstrToUtf8(password)); });
}

HRESULT CallControl::DoLogout() {
  return remoteMember([&] { call_->DoLogout(); });
}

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

HRESULT CallControl::DoDone() {
  return remoteMember([&] { call_->DoDone(); });
}
HRESULT CallControl::DoObAfter() {
  return remoteMember([&] { call_->DoObAfter(); });
}

HRESULT CallControl::put_AutoCallAfter(VARIANT_BOOL value) {
  return remoteMember([&] { call_->setAutoCallAfter(value != VARIANT_FALSE); });
}

HRESULT CallControl::DoRest() {
  return remoteMember([&] { call_->DoRest(); });
}
HRESULT CallControl::DoEdu() {
  return remoteMember([&] { call_->DoEdu(); });
}
HRESULT CallControl::DoMeal() {
  return remoteMember([&] { call_->DoMeal(); });
}
HRESULT CallControl::DoMeet() {
  return remoteMember([&] { call_->DoMeet(); });
}
HRESULT CallControl::DoEtc() {
  return remoteMember([&] { call_->DoEtc(); });
}

HRESULT CallControl::DoTransfer(BSTR Value) {
  return remoteMember([&] { call_->DoTransfer(com::bstrToUtf8(Value)); });
}

HRESULT CallControl::get_ErrMsg(BSTR* Value) { return com::returnBstr(call_->ErrMsg(), Value); }

HRESULT CallControl::get_Port(LONG* Value) {
  if (!Value) return E_POINTER;
  *Value = call_->Port();
  return S_OK;
}

HRESULT CallControl::put_Port(LONG value) {
  return member([&] { call_->setPort(value); });
}

HRESULT CallControl::DoHold() {
  return remoteMember([&] { call_->DoHold(); });
}

HRESULT CallControl::Noti(BSTR CallID, BSTR Msg) {
  return remoteMember([&] { call_->Noti(com::bstrToUtf8(CallID), com::bstrToUtf8(Msg)); });
}

HRESULT CallControl::DoPickup(BSTR Value) {
  return remoteMember([&] { call_->DoPickup(com::bstrToUtf8(Value)); });
}

HRESULT CallControl::DoAct() {
  return remoteMember([&] { call_->DoAct(); });
}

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

}  // namespace control::win
