// Registration of phonelet.dll under Wine, through regsvr32 as an installer runs it: every key
// and value, key by key; registering twice; unregistering; the per-user install of DllInstall
// in any spelling of "user"; and the keys that the two bitnesses share.
//
// The suite starts from an unregistered class and, at the end, registers again whatever it found
// registered at the start (machine-wide and per user). ctest runs it in a Wine prefix of its own,
// where the other bitness is never registered, so every check of what unregistering removes runs
// in every run; the other bitness's keys are made by the one test that needs them, and taken
// away again.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "com/wide.h"
#include "phonelet_support.h"

namespace phonelet_test {
namespace {

const std::wstring CLSID_TEXT = L"{299A7F9F-9B16-4DAB-8C7F-679CF82185D3}";
const std::wstring LIBID_TEXT = L"{7BE6B921-821F-486B-B5AC-0177878F6F56}";
const std::wstring ICALL_KEY = L"Interface\\{DF3C4739-C13F-4827-9E0B-61E029E57935}";
const std::wstring USER_CLASSES = L"Software\\Classes\\";
const std::wstring MACHINE_CLASSES = L"Software\\Classes\\";
#ifdef _WIN64
const wchar_t* const PLATFORM = L"win64";
constexpr REGSAM OTHER_VIEW = KEY_WOW64_32KEY;
#else
const wchar_t* const PLATFORM = L"win32";
constexpr REGSAM OTHER_VIEW = KEY_WOW64_64KEY;
#endif

std::wstring inQuotes(const std::wstring& path) { return L"\"" + path + L"\""; }

std::wstring folderOf(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

// Every key and value below root\path, one line each, in the registry's order.
void dump(HKEY root, const std::wstring& path, std::vector<std::string>& lines) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return;
  lines.push_back(std::string("[").append(com::toUtf8(path)).append("]"));
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    BYTE data[2048];
    DWORD dataLength = sizeof data;
    DWORD type = 0;
    if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &dataLength) !=
        ERROR_SUCCESS)
      break;
    std::wstring text = type == REG_SZ ? std::wstring(reinterpret_cast<wchar_t*>(data))
                                       : L"<type " + std::to_wstring(type) + L">";
    lines.push_back(com::toUtf8(std::wstring_view(name)) + "=" + com::toUtf8(text));
  }
  std::vector<std::wstring> subkeys;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD nameLength = 256;
    if (RegEnumKeyExW(key, i, name, &nameLength, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    subkeys.push_back(name);
  }
  RegCloseKey(key);
  for (const auto& sub : subkeys) dump(root, path + L"\\" + sub, lines);
}

std::vector<std::string> classKeys(HKEY root, const std::wstring& classes) {
  std::vector<std::string> lines;
  dump(root, classes + L"CLSID\\" + CLSID_TEXT, lines);
  dump(root, classes + L"ROREV.CALL", lines);
  return lines;
}

std::vector<std::wstring> subkeysOf(HKEY root, const std::wstring& path) {
  std::vector<std::wstring> names;
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    names.push_back(name);
  }
  RegCloseKey(key);
  return names;
}

// Whether the DLL of the other bitness is registered machine-wide in this prefix: then the keys
// both share (program id, type library version, interfaces) rightly stay after we unregister.
bool otherBitnessRegistered() {
  HKEY key = nullptr;
  const std::wstring path = MACHINE_CLASSES + L"CLSID\\" + CLSID_TEXT;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | OTHER_VIEW, &key) !=
      ERROR_SUCCESS)
    return false;
  RegCloseKey(key);
  return true;
}

bool typeLibraryRegistered() {
  static const GUID LIBID = {
      0x7be6b921, 0x821f, 0x486b, {0xb5, 0xac, 0x01, 0x77, 0x87, 0x8f, 0x6f, 0x56}};
  BSTR path = nullptr;
  const HRESULT hr = QueryPathOfRegTypeLib(LIBID, 1, 0, 0, &path);
  SysFreeString(path);
  return SUCCEEDED(hr);
}

// EnumResourceNames' callback: adds each integer id to the vector, a named resource as ~0.
BOOL CALLBACK addResourceId(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR ids) {
  reinterpret_cast<std::vector<ULONG_PTR>*>(ids)->push_back(
      IS_INTRESOURCE(name) ? reinterpret_cast<ULONG_PTR>(name) : ~ULONG_PTR{0});
  return TRUE;
}

// The class key in the other bitness's registry view, which one test makes to stand for the
// other bitness's registration: marked, so that what an interrupted run left is known as ours
// and taken away.
const std::wstring OTHER_CLASS_KEY = MACHINE_CLASSES + L"CLSID\\" + CLSID_TEXT;
constexpr wchar_t MARK[] = L"MadeByPhoneletRegistrationTest";

