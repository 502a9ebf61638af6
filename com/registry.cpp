#include "com/registry.h"

#include <vector>

namespace com {

namespace {

// Values above this size are not ours to read (the registry allows larger ones).
constexpr DWORD MAX_STRING_BYTES = 64 * 1024;

class Key {
 public:
  ~Key() {
    if (h_) RegCloseKey(h_);
  }
  HKEY* put() { return &h_; }
  HKEY get() const { return h_; }

 private:
  HKEY h_ = nullptr;
};

bool writeString(HKEY key, const wchar_t* name, const std::wstring& value) {
  const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        bytes) == ERROR_SUCCESS;
}

}  // namespace

std::wstring RegistryWriter::full(const std::wstring& path) const {
  if (base_.empty()) return path;
  if (path.empty()) return base_;
  return base_ + L"\\" + path;
}

bool RegistryWriter::setDefault(const std::wstring& path,
                                const std::optional<std::wstring>& value) {
  Key key;
  if (RegCreateKeyExW(root_, full(path).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                      nullptr) != ERROR_SUCCESS)
    return false;
  return !value || writeString(key.get(), nullptr, *value);
}

bool RegistryWriter::setNamed(const std::wstring& path, const std::wstring& name,
                              const std::wstring& value) {
  Key key;
  if (RegCreateKeyExW(root_, full(path).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                      nullptr) != ERROR_SUCCESS)
    return false;
  return writeString(key.get(), name.c_str(), value);
}

bool RegistryWriter::removeTree(const std::wstring& path) {
  const LSTATUS status = RegDeleteTreeW(root_, full(path).c_str());
  return status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
}

std::optional<std::wstring> readString(HKEY root, const std::wstring& path,
                                       const std::wstring& name, REGSAM view) {
  Key key;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_QUERY_VALUE | view, key.put()) != ERROR_SUCCESS)
    return std::nullopt;
  DWORD type = 0;
  DWORD bytes = 0;
  const wchar_t* valueName = name.empty() ? nullptr : name.c_str();
  if (RegQueryValueExW(key.get(), valueName, nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS ||
      type != REG_SZ || bytes > MAX_STRING_BYTES)
    return std::nullopt;
  std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key.get(), valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                       &bytes) != ERROR_SUCCESS ||
      type != REG_SZ)
    return std::nullopt;
  std::wstring value(buffer.data(), bytes / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return value;
}

}  // namespace com
