#include "com/error_info.h"

#include <oleauto.h>

#include "com/bstr.h"
#include "com/com_ptr.h"
#include "com/wide.h"

namespace com {

HRESULT setErrorInfo(HRESULT hr, REFIID iid, std::string_view source,
                     std::string_view description) {
  ComPtr<ICreateErrorInfo> create;
  if (FAILED(CreateErrorInfo(create.put()))) return hr;
  const std::wstring wideSource = toWide(source);
  const std::wstring wideDescription = toWide(description);
  create->SetGUID(iid);
  create->SetSource(const_cast<LPOLESTR>(wideSource.c_str()));
  create->SetDescription(const_cast<LPOLESTR>(wideDescription.c_str()));
  auto info = create.query<IErrorInfo>(IID_IErrorInfo);
  SetErrorInfo(0, info.get());
  return hr;
}

ErrorInfoText takeErrorInfo() {
  ErrorInfoText result;
  ComPtr<IErrorInfo> info;
  if (GetErrorInfo(0, info.put()) != S_OK || !info) return result;
  result.present = true;
  Bstr source, description;
  if (SUCCEEDED(info->GetSource(source.put()))) result.source = bstrToUtf8(source.get());
  if (SUCCEEDED(info->GetDescription(description.put())))
    result.description = bstrToUtf8(description.get());
  return result;
}

}  // namespace com
