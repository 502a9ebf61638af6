// A COM server's module (a DLL, or the program of a local server): its handle and file, and the
// count of its live objects and of the server locks its clients hold, which decide whether a
// DLL may be unloaded (DllCanUnloadNow).
//
// Made once when the module is loaded and handed to its class factory and every object made.
// The counts may change on any thread. A reference to the class factory is no lock: a client
// that keeps the factory without LockServer does not keep the DLL, as COM has it.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace com {

class ServerModule {
 public:
  explicit ServerModule(HINSTANCE instance) : instance_(instance) {}
  ServerModule(const ServerModule&) = delete;
  ServerModule& operator=(const ServerModule&) = delete;

  HINSTANCE instance() const { return instance_; }
  std::wstring filePath() const;  // the module's full path
  std::wstring folder() const;    // its folder, without a trailing backslash

  // By every object from its construction to its destruction.
  void objectCreated() { ++objects_; }
  void objectDestroyed() { --objects_; }
  // IClassFactory::LockServer. An unlock without a lock is ignored: it must not cancel another
  // client's lock.
  void lock();
  void unlock();

  // DllCanUnloadNow's answer: S_OK when no object lives and no lock is held, else S_FALSE.
  HRESULT canUnloadNow() const;

 private:
  HINSTANCE instance_;
  std::atomic<long> objects_{0};
  std::atomic<long> locks_{0};
};

}  // namespace com