class OtherBitnessKey {
 public:
  OtherBitnessKey() {
    HKEY key = nullptr;
    made_ = RegCreateKeyExW(HKEY_LOCAL_MACHINE, OTHER_CLASS_KEY.c_str(), 0, nullptr, 0,
                            KEY_WRITE | OTHER_VIEW, nullptr, &key, nullptr) == ERROR_SUCCESS;
    if (made_) {
      RegSetValueExW(key, MARK, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"1"),
                     2 * sizeof(wchar_t));
      RegCloseKey(key);
    }
  }
  ~OtherBitnessKey() { remove(); }
  OtherBitnessKey(const OtherBitnessKey&) = delete;
  OtherBitnessKey& operator=(const OtherBitnessKey&) = delete;
  bool made() const { return made_; }

  static void remove() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, OTHER_CLASS_KEY.c_str(), 0, KEY_READ | OTHER_VIEW,
                      &key) != ERROR_SUCCESS)
      return;
    const bool ours =
        RegQueryValueExW(key, MARK, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (ours) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, OTHER_CLASS_KEY.c_str(), OTHER_VIEW, 0);
  }

 private:
  bool made_ = false;
};

class RegistrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    OtherBitnessKey::remove();  // what an interrupted run may have left
    machineBefore_ = readValue(HKEY_LOCAL_MACHINE,
                               MACHINE_CLASSES + L"CLSID\\" + CLSID_TEXT + L"\\InprocServer32");
    userBefore_ =
        readValue(HKEY_CURRENT_USER, USER_CLASSES + L"CLSID\\" + CLSID_TEXT + L"\\InprocServer32");
    regsvr32(L"/u " + inQuotes(phoneletDll()));
    regsvr32(L"/u /i:user /n " + inQuotes(phoneletDll()));
  }
  static void TearDownTestSuite() {
    regsvr32(L"/u " + inQuotes(phoneletDll()));
    regsvr32(L"/u /i:user /n " + inQuotes(phoneletDll()));
    if (machineBefore_) regsvr32(inQuotes(*machineBefore_));
    if (userBefore_) regsvr32(L"/i:user /n " + inQuotes(*userBefore_));
  }
  void SetUp() override {
    ASSERT_FALSE(otherBitnessRegistered())
        << "the other bitness is registered in this Wine prefix; run the suite through ctest, "
           "which gives it a prefix of its own";
  }
  static std::optional<std::wstring> machineBefore_;
  static std::optional<std::wstring> userBefore_;
};
std::optional<std::wstring> RegistrationTest::machineBefore_;
std::optional<std::wstring> RegistrationTest::userBefore_;

TEST_F(RegistrationTest, Regsvr32WritesEveryKeyOfTheClassAndUnregisteringRemovesThem) {
  const std::wstring dll = phoneletDll();
  ASSERT_EQ(dll.find(L' '), std::wstring::npos) << "the build path has a blank: short form";
  ASSERT_EQ(regsvr32(inQuotes(dll)), 0u);

  struct Expected {
    std::wstring key;  // below HKEY_CLASSES_ROOT
    std::wstring name;
    std::wstring value;
  };
  const std::wstring clsid = L"CLSID\\" + CLSID_TEXT;
  const Expected expected[] = {
      {clsid, L"", L"CALL Control"},
      {clsid + L"\\InprocServer32", L"", dll},
      {clsid + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {clsid + L"\\ProgID", L"", L"ROREV.CALL"},
      {clsid + L"\\TypeLib", L"", LIBID_TEXT},
      {clsid + L"\\Version", L"", L"1.0"},
      {clsid + L"\\MiscStatus", L"", L"0"},
      {clsid + L"\\MiscStatus\\1", L"", L"205201"},
      {clsid + L"\\ToolboxBitmap32", L"", dll + L",0"},
      {clsid + L"\\Verb\\0", L"", L"Properties,0,2"},
      {L"ROREV.CALL", L"", L"CALL Control"},
      {L"ROREV.CALL\\Clsid", L"", CLSID_TEXT},
      {L"TypeLib\\" + LIBID_TEXT + L"\\1.0", L"", L"ROREV"},
      {L"TypeLib\\" + LIBID_TEXT + L"\\1.0\\0\\" + PLATFORM, L"", dll},
      {L"TypeLib\\" + LIBID_TEXT + L"\\1.0\\HELPDIR", L"", folderOf(dll) + L"\\"},
  };
  for (const Expected& e : expected)
    EXPECT_EQ(readValue(HKEY_CLASSES_ROOT, e.key, e.name), e.value)
        << com::toUtf8(e.key) << " " << com::toUtf8(e.name);
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, clsid + L"\\Control"));
  EXPECT_TRUE(subkeysOf(HKEY_CLASSES_ROOT, clsid + L"\\Control").empty());
  EXPECT_EQ(subkeysOf(HKEY_CLASSES_ROOT, clsid),
            (std::vector<std::wstring>{L"Control", L"InprocServer32", L"MiscStatus", L"ProgID",
                                       L"ToolboxBitmap32", L"TypeLib", L"Verb", L"Version"}))
      << "no component categories, nothing else";
  // written to the machine's classes, not the user's
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, MACHINE_CLASSES + clsid));
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, USER_CLASSES + clsid));

  const auto once = classKeys(HKEY_CLASSES_ROOT, L"");
  ASSERT_EQ(regsvr32(inQuotes(dll)), 0u);
  EXPECT_EQ(classKeys(HKEY_CLASSES_ROOT, L""), once) << "registering twice changes nothing";

  ASSERT_EQ(regsvr32(L"/u " + inQuotes(dll)), 0u);
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, clsid));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"TypeLib\\" + LIBID_TEXT + L"\\1.0\\0\\" + PLATFORM));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"ROREV.CALL"));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"TypeLib\\" + LIBID_TEXT));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, ICALL_KEY));
  EXPECT_EQ(regsvr32(L"/u " + inQuotes(dll)), 0u) << "unregistering what is not there succeeds";
}

