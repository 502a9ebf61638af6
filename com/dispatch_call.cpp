#include "com/dispatch_call.h"

#include <string>

#include "com/bstr.h"
#include "com/com_error.h"

namespace com {

namespace {

// Frees what Invoke may leave in an EXCEPINFO.
struct ExcepInfo {
  EXCEPINFO info{};
  ~ExcepInfo() {
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrHelpFile);
  }
};

}  // namespace

Variant callMethod(IDispatch& target, DISPID id, const std::vector<Variant>& args) {
  std::vector<VARIANT> reversed(args.size());
  for (std::size_t i = 0; i < args.size(); ++i)
    reversed[args.size() - 1 - i] = args[i].get();  // borrowed: args keeps ownership
  DISPPARAMS params{};
  params.rgvarg = reversed.empty() ? nullptr : reversed.data();
  params.cArgs = static_cast<UINT>(reversed.size());

  Variant result;
  ExcepInfo exception;
  UINT argError = 0;
  HRESULT hr = target.Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params,
                             result.put(), &exception.info, &argError);
  if (SUCCEEDED(hr)) return result;

  std::string message;
  if (hr == DISP_E_EXCEPTION) {
    if (exception.info.pfnDeferredFillIn) exception.info.pfnDeferredFillIn(&exception.info);
    message = bstrToUtf8(exception.info.bstrDescription);
    if (FAILED(exception.info.scode)) hr = exception.info.scode;
  }
  if (message.empty()) message = hresultText(hr);
  throw ComError(hr, message);
}

}  // namespace com
