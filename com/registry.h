// Writing and removing registry keys below one root, as self-registration does.
//
// Paths are relative to the root given at construction and use backslashes. Every call answers
// whether it succeeded; nothing throws.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace com {

class RegistryWriter {
 public:
  // `root` is a predefined key (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER...); `base` the path below
  // it that every call starts from, e.g. L"Software\\Classes".
  RegistryWriter(HKEY root, std::wstring base) : root_(root), base_(std::move(base)) {}

  // Creates the key (and its parents) and sets its default value; an empty key when `value` is
  // nullopt.
  bool setDefault(const std::wstring& path, const std::optional<std::wstring>& value);
  bool setNamed(const std::wstring& path, const std::wstring& name, const std::wstring& value);
  // Removes the key with everything below it; a key that does not exist is not a failure.
  bool removeTree(const std::wstring& path);

 private:
  std::wstring full(const std::wstring& path) const;
  HKEY root_;
  std::wstring base_;
};

// The REG_SZ value `name` (empty name: the default value) of root\path, or nullopt when the key
// or the value is missing or not a string. `view` may add KEY_WOW64_32KEY or KEY_WOW64_64KEY.
std::optional<std::wstring> readString(HKEY root, const std::wstring& path,
                                       const std::wstring& name, REGSAM view = 0);

}  // namespace com
