// What registering phonelet.dll writes and what unregistering removes: the type library, the
// CALL class with its control keys, and the program id ROREV.CALL.
//
// Machine-wide the keys go under HKEY_LOCAL_MACHINE\Software\Classes (the machine's classes
// root); per user under HKEY_CURRENT_USER\Software\Classes, and the type library is registered
// for the user.
#pragma once

#include <windows.h>

#include <string>

namespace control::win {

class ServerModule;

enum class RegistrationScope { Machine, User };

// Registers the type library from the DLL's own resource (help folder: the DLL's folder), then
// the class. E_FAIL when any step fails; what was written stays.
HRESULT registerServer(const ServerModule& module, RegistrationScope scope);
// Removes the class keys, the program id and the type library registration. Something that is
// not there is not a failure; E_FAIL when something that is there cannot be removed. The
// program id, the type library's version key and the interfaces' keys are shared by the 32-bit
// and the 64-bit registry views: while the DLL of the other bitness is registered, they stay and
// only this bitness's type library file is unregistered.
HRESULT unregisterServer(const ServerModule& module, RegistrationScope scope);

// DllInstall: the command line "user" (any letter case) chooses the user's classes, anything
// else the machine's. Installing registers and, when that fails, unregisters again.
HRESULT installServer(const ServerModule& module, bool install, const wchar_t* commandLine);
RegistrationScope scopeOfCommandLine(const wchar_t* commandLine);

}  // namespace control::win
