// The simulator's registration under the PBX API component's CLSID (only ever in a test or demo
// Wine prefix, never on an agent's PC, where the PBX's own component has that CLSID), in one of
// the kinds a vendor's component comes in, with its type library, which also marshals IPBX_API
// and the event interface between apartments and processes.
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "pbxsim/win/sim_module.h"

namespace pbxsim::win {

enum class ServerKind {
  InprocFree,       // pbxsim.dll, ThreadingModel Free
  InprocApartment,  // pbxsim.dll, ThreadingModel Apartment
  Local,            // pbxsim_server.exe, LocalServer32
};

// "free", "apartment" or "local" (any letter case); nothing for another word.
std::optional<ServerKind> serverKindNamed(std::wstring_view name);

// Writes the class for `module`'s file in that kind (removing the keys of the other kinds) and
// registers the type library. A self-registration HRESULT.
HRESULT registerServer(SimModule& module, ServerKind kind);
HRESULT unregisterServer();

}  // namespace pbxsim::win
