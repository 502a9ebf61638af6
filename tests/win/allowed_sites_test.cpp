// Where both programs take AllowedSites from (com::allowedSitesSetting, read by the control's
// site lock and by Ringdesk's browser road), under Wine: a group policy's value, the machine's
// before the user's, takes over from the plain values, which are joined only when no policy
// is set; and phonelet.dll's site lock, registered here, judges a page by the policy. ctest runs
// it in a Wine prefix of its own: it writes HKLM's policy key, which would take over the site
// lock of the suites beside it.
#include <windows.h>
#include <objsafe.h>

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "com/allowed_sites.h"
#include "com/com_ptr.h"
#include "com/wide.h"
#include "fake_sites.h"
#include "phonelet_support.h"

namespace {

// The four places a value can be, and the machine's policy in the other registry view (where a
// 64-bit deployment tool writes it for a 32-bit reader, or the other way round).
enum class Place { MachinePolicy, MachinePolicyOtherView, UserPolicy, MachinePlain, UserPlain };

#ifdef _WIN64
constexpr REGSAM OWN_VIEW = KEY_WOW64_64KEY, OTHER_VIEW = KEY_WOW64_32KEY;
#else
constexpr REGSAM OWN_VIEW = KEY_WOW64_32KEY, OTHER_VIEW = KEY_WOW64_64KEY;
#endif

struct Location {
  HKEY root;
  const wchar_t* key;
  REGSAM view;
};

Location locate(Place place) {
  switch (place) {
    case Place::MachinePolicy: return {HKEY_LOCAL_MACHINE, com::ALLOWED_SITES_POLICY_KEY, OWN_VIEW};
    case Place::MachinePolicyOtherView:
      return {HKEY_LOCAL_MACHINE, com::ALLOWED_SITES_POLICY_KEY, OTHER_VIEW};
    case Place::UserPolicy: return {HKEY_CURRENT_USER, com::ALLOWED_SITES_POLICY_KEY, 0};
    case Place::MachinePlain: return {HKEY_LOCAL_MACHINE, com::ALLOWED_SITES_KEY, OWN_VIEW};
    case Place::UserPlain: return {HKEY_CURRENT_USER, com::ALLOWED_SITES_KEY, 0};
  }
  return {};
}

void removeValue(const Location& at) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(at.root, at.key, 0, KEY_SET_VALUE | at.view, &key) != ERROR_SUCCESS) return;
  RegDeleteValueW(key, com::ALLOWED_SITES_VALUE);
  RegCloseKey(key);
}

void removeEverywhere() {
  for (Place p : {Place::MachinePolicy, Place::MachinePolicyOtherView, Place::UserPolicy,
                  Place::MachinePlain, Place::UserPlain})
    removeValue(locate(p));
}

