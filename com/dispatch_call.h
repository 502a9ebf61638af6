// Calling a member of an IDispatch by its dispatch id, with positional arguments.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <vector>

#include "com/variant.h"

namespace com {

// Invokes `id` as a method with `args` in their natural order (first parameter first; the
// reversal that DISPPARAMS wants is done here). A failed Invoke raises ComError with its
// HRESULT (for DISP_E_EXCEPTION, the exception's own code when it has one) and a message: the
// exception's description, or the system's text for the HRESULT.
Variant callMethod(IDispatch& target, DISPID id, const std::vector<Variant>& args);

}  // namespace com
