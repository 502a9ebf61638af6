// phonelet.dll as a COM server: the module every COM server of ours has (com::ServerModule: its
// file, its objects and server locks), and the path the DLL is registered under.
//
// Made once when the DLL is loaded and handed to the class factory and every object it makes.
#pragma once

#include <windows.h>

#include <string>

#include "com/server_module.h"

namespace control::win {

class ServerModule final : public com::ServerModule {
 public:
  using com::ServerModule::ServerModule;

  std::wstring serverPath() const;  // the path as registered: the short form if it has a blank
};

}  // namespace control::win
