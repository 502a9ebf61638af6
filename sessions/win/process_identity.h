// Who a process is: its program's full path and when it was created (a process id is reused once
// its process has ended, so a later creation time tells a newer process under an old id).
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>

namespace sessions {

// The full path of the process's image (QueryFullProcessImageNameW, Win32 form); nullopt when
// the process cannot be opened for it.
std::optional<std::wstring> imagePathOfProcess(DWORD pid);

// The process's creation time in FILETIME units; nullopt when it cannot be read.
std::optional<std::uint64_t> creationTimeOfProcess(DWORD pid);

// Whether two paths name the same file as written: both made full, then compared without regard
// to case (as the file system does). An empty path is never the same as anything.
bool samePath(const std::wstring& a, const std::wstring& b);

}  // namespace sessions
