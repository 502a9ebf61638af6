// pbxsim.dll, or pbxsim_server.exe, as a COM server: the module every COM server of ours has
// (com::ServerModule: its file, its objects and server locks), and its type library, which
// every object answers IDispatch from, loaded once.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <mutex>

#include "com/com_ptr.h"
#include "com/server_module.h"

namespace pbxsim::win {

class SimModule final : public com::ServerModule {
 public:
  using com::ServerModule::ServerModule;

  // The embedded type library (resource TYPELIB 1) and the type of IPBX_API in it; raise
  // com::ComError when they cannot be loaded. Any thread.
  com::ComPtr<ITypeLib> typeLib();
  com::ComPtr<ITypeInfo> apiTypeInfo();

 private:
  std::mutex mutex_;  // guards the loaded type below
  com::ComPtr<ITypeLib> typeLib_;
  com::ComPtr<ITypeInfo> apiTypeInfo_;
};

}  // namespace pbxsim::win
