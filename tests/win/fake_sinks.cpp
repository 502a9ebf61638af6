#include "fake_sinks.h"

#include <algorithm>

#include "ROREV_TLB.h"
#include "com/bstr.h"

namespace phonelet_test {

PageEventsSink::PageEventsSink() : DispatchSink(DIID_ICALLEvents) {}

PageEventsSink::~PageEventsSink() { clear(); }

bool PageEventsSink::answersEvents(REFIID riid) const {
  return answersEventsInterface && DispatchSink::answersEvents(riid);
}

HRESULT PageEventsSink::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                               VARIANT*, EXCEPINFO*, UINT*) {
  FiredEvent event;
  event.id = id;
  event.asMethod =
      riid == IID_NULL && flags == DISPATCH_METHOD && params && params->cNamedArgs == 0;
  if (params) {
    for (UINT i = params->cArgs; i-- > 0;) {  // rgvarg holds the last parameter first
      VARIANT copy;
      VariantInit(&copy);
      VariantCopy(&copy, &params->rgvarg[i]);
      event.args.push_back(copy);
    }
  }
  events_.push_back(std::move(event));
  return id == failOn_ ? E_FAIL : S_OK;
}

std::vector<DISPID> PageEventsSink::ids() const {
  std::vector<DISPID> result;
  for (const auto& e : events_) result.push_back(e.id);
  return result;
}

std::vector<DISPID> PageEventsSink::idsExcept(DISPID unwanted) const {
  std::vector<DISPID> result;
  for (const auto& e : events_)
    if (e.id != unwanted) result.push_back(e.id);
  return result;
}

const FiredEvent* PageEventsSink::first(DISPID id) const {
  auto it = std::find_if(events_.begin(), events_.end(),
                         [id](const FiredEvent& e) { return e.id == id; });
  return it == events_.end() ? nullptr : &*it;
}

int PageEventsSink::count(DISPID id) const {
  return static_cast<int>(std::count_if(events_.begin(), events_.end(),
                                        [id](const FiredEvent& e) { return e.id == id; }));
}

void PageEventsSink::clear() {
  for (auto& e : events_)
    for (auto& v : e.args) VariantClear(&v);
  events_.clear();
}

HRESULT PropertySink::QueryInterface(REFIID riid, void** out) {
  if (!out) return E_POINTER;
  if (riid == IID_IUnknown || riid == IID_IPropertyNotifySink) {
    *out = static_cast<IPropertyNotifySink*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

ULONG PropertySink::Release() {
  const ULONG left = --refs_;
  if (left == 0) delete this;
  return left;
}

HRESULT PropertySink::OnChanged(DISPID id) {
  changed.push_back(id);
  return S_OK;
}

std::string argText(const VARIANT& value) {
  switch (value.vt) {
    case VT_BSTR: return "s:" + com::bstrToUtf8(value.bstrVal);
    case VT_I4: return "i:" + std::to_string(value.lVal);
    case VT_BOOL: return "b:" + std::to_string(value.boolVal);
    default: return "vt" + std::to_string(value.vt);
  }
}

std::vector<std::string> argTexts(const FiredEvent& event) {
  std::vector<std::string> result;
  for (const auto& v : event.args) result.push_back(argText(v));
  return result;
}

}  // namespace phonelet_test