bool write(const Location& at, const std::wstring& value, DWORD type = REG_SZ) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(at.root, at.key, 0, nullptr, 0, KEY_SET_VALUE | at.view, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return false;
  const LSTATUS status = RegSetValueExW(key, com::ALLOWED_SITES_VALUE, 0, type,
                                        reinterpret_cast<const BYTE*>(value.c_str()),
                                        static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  return status == ERROR_SUCCESS;
}

// The entries of a setting, as the site lock splits it; a view that both names show counts once.
std::set<std::string> entries(const std::string& setting) {
  std::set<std::string> out;
  std::istringstream in(setting);
  for (std::string entry; std::getline(in, entry, ';');)
    if (!entry.empty()) out.insert(entry);
  return out;
}

struct Written {
  Place place;
  const wchar_t* value;
  DWORD type = REG_SZ;
};

struct SourceCase {
  const char* what;
  std::vector<Written> values;
  std::set<std::string> expected;
};

void PrintTo(const SourceCase& c, std::ostream* out) { *out << c.what; }

class AllowedSitesSourceTest : public ::testing::TestWithParam<SourceCase> {
 protected:
  void SetUp() override { removeEverywhere(); }
  void TearDown() override { removeEverywhere(); }
};

TEST_P(AllowedSitesSourceTest, PolicyTakesOverFromThePlainValues) {
  const SourceCase& c = GetParam();
  for (const Written& w : c.values) ASSERT_TRUE(write(locate(w.place), w.value, w.type)) << c.what;
  EXPECT_EQ(entries(com::allowedSitesSetting()), c.expected) << c.what;
}

const char* const CRM = "https://crm.example.com";
const char* const USER_SITE = "https://user-added.example";

INSTANTIATE_TEST_SUITE_P(
    Places, AllowedSitesSourceTest,
    ::testing::Values(
        SourceCase{"nothing set", {}, {}},
        SourceCase{"plain values of machine and user are joined",
                   {{Place::MachinePlain, L"https://crm.example.com"},
                    {Place::UserPlain, L"https://user-added.example"}},
                   {CRM, USER_SITE}},
        SourceCase{"the machine's policy over both plain values",
                   {{Place::MachinePolicy, L"https://gpo.example;http://intranet:8080"},
                    {Place::MachinePlain, L"https://crm.example.com"},
                    {Place::UserPlain, L"https://user-added.example"}},
                   {"https://gpo.example", "http://intranet:8080"}},
        SourceCase{"the machine's policy written in the other registry view",
                   {{Place::MachinePolicyOtherView, L"https://gpo.example"},
                    {Place::UserPlain, L"https://user-added.example"}},
                   {"https://gpo.example"}},
        SourceCase{"the machine's policy over the user's",
                   {{Place::MachinePolicy, L"https://gpo.example"},
                    {Place::UserPolicy, L"https://user-gpo.example"}},
                   {"https://gpo.example"}},
        SourceCase{"the user's policy over both plain values",
                   {{Place::UserPolicy, L"https://user-gpo.example"},
                    {Place::MachinePlain, L"https://crm.example.com"},
                    {Place::UserPlain, L"https://user-added.example"}},
                   {"https://user-gpo.example"}},
        SourceCase{"an empty machine policy allows no page, whatever the plain values say",
                   {{Place::MachinePolicy, L""},
                    {Place::MachinePlain, L"https://crm.example.com"},
                    {Place::UserPlain, L"https://user-added.example"}},
                   {}},
        SourceCase{"an empty user policy allows no page",
                   {{Place::UserPolicy, L""}, {Place::UserPlain, L"https://user-added.example"}},
                   {}},
        SourceCase{"a policy value that is not a string is not a policy",
                   {{Place::MachinePolicy, L"https://gpo.example", REG_BINARY},
                    {Place::MachinePlain, L"https://crm.example.com"}},
                   {CRM}}),
    [](const ::testing::TestParamInfo<SourceCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// The control in a page: whether the site lock lets the page script it, as a browser asks
// before it runs the page's script (IObjectSafety, which needs no Ringdesk to answer).
struct PageCase {
  const char* what;
  const wchar_t* pageUrl;
  bool allowed;
};

void PrintTo(const PageCase& c, std::ostream* out) { *out << c.what; }

class ControlUnderPolicyTest : public ::testing::TestWithParam<PageCase> {
 protected:
  static void SetUpTestSuite() {
    OleInitialize(nullptr);
    registration_ = new phonelet_test::MachineRegistration;
  }
  static void TearDownTestSuite() {
    delete registration_;
    registration_ = nullptr;
    OleUninitialize();
  }
  void SetUp() override { removeEverywhere(); }
  void TearDown() override { removeEverywhere(); }

  static phonelet_test::MachineRegistration* registration_;
};

phonelet_test::MachineRegistration* ControlUnderPolicyTest::registration_ = nullptr;

// IT's policy lists the CRM; the agent listed a site of their own in HKCU, as any user can.
TEST_P(ControlUnderPolicyTest, TheSiteLockJudgesThePageByTheMachinePolicy) {
  const PageCase& c = GetParam();
  ASSERT_TRUE(registration_->ok())
      << "regsvr32 did not register " << com::toUtf8(phonelet_test::phoneletDll());
  ASSERT_TRUE(write(locate(Place::MachinePolicy), L"https://crm.example.com"));
  ASSERT_TRUE(write(locate(Place::UserPlain), L"https://user-added.example"));

  CLSID clsid{};
  ASSERT_EQ(CLSIDFromProgID(L"ROREV.CALL", &clsid), S_OK);
  com::ComPtr<IOleObject> control;
  ASSERT_EQ(
      CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IOleObject, control.putVoid()),
      S_OK);
  auto site = phonelet_test::FakeClientSite::make(c.pageUrl);
  ASSERT_EQ(control->SetClientSite(site.get()), S_OK);
  auto safety = control.query<IObjectSafety>(IID_IObjectSafety);
  ASSERT_TRUE(safety);
  const HRESULT set = safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3);
  EXPECT_EQ(set, c.allowed ? S_OK : E_FAIL) << c.what;
  control->SetClientSite(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Pages, ControlUnderPolicyTest,
                         ::testing::Values(PageCase{"the policy's site",
                                                    L"https://crm.example.com/agent.html", true},
                                           PageCase{"a site only the user's own value lists",
                                                    L"https://user-added.example/", false}),
                         [](const ::testing::TestParamInfo<PageCase>& info) {
                           std::string name;
                           for (const char* p = info.param.what; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
