// pbxsim.dll as a COM server: its module handle, its live objects and server locks (for
// DllCanUnloadNow), and its type library, which every object answers IDispatch from.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <atomic>
#include <mutex>
#include <string>

#include "com/com_ptr.h"

namespace pbxsim::win {

class SimModule {
 public:
  explicit SimModule(HMODULE module) : module_(module) {}

  HMODULE handle() const { return module_; }
  std::wstring path() const;    // the DLL's own file
  std::wstring folder() const;  // where it lies, with a trailing backslash

  // The embedded type library (resource TYPELIB 1) and the type of IPBX_API in it; raise
  // com::ComError when they cannot be loaded.
  com::ComPtr<ITypeLib> typeLib();
  com::ComPtr<ITypeInfo> apiTypeInfo();

  void objectCreated() { ++objects_; }
  void objectDestroyed() { --objects_; }
  void lock(bool on) { on ? ++locks_ : --locks_; }
  bool inUse() const { return objects_ > 0 || locks_ > 0; }

 private:
  HMODULE module_;
  std::atomic<long> objects_{0};
  std::atomic<long> locks_{0};
  std::mutex mutex_;  // guards the loaded type below
  com::ComPtr<ITypeLib> typeLib_;
  com::ComPtr<ITypeInfo> apiTypeInfo_;
};

}  // namespace pbxsim::win
