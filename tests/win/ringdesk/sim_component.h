// The kind of simulated PBX API component a test runs against, named by PBXSIM_KIND (which
// register-pbxsim sets after registering that kind): "free" and "apartment" are pbxsim.dll in
// process, which COM loads itself; "local" is pbxsim_server.exe, a program of its own that the
// test starts, so that the bridge finds it running, and ends again.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace sim_component {

// PBXSIM_KIND; "free" when it is not set.
std::string kind();

class SimComponent {
 public:
  // For the local kind: starts pbxsim_server.exe with this process's environment (the settings
  // file and the control port) and waits until its object is the running instance of the class
  // (GetActiveObject finds it). For the other kinds nothing happens.
  SimComponent();
  ~SimComponent();  // stop(), and a kill if that did not end it
  SimComponent(const SimComponent&) = delete;
  SimComponent& operator=(const SimComponent&) = delete;

  bool ready() const { return failure_.empty(); }
  const std::string& failure() const { return failure_; }

  // Asks the server to end (WM_QUIT to its thread); its exit code once it has ended, nothing
  // when it did not end in time. For the in-process kinds: 0.
  std::optional<DWORD> stop();

 private:
  HANDLE process_ = nullptr;
  DWORD thread_ = 0;
  std::string failure_;
};

}  // namespace sim_component