// A designer shows the control in its toolbox with the bitmap that ToolboxBitmap32 names: the
// module, a comma and the bitmap's resource id, loaded as LoadBitmap(module, id). A host that
// counts the module's bitmaps from 0 instead finds the same one.
TEST_F(RegistrationTest, TheToolboxBitmapThatRegistrationNamesLoadsFromTheDll) {
  ASSERT_EQ(regsvr32(inQuotes(phoneletDll())), 0u);
  const auto value = readValue(HKEY_CLASSES_ROOT, L"CLSID\\" + CLSID_TEXT + L"\\ToolboxBitmap32");
  regsvr32(L"/u " + inQuotes(phoneletDll()));
  ASSERT_TRUE(value);
  const std::size_t comma = value->rfind(L',');
  ASSERT_NE(comma, std::wstring::npos) << com::toUtf8(*value);
  const std::wstring module = value->substr(0, comma);
  const int id = std::stoi(value->substr(comma + 1));

  HMODULE dll = LoadLibraryExW(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(dll, nullptr) << com::toUtf8(module);
  HBITMAP bitmap = LoadBitmapW(dll, MAKEINTRESOURCEW(id));
  ASSERT_NE(bitmap, nullptr) << "no bitmap " << id << " in " << com::toUtf8(module);
  BITMAP info{};
  ASSERT_EQ(GetObjectW(bitmap, sizeof info, &info), static_cast<int>(sizeof info));
  EXPECT_EQ(info.bmWidth, 16);
  EXPECT_EQ(info.bmHeight, 16);
  DeleteObject(bitmap);

  std::vector<ULONG_PTR> bitmaps;  // integer ids in the module's order
  EnumResourceNamesW(dll, RT_BITMAP, addResourceId, reinterpret_cast<LONG_PTR>(&bitmaps));
  ASSERT_LT(static_cast<std::size_t>(id), bitmaps.size());
  EXPECT_EQ(bitmaps[static_cast<std::size_t>(id)], static_cast<ULONG_PTR>(id))
      << "counted from 0, the bitmap at that place is the same one";
  FreeLibrary(dll);
}

// A DLL installed in a folder with a blank in its name is registered under its short path, which
// hosts that split the command line at blanks can still load.
TEST_F(RegistrationTest, APathWithABlankIsRegisteredInItsShortForm) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder = std::wstring(temp) + L"Phonelet Blank Test";
  const std::wstring copy = folder + L"\\phonelet.dll";
  CreateDirectoryW(folder.c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(phoneletDll().c_str(), copy.c_str(), FALSE));
  wchar_t shortPath[MAX_PATH] = {};
  ASSERT_NE(GetShortPathNameW(copy.c_str(), shortPath, MAX_PATH), 0u);
  ASSERT_EQ(std::wstring(shortPath).find(L' '), std::wstring::npos) << "no short names here";

  ASSERT_EQ(regsvr32(inQuotes(copy)), 0u);
  const std::wstring clsid = L"CLSID\\" + CLSID_TEXT;
  EXPECT_EQ(readValue(HKEY_CLASSES_ROOT, clsid + L"\\InprocServer32"), shortPath);
  EXPECT_EQ(readValue(HKEY_CLASSES_ROOT, clsid + L"\\ToolboxBitmap32"),
            std::wstring(shortPath) + L",0");
  EXPECT_EQ(readValue(HKEY_CLASSES_ROOT, L"TypeLib\\" + LIBID_TEXT + L"\\1.0\\HELPDIR"),
            folder + L"\\");
  EXPECT_EQ(regsvr32(L"/u " + inQuotes(copy)), 0u);
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, clsid));
  DeleteFileW(copy.c_str());
  RemoveDirectoryW(folder.c_str());
}

