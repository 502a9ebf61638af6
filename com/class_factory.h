// The class object of one COM class: it makes the class's objects through the creation function
// it is given, refuses aggregation, and takes the server's locks for its module.
//
// It lives as long as its module (a DLL's, or a local server's while its class is registered),
// so its reference count is not its lifetime, and its references are no server locks
// (ServerModule). Any thread.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <functional>
#include <utility>

#include "com/server_module.h"

namespace com {

class ClassFactory final : public IClassFactory {
 public:
  // Makes a new object and answers its interface `riid` in *out (null on failure); *out is
  // valid and cleared when it is called.
  using Create = std::function<HRESULT(REFIID riid, void** out)>;

  ClassFactory(ServerModule& module, Create create) : module_(module), create_(std::move(create)) {}
  ClassFactory(const ClassFactory&) = delete;
  ClassFactory& operator=(const ClassFactory&) = delete;

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  // IClassFactory
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  ServerModule& module_;
  Create create_;
};

}  // namespace com
