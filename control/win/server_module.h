// The DLL as a COM server: its file, and the count of live control objects and of the locks
// that hosts hold, which decide whether the DLL may be unloaded.
//
// Made once when the DLL is loaded and handed to the class factory and every object it makes.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

namespace phonelet {

class ServerModule {
 public:
  explicit ServerModule(HINSTANCE instance) : instance_(instance) {}
  ServerModule(const ServerModule&) = delete;
  ServerModule& operator=(const ServerModule&) = delete;

  HINSTANCE instance() const { return instance_; }
  std::wstring filePath() const;    // the DLL's full path
  std::wstring folder() const;      // its folder, without a trailing backslash
  std::wstring serverPath() const;  // the path as registered: the short form if it has a blank

  void objectCreated() { ++objects_; }
  void objectDestroyed() { --objects_; }
  void lock() { ++locks_; }
  void unlock() { --locks_; }
  bool canUnload() const { return objects_ == 0 && locks_ == 0; }

 private:
  HINSTANCE instance_;
  std::atomic<long> objects_{0};
  std::atomic<long> locks_{0};
};

}  // namespace phonelet
