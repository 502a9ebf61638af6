#include "demo/win/page_events.h"

#include <ocidl.h>
#include <oleauto.h>

#include <cstdio>

#include "com/bstr.h"

namespace demo::win {

namespace {

// The names of every member of a dispatch interface.
EventNameTable namesOfInterface(ITypeInfo& info) {
  EventNameTable table;
  TYPEATTR* attr = nullptr;
  if (FAILED(info.GetTypeAttr(&attr))) return table;
  const WORD functions = attr->cFuncs;
  info.ReleaseTypeAttr(attr);
  for (WORD i = 0; i < functions; ++i) {
    FUNCDESC* func = nullptr;
    if (FAILED(info.GetFuncDesc(i, &func))) continue;
    std::vector<BSTR> names(func->cParams + 1u, nullptr);
    UINT got = 0;
    if (SUCCEEDED(
            info.GetNames(func->memid, names.data(), static_cast<UINT>(names.size()), &got)) &&
        got > 0) {
      EventNames entry;
      entry.name = com::bstrToUtf8(names[0]);
      for (UINT n = 1; n < got; ++n) entry.params.push_back(com::bstrToUtf8(names[n]));
      table[func->memid] = std::move(entry);
    }
    for (BSTR b : names) SysFreeString(b);
    info.ReleaseFuncDesc(func);
  }
  return table;
}

}  // namespace

EventNameTable eventNamesOf(IUnknown& object) {
  com::ComPtr<IProvideClassInfo> provider;
  object.QueryInterface(IID_IProvideClassInfo, provider.putVoid());
  com::ComPtr<ITypeInfo> coclass;
  if (!provider || FAILED(provider->GetClassInfo(coclass.put()))) return {};
  TYPEATTR* attr = nullptr;
  if (FAILED(coclass->GetTypeAttr(&attr))) return {};
  const WORD implemented = attr->cImplTypes;
  coclass->ReleaseTypeAttr(attr);
  for (UINT i = 0; i < implemented; ++i) {
    INT flags = 0;
    if (FAILED(coclass->GetImplTypeFlags(i, &flags))) continue;
    if ((flags & IMPLTYPEFLAG_FSOURCE) == 0 || (flags & IMPLTYPEFLAG_FDEFAULT) == 0) continue;
    HREFTYPE ref = 0;
    com::ComPtr<ITypeInfo> source;
    if (SUCCEEDED(coclass->GetRefTypeOfImplType(i, &ref)) &&
        SUCCEEDED(coclass->GetRefTypeInfo(ref, source.put()))) {
      return namesOfInterface(*source.get());
    }
  }
  return {};
}

std::optional<std::int32_t> PageEvent::integer(std::string_view arg) const {
  for (const auto& a : args) {
    if (a.name == arg) {
      if (a.type == VT_I4 || a.type == VT_BOOL) return a.number;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> PageEvent::text(std::string_view arg) const {
  for (const auto& a : args) {
    if (a.name == arg) {
      if (a.type == VT_BSTR) return a.text;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::string PageEvent::describe() const {
  std::string line = name + "(";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const PageEventArg& a = args[i];
    if (i > 0) line += ", ";
    line += a.name + "=";
    switch (a.type) {
      case VT_I4: line += std::to_string(a.number); break;
      case VT_BSTR: line += "\"" + a.text + "\""; break;
      case VT_BOOL: line += a.number != 0 ? "true" : "false"; break;
      default: line += "<type " + std::to_string(a.type) + ">"; break;
    }
  }
  return line + ")";
}

std::string clockText(const SYSTEMTIME& at) {
  char text[16];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", at.wHour, at.wMinute, at.wSecond,
                at.wMilliseconds);
  return text;
}

com::ComPtr<PageEventSink> PageEventSink::make(const IID& events, EventNameTable names,
                                               Listener listener) {
  return com::ComPtr<PageEventSink>::adopt(
      new PageEventSink(events, std::move(names), std::move(listener)));
}

HRESULT PageEventSink::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                              VARIANT*, EXCEPINFO*, UINT*) {
  PageEvent event;
  GetLocalTime(&event.at);
  event.id = id;
  event.asMethod = riid == IID_NULL && (flags & DISPATCH_METHOD) != 0 &&
                   (params == nullptr || params->cNamedArgs == 0);
  const auto known = names_.find(id);
  event.name = known != names_.end() ? known->second.name : "event " + std::to_string(id);
  const UINT count = params ? params->cArgs : 0;
  for (UINT n = 0; n < count; ++n) {
    const VARIANT& v = params->rgvarg[count - 1 - n];  // rgvarg holds the last parameter first
    PageEventArg arg;
    arg.name = known != names_.end() && n < known->second.params.size()
                   ? known->second.params[n]
                   : "arg" + std::to_string(n + 1);
    arg.type = v.vt;
    if (v.vt == VT_I4) arg.number = v.lVal;
    if (v.vt == VT_BOOL) arg.number = v.boolVal;
    if (v.vt == VT_BSTR) arg.text = com::bstrToUtf8(v.bstrVal);
    event.args.push_back(std::move(arg));
  }
  events_.push_back(event);
  if (listener_) listener_(event);  // a copy: a listener may make the page fire again
  return S_OK;
}

std::vector<PageEvent> telephonyEvents(const std::vector<PageEvent>& all, std::size_t from) {
  std::vector<PageEvent> result;
  for (std::size_t i = from; i < all.size(); ++i) {
    if (all[i].isTelephony()) result.push_back(all[i]);
  }
  return result;
}

std::vector<std::string> namesOf(const std::vector<PageEvent>& events) {
  std::vector<std::string> names;
  for (const auto& e : events) names.push_back(e.name);
  return names;
}

}  // namespace demo::win
