// Where the multi-session mode and the installed programs' paths come from: HKLM alone, the
// policy key before the plain one, both registry views. A user's own HKCU values can neither
// switch the mode off nor name another program as the installed Ringdesk. Runs in a Wine prefix
// of its own: it writes HKLM.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/allowed_sites.h"
#include "com/multi_session.h"

namespace {

#ifdef _WIN64
constexpr REGSAM OWN_VIEW = KEY_WOW64_64KEY, OTHER_VIEW = KEY_WOW64_32KEY;
#else
constexpr REGSAM OWN_VIEW = KEY_WOW64_32KEY, OTHER_VIEW = KEY_WOW64_64KEY;
#endif

struct Place {
  HKEY root;
  const wchar_t* key;
  REGSAM view;
};
const Place MACHINE_POLICY{HKEY_LOCAL_MACHINE, com::ALLOWED_SITES_POLICY_KEY, OWN_VIEW};
const Place MACHINE_POLICY_OTHER_VIEW{HKEY_LOCAL_MACHINE, com::ALLOWED_SITES_POLICY_KEY,
                                      OTHER_VIEW};
const Place MACHINE{HKEY_LOCAL_MACHINE, com::ALLOWED_SITES_KEY, OWN_VIEW};
const Place MACHINE_OTHER_VIEW{HKEY_LOCAL_MACHINE, com::ALLOWED_SITES_KEY, OTHER_VIEW};
const Place USER_POLICY{HKEY_CURRENT_USER, com::ALLOWED_SITES_POLICY_KEY, 0};
const Place USER{HKEY_CURRENT_USER, com::ALLOWED_SITES_KEY, 0};
const Place EVERY_PLACE[] = {
    MACHINE_POLICY, MACHINE_POLICY_OTHER_VIEW, MACHINE, MACHINE_OTHER_VIEW, USER_POLICY, USER};

void write(const Place& at, const wchar_t* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(at.root, at.key, 0, nullptr, 0, KEY_SET_VALUE | at.view, nullptr, &key,
                            nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

void writeDword(const Place& at, DWORD value) {
  write(at, com::MULTI_SESSION_VALUE, REG_DWORD, &value, sizeof value);
}

void writeText(const Place& at, const wchar_t* name, const std::wstring& text) {
  write(at, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void removeEverywhere() {
  for (const Place& at : EVERY_PLACE) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(at.root, at.key, 0, KEY_SET_VALUE | at.view, &key) != ERROR_SUCCESS) {
      continue;
    }
    for (const wchar_t* name : {com::MULTI_SESSION_VALUE, com::RINGDESK_PATH_VALUE}) {
      RegDeleteValueW(key, name);
    }
    RegCloseKey(key);
  }
}

class MultiSessionSettingTest : public ::testing::Test {
 protected:
  void SetUp() override { removeEverywhere(); }
  void TearDown() override { removeEverywhere(); }
};

TEST_F(MultiSessionSettingTest, OnlyTheMachineSwitchesTheModeAndItsPolicyDecidesFirst) {
  struct Value {
    Place at;
    DWORD value;
  };
  struct Case {
    const char* name;
    std::vector<Value> values;
    bool on;
  };
  const Case cases[] = {
      {"nothing set", {}, false},
      {"the machine", {{MACHINE, 1}}, true},
      {"the machine, the other view", {{MACHINE_OTHER_VIEW, 1}}, true},
      {"any non-zero value", {{MACHINE, 2}}, true},
      {"the machine's zero", {{MACHINE, 0}}, false},
      {"the user's zero does not switch off the machine's", {{MACHINE, 1}, {USER, 0}}, true},
      {"nor the user's policy", {{MACHINE, 1}, {USER_POLICY, 0}}, true},
      {"the user alone does not switch it on", {{USER, 1}, {USER_POLICY, 1}}, false},
      {"the machine's policy takes over from the plain value",
       {{MACHINE_POLICY, 0}, {MACHINE, 1}},
       false},
      {"and on", {{MACHINE_POLICY, 1}, {MACHINE, 0}}, true},
      {"the policy in the other view", {{MACHINE_POLICY_OTHER_VIEW, 1}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    removeEverywhere();
    for (const auto& v : c.values) writeDword(v.at, v.value);
    EXPECT_EQ(com::multiSessionMode(), c.on);
  }
  // A value of another type is not the setting.
  removeEverywhere();
  writeText(MACHINE, com::MULTI_SESSION_VALUE, L"1");
  EXPECT_FALSE(com::multiSessionMode());
}

TEST_F(MultiSessionSettingTest, TheInstalledRingdeskIsTheMachinesValueAlone) {
  EXPECT_EQ(com::installedProgramPath(com::RINGDESK_PATH_VALUE), std::nullopt);
  // A user who names their own program gets nothing: the check then refuses every server.
  writeText(USER, com::RINGDESK_PATH_VALUE, L"C:\\Users\\me\\fake.exe");
  EXPECT_EQ(com::installedProgramPath(com::RINGDESK_PATH_VALUE), std::nullopt);
  writeText(MACHINE_OTHER_VIEW, com::RINGDESK_PATH_VALUE,
            L"C:\\Program Files\\ROREV\\ringdesk.exe");
  EXPECT_EQ(com::installedProgramPath(com::RINGDESK_PATH_VALUE),
            L"C:\\Program Files\\ROREV\\ringdesk.exe");
  writeText(MACHINE, com::RINGDESK_PATH_VALUE, L"");
  EXPECT_EQ(com::installedProgramPath(com::RINGDESK_PATH_VALUE),
            L"C:\\Program Files\\ROREV\\ringdesk.exe")
      << "an empty value in one view hides the other's";
}

}  // namespace
