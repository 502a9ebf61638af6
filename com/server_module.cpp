#include "com/server_module.h"

#include <vector>

namespace com {

std::wstring ServerModule::filePath() const {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(instance_, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) return std::wstring(buffer.data(), length);
    if (buffer.size() >= 32768) return {};  // longer than any Windows path
    buffer.resize(buffer.size() * 2);
  }
}

std::wstring ServerModule::folder() const {
  const std::wstring path = filePath();
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

void ServerModule::lock() { ++locks_; }

void ServerModule::unlock() {
  long held = locks_.load();
  while (held > 0 && !locks_.compare_exchange_weak(held, held - 1)) {
  }
}

HRESULT ServerModule::canUnloadNow() const {
  return objects_.load() == 0 && locks_.load() == 0 ? S_OK : S_FALSE;
}

}  // namespace com
