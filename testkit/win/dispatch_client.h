// Calling the control the way a page script does: through IDispatch, by member name.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <string>
#include <vector>

#include "com/variant.h"

namespace testkit::win {

struct DispatchAnswer {
  HRESULT hr = S_OK;
  com::Variant result;
  HRESULT scode = S_OK;     // EXCEPINFO's code, for DISP_E_EXCEPTION
  std::string source;       // EXCEPINFO's source
  std::string description;  // EXCEPINFO's description
};

DISPID dispIdOf(IDispatch& object, const wchar_t* name);  // DISPID_UNKNOWN when it has none
// Arguments in their natural order; the reversal DISPPARAMS wants is done here.
DispatchAnswer call(IDispatch& object, const wchar_t* name,
                    const std::vector<com::Variant>& args = {});
DispatchAnswer get(IDispatch& object, const wchar_t* name);
DispatchAnswer put(IDispatch& object, const wchar_t* name, const com::Variant& value);

// Shorthands that expect success and the value's kind; a failure gives a value of that kind
// that no check will take for the real one.
std::string getString(IDispatch& object, const wchar_t* name);
long getLong(IDispatch& object, const wchar_t* name);
bool getBool(IDispatch& object, const wchar_t* name);

}  // namespace testkit::win