class PerUserTest : public RegistrationTest,
                    public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(PerUserTest, DllInstallWithUserInAnyCaseWritesTheUsersClassesOnly) {
  const std::wstring dll = phoneletDll();
  const std::wstring spelling = GetParam();
  const std::wstring clsid = USER_CLASSES + L"CLSID\\" + CLSID_TEXT;
  ASSERT_EQ(regsvr32(L"/i:" + spelling + L" /n " + inQuotes(dll)), 0u);
  EXPECT_EQ(readValue(HKEY_CURRENT_USER, clsid, L""), L"CALL Control");
  EXPECT_EQ(readValue(HKEY_CURRENT_USER, clsid + L"\\InprocServer32", L""), dll);
  EXPECT_EQ(readValue(HKEY_CURRENT_USER, clsid + L"\\InprocServer32", L"ThreadingModel"),
            L"Apartment");
  EXPECT_EQ(readValue(HKEY_CURRENT_USER, clsid + L"\\MiscStatus\\1", L""), L"205201");
  EXPECT_EQ(readValue(HKEY_CURRENT_USER, clsid + L"\\Verb\\0", L""), L"Properties,0,2");
  EXPECT_EQ(readValue(HKEY_CURRENT_USER, USER_CLASSES + L"ROREV.CALL\\Clsid", L""), CLSID_TEXT);
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, MACHINE_CLASSES + L"CLSID\\" + CLSID_TEXT));
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, MACHINE_CLASSES + L"ROREV.CALL"));
  EXPECT_TRUE(typeLibraryRegistered());

  ASSERT_EQ(regsvr32(L"/u /i:" + spelling + L" /n " + inQuotes(dll)), 0u);
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, clsid));
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, USER_CLASSES + L"ROREV.CALL"));
  EXPECT_FALSE(typeLibraryRegistered());
}

INSTANTIATE_TEST_SUITE_P(Spellings, PerUserTest, ::testing::Values(L"user", L"USER", L"uSeR"));

TEST_F(RegistrationTest, DllInstallWithAnotherCommandLineRegistersMachineWide) {
  const std::wstring dll = phoneletDll();
  ASSERT_EQ(regsvr32(L"/i:users /n " + inQuotes(dll)), 0u);
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, MACHINE_CLASSES + L"CLSID\\" + CLSID_TEXT));
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, USER_CLASSES + L"CLSID\\" + CLSID_TEXT));
  ASSERT_EQ(regsvr32(L"/u /i:users /n " + inQuotes(dll)), 0u);
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, MACHINE_CLASSES + L"CLSID\\" + CLSID_TEXT));
}

// The program id, the type library's version key and the interface keys are shared by the
// registry views of both bitnesses; unregistering one bitness keeps them for the other.
TEST_F(RegistrationTest, UnregisteringKeepsWhatTheOtherBitnessStillUses) {
  const std::wstring dll = phoneletDll();
  ASSERT_EQ(regsvr32(inQuotes(dll)), 0u);
  auto other = std::make_unique<OtherBitnessKey>();
  ASSERT_TRUE(other->made());

  EXPECT_EQ(regsvr32(L"/u " + inQuotes(dll)), 0u);
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"CLSID\\" + CLSID_TEXT));
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, L"ROREV.CALL\\Clsid"));
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, ICALL_KEY));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"TypeLib\\" + LIBID_TEXT + L"\\1.0\\0\\" + PLATFORM));

  other.reset();
  ASSERT_FALSE(otherBitnessRegistered());
  // alone again: a registration and an unregistration take everything away
  ASSERT_EQ(regsvr32(inQuotes(dll)), 0u);
  ASSERT_EQ(regsvr32(L"/u " + inQuotes(dll)), 0u);
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"ROREV.CALL"));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, ICALL_KEY));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, L"TypeLib\\" + LIBID_TEXT));
}

}  // namespace
}  // namespace phonelet_test
