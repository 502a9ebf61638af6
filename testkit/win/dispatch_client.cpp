#include "testkit/win/dispatch_client.h"

#include "com/bstr.h"

namespace testkit::win {

namespace {

DispatchAnswer invoke(IDispatch& object, const wchar_t* name, WORD flags,
                      const std::vector<com::Variant>& args) {
  DispatchAnswer answer;
  const DISPID id = dispIdOf(object, name);
  if (id == DISPID_UNKNOWN) {
    answer.hr = DISP_E_UNKNOWNNAME;
    return answer;
  }
  std::vector<VARIANT> reversed(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) reversed[args.size() - 1 - i] = args[i].get();
  DISPPARAMS params{};
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.cArgs = static_cast<UINT>(reversed.size());
  DISPID named = DISPID_PROPERTYPUT;
  if (flags == DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &named;
    params.cNamedArgs = 1;
  }
  EXCEPINFO exception{};
  UINT argError = 0;
  answer.hr = object.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                            flags == DISPATCH_PROPERTYPUT ? nullptr : answer.result.put(),
                            &exception, &argError);
  if (answer.hr == DISP_E_EXCEPTION) {
    if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
    answer.scode = exception.scode;
    answer.source = com::bstrToUtf8(exception.bstrSource);
    answer.description = com::bstrToUtf8(exception.bstrDescription);
  }
  SysFreeString(exception.bstrSource);
  SysFreeString(exception.bstrDescription);
  SysFreeString(exception.bstrHelpFile);
  return answer;
}

}  // namespace

DISPID dispIdOf(IDispatch& object, const wchar_t* name) {
  DISPID id = DISPID_UNKNOWN;
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  if (FAILED(object.GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)))
    return DISPID_UNKNOWN;
  return id;
}

DispatchAnswer call(IDispatch& object, const wchar_t* name, const std::vector<com::Variant>& args) {
  return invoke(object, name, DISPATCH_METHOD, args);
}

DispatchAnswer get(IDispatch& object, const wchar_t* name) {
  return invoke(object, name, DISPATCH_PROPERTYGET, {});
}

DispatchAnswer put(IDispatch& object, const wchar_t* name, const com::Variant& value) {
  return invoke(object, name, DISPATCH_PROPERTYPUT, {value});
}

std::string getString(IDispatch& object, const wchar_t* name) {
  DispatchAnswer a = get(object, name);
  if (FAILED(a.hr) || a.result.get().vt != VT_BSTR) return "<not a string>";
  return com::bstrToUtf8(a.result.get().bstrVal);
}

long getLong(IDispatch& object, const wchar_t* name) {
  DispatchAnswer a = get(object, name);
  if (FAILED(a.hr) || a.result.get().vt != VT_I4) return -999999;
  return a.result.get().lVal;
}

bool getBool(IDispatch& object, const wchar_t* name) {
  DispatchAnswer a = get(object, name);
  return SUCCEEDED(a.hr) && a.result.get().vt == VT_BOOL && a.result.get().boolVal == VARIANT_TRUE;
}

}  // namespace testkit::win
