#include "sessions/win/process_identity.h"

#include <vector>

namespace sessions {

namespace {

struct ProcessHandle {
  HANDLE handle;
  explicit ProcessHandle(DWORD pid)
      : handle(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {}
  ~ProcessHandle() {
    if (handle) CloseHandle(handle);
  }
  ProcessHandle(const ProcessHandle&) = delete;
  ProcessHandle& operator=(const ProcessHandle&) = delete;
};

std::optional<std::wstring> fullPath(const std::wstring& path) {
  if (path.empty()) return std::nullopt;
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return std::nullopt;
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return std::nullopt;
  full.resize(written);
  return full;
}

}  // namespace

std::optional<std::wstring> imagePathOfProcess(DWORD pid) {
  const ProcessHandle process(pid);
  if (!process.handle) return std::nullopt;
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    DWORD size = static_cast<DWORD>(path.size());
    if (QueryFullProcessImageNameW(process.handle, 0, path.data(), &size)) {
      return std::wstring(path.data(), size);
    }
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || path.size() >= 32768) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

std::optional<std::uint64_t> creationTimeOfProcess(DWORD pid) {
  const ProcessHandle process(pid);
  if (!process.handle) return std::nullopt;
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(process.handle, &created, &exited, &kernel, &user)) return std::nullopt;
  return (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

bool samePath(const std::wstring& a, const std::wstring& b) {
  const auto fullA = fullPath(a);
  const auto fullB = fullPath(b);
  if (!fullA || !fullB) return false;
  return CompareStringOrdinal(fullA->c_str(), static_cast<int>(fullA->size()), fullB->c_str(),
                              static_cast<int>(fullB->size()), TRUE) == CSTR_EQUAL;
}

}  // namespace sessions
