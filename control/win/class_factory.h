// The class object of CALL: makes control objects, any number per process, and holds the
// server's locks. It lives as long as the DLL, so its reference count is not its lifetime.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace phonelet {

class ServerModule;

class CallClassFactory final : public IClassFactory {
 public:
  explicit CallClassFactory(ServerModule& module) : module_(module) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ServerModule& module_;
};

}  // namespace phonelet
