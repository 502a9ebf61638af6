#include "bridge/win/single_instance.h"

#include <windows.h>

namespace bridge::win {

InstanceClaim claimInstanceMutex(const std::wstring& name) {
  if (HANDLE existing = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, name.c_str())) {
    CloseHandle(existing);
    return InstanceClaim::AlreadyRunning;
  }
  HANDLE created = CreateMutexW(nullptr, TRUE, name.c_str());
  const DWORD error = GetLastError();
  if (created != nullptr && error == ERROR_ALREADY_EXISTS) {
    CloseHandle(created);
    return InstanceClaim::AlreadyRunning;
  }
  if (created == nullptr && error == ERROR_ACCESS_DENIED) {
    return InstanceClaim::AlreadyRunning;  // it exists, made by a copy we may not open
  }
  return InstanceClaim::Claimed;  // the handle stays open on purpose
}

}  // namespace bridge::win
