#include "demo/win/agent_page.h"

#include <ocidl.h>

#include "ROREV_TLB.h"
#include "com/bstr.h"
#include "com/wide.h"
#include "testkit/win/dispatch_client.h"
#include "testkit/win/wine_support.h"

namespace demo::win {

namespace {

std::string quoted(const std::string& text) {
  std::string result = "\"";
  result += text;
  result += '"';
  return result;
}

std::string shownValue(const com::Variant& value) {
  const VARIANT& v = value.get();
  switch (v.vt) {
    case VT_BSTR: return quoted(com::bstrToUtf8(v.bstrVal));
    case VT_I4: return std::to_string(v.lVal);
    case VT_BOOL: return v.boolVal ? "true" : "false";
    default: return "<type " + std::to_string(v.vt) + ">";
  }
}

std::string shownCall(const std::string& method, const std::vector<std::string>& args) {
  std::string line = method + "(";
  for (std::size_t i = 0; i < args.size(); ++i) line += (i ? ", " : "") + args[i];
  return line + ")";
}

}  // namespace

AgentPage::AgentPage(PageEventSink::Listener onEvent, MemberListener onMember)
    : onMember_(std::move(onMember)) {
  CLSID clsid{};
  HRESULT hr = CLSIDFromProgID(L"ROREV.CALL", &clsid);
  if (FAILED(hr)) {
    failure_ = "ROREV.CALL is not registered";
    return;
  }
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, control_.putVoid());
  if (FAILED(hr)) {
    failure_ = "ROREV.CALL could not be created: " + std::to_string(hr);
    return;
  }
  connect(std::move(onEvent));
}

AgentPage::AgentPage(com::ComPtr<IDispatch> control, PageEventSink::Listener onEvent,
                     MemberListener onMember)
    : control_(std::move(control)), onMember_(std::move(onMember)) {
  if (!control_) {
    failure_ = "no control";
    return;
  }
  connect(std::move(onEvent));
}

void AgentPage::connect(PageEventSink::Listener onEvent) {
  EventNameTable names = eventNamesOf(*control_.get());
  if (names.empty()) {
    failure_ = "the control describes no events";
    return;
  }
  sink_ = PageEventSink::make(DIID_ICALLEvents, std::move(names), std::move(onEvent));
  auto container = control_.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
  if (!container || FAILED(container->FindConnectionPoint(DIID_ICALLEvents, point_.put())) ||
      FAILED(point_->Advise(sink_.get(), &cookie_))) {
    cookie_ = 0;
    failure_ = "the control refused the page's event sink";
  }
}

AgentPage::~AgentPage() {
  if (point_ && cookie_ != 0) point_->Unadvise(cookie_);
  point_.reset();
  control_.reset();
}

HRESULT AgentPage::invoke(const std::string& member, WORD flags,
                          const std::vector<com::Variant>& args, com::Variant* result,
                          const std::string& shown) {
  if (!control_) return E_POINTER;
  if (onMember_ && !shown.empty()) onMember_(shown);
  const std::wstring name = com::toWide(member);
  IDispatch& control = *control_.get();
  testkit::win::DispatchAnswer answer;
  switch (flags) {
    case DISPATCH_PROPERTYPUT: answer = testkit::win::put(control, name.c_str(), args[0]); break;
    case DISPATCH_PROPERTYGET: answer = testkit::win::get(control, name.c_str()); break;
    default: answer = testkit::win::call(control, name.c_str(), args); break;
  }
  if (FAILED(answer.hr)) {
    lastError_ =
        member + ": " +
        (answer.description.empty() ? "HRESULT " + std::to_string(answer.hr) : answer.description);
  }
  if (result) *result = answer.result;
  return answer.hr;
}

HRESULT AgentPage::put(const std::string& property, const com::Variant& value) {
  return invoke(property, DISPATCH_PROPERTYPUT, {value}, nullptr,
                property + " = " + shownValue(value));
}

HRESULT AgentPage::call(const std::string& method, const std::vector<com::Variant>& args) {
  std::vector<std::string> shown;
  for (const auto& a : args) shown.push_back(shownValue(a));
  return invoke(method, DISPATCH_METHOD, args, nullptr, shownCall(method, shown));
}

HRESULT AgentPage::logOn(const std::string& user, const std::string& password) {
  // The password stays out of every line the page reports.
  return invoke("DoLogon", DISPATCH_METHOD,
                {com::Variant::string(user), com::Variant::string(password)}, nullptr,
                shownCall("DoLogon", {quoted(user), quoted("********")}));
}

std::string AgentPage::getString(const std::string& property) {
  com::Variant value;
  if (FAILED(invoke(property, DISPATCH_PROPERTYGET, {}, &value, ""))) return "<failed>";
  return com::toString(value.get()).value_or("<not a string>");
}

bool AgentPage::getBool(const std::string& property) {
  com::Variant value;
  if (FAILED(invoke(property, DISPATCH_PROPERTYGET, {}, &value, ""))) return false;
  return value.get().vt == VT_BOOL && value.get().boolVal == VARIANT_TRUE;
}

bool AgentPage::waitFor(const std::function<bool()>& done, DWORD guardMs) {
  return testkit::win::pumpUntil(done, guardMs);
}

void AgentPage::pumpFor(DWORD milliseconds) { testkit::win::pumpFor(milliseconds); }

}  // namespace demo::win
