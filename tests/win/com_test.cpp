// The COM helpers of the Windows layers, under Wine: text and BSTR conversion, VARIANT
// coercion, calls through IDispatch, the connection point and its enumerators, registry writing
// and error information.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "com/bstr.h"
#include "com/com_error.h"
#include "com/com_ptr.h"
#include "com/connection_point.h"
#include "com/dispatch_call.h"
#include "com/error_info.h"
#include "com/registry.h"
#include "com/variant.h"
#include "com/wide.h"

namespace com {
namespace {

TEST(Text, Utf8AndUtf16RoundTripAndBadInputBecomesReplacementCharacters) {
  const std::string korean = "상담원 로그인 ROREV";
  EXPECT_EQ(toUtf8(toWide(korean)), korean);
  EXPECT_EQ(toWide(korean).size(), 13u);  // one UTF-16 unit per syllable
  EXPECT_EQ(toWide("a\xFF" "b"), L"a\xFFFD" L"b");
  EXPECT_EQ(toUtf8(std::wstring(L"x\xD800y")), "x\xEF\xBF\xBDy");  // an unpaired surrogate
  EXPECT_EQ(toWide(""), L"");
}

// A BSTR never reaches the conversion that reads up to the first null: it does not compile.
template <class Text>
constexpr bool convertsUpToANull = requires(Text text) { toUtf8(text); };
static_assert(!convertsUpToANull<BSTR>, "a BSTR goes through bstrToUtf8");
static_assert(!convertsUpToANull<wchar_t[8]>, "nor does a buffer that a BSTR may be copied into");
static_assert(convertsUpToANull<const wchar_t*>, "a constant null-terminated text still does");
template <class Text>
constexpr bool makesBstrUpToANull = requires(Text text) { Bstr(text); };
static_assert(!makesBstrUpToANull<BSTR>);

TEST(Text, BstrKeepsEmbeddedNullsAndNullIsEmpty) {
  const std::string withNull("a\0b", 3);
  Bstr b(withNull);
  EXPECT_EQ(SysStringLen(b.get()), 3u);
  EXPECT_EQ(bstrToUtf8(b.get()), withNull);
  EXPECT_EQ(bstrToUtf8(static_cast<BSTR>(nullptr)), "");
  EXPECT_EQ(returnBstr("x", nullptr), E_POINTER);
  BSTR out = nullptr;
  ASSERT_EQ(returnBstr("전화", &out), S_OK);
  EXPECT_EQ(bstrToUtf8(out), "전화");
  SysFreeString(out);
}

TEST(VariantValues, KindsAndCoercion) {
  EXPECT_EQ(Variant::integer(7).get().vt, VT_I4);
  EXPECT_EQ(Variant::string("s").get().vt, VT_BSTR);
  EXPECT_EQ(Variant::boolean(true).get().boolVal, VARIANT_TRUE);
  EXPECT_EQ(Variant::boolean(false).get().boolVal, VARIANT_FALSE);
  EXPECT_EQ(toInteger(Variant::string("8043").get()), 8043);
  EXPECT_EQ(toInteger(Variant::string("port").get()), std::nullopt);
  EXPECT_EQ(toString(Variant::integer(42).get()), "42");
  EXPECT_EQ(toBoolean(Variant::integer(0).get()), false);
  EXPECT_EQ(toBoolean(Variant::integer(5).get()), true);
  Variant copy = Variant::string("복사");
  Variant other = copy;
  EXPECT_EQ(toString(other.get()), "복사");
  EXPECT_NE(other.get().bstrVal, copy.get().bstrVal) << "a copy owns its own string";
}

// An IDispatch that records what Invoke received and answers what it is told.
class RecordingDispatch final : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = (riid == IID_IUnknown || riid == IID_IDispatch) ? this : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT*, EXCEPINFO* exception, UINT*) override {
    lastId = id;
    lastFlags = flags;
    raw.clear();
    for (UINT i = 0; i < params->cArgs; ++i) raw.push_back(params->rgvarg[i].vt);
    named = params->cNamedArgs;
    if (answer == DISP_E_EXCEPTION) {
      exception->scode = scode;
      exception->bstrDescription = SysAllocString(L"페이지 오류");
    }
    return answer;
  }
  DISPID lastId = 0;
  WORD lastFlags = 0;
  std::vector<VARTYPE> raw;  // as DISPPARAMS holds them: the last parameter first
  UINT named = 99;
  HRESULT answer = S_OK;
  SCODE scode = S_OK;
};

TEST(DispatchCall, PassesPositionalArgumentsLastFirstAsAMethodCall) {
  RecordingDispatch target;
  callMethod(target, 216, {Variant::integer(1), Variant::string("a"), Variant::boolean(true)});
  EXPECT_EQ(target.lastId, 216);
  EXPECT_EQ(target.lastFlags, DISPATCH_METHOD);
  EXPECT_EQ(target.named, 0u);
  EXPECT_EQ(target.raw, (std::vector<VARTYPE>{VT_BOOL, VT_BSTR, VT_I4}));
}

TEST(DispatchCall, FailuresRaiseComErrorWithTheCodeAndTheMessage) {
  RecordingDispatch target;
  target.answer = DISP_E_EXCEPTION;
  target.scode = E_ACCESSDENIED;
  try {
    callMethod(target, 1, {});
    ADD_FAILURE() << "no failure";
  } catch (const ComError& e) {
    EXPECT_EQ(e.hr(), E_ACCESSDENIED);
    EXPECT_STREQ(e.what(), "페이지 오류");
  }
  target.answer = E_FAIL;
  try {
    callMethod(target, 1, {});
    ADD_FAILURE() << "no failure";
  } catch (const ComError& e) {
    EXPECT_EQ(e.hr(), E_FAIL);
    EXPECT_EQ(std::string(e.what()), hresultText(E_FAIL));
    EXPECT_FALSE(std::string(e.what()).empty());
  }
}

// A container that only counts the references its connection points pass on to it.
class CountingContainer final : public IConnectionPointContainer {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID, IConnectionPoint**) override {
    return E_NOTIMPL;
  }
  ULONG refs = 1;
};

class Sink final : public IPropertyNotifySink {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = (riid == IID_IUnknown || riid == IID_IPropertyNotifySink) ? this : nullptr;
    if (*out) AddRef();
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE OnChanged(DISPID) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnRequestEdit(DISPID) override { return S_OK; }
  ULONG refs = 1;
};

TEST(ConnectionPointTest, TakesSinksUpToItsLimitAndLetsThemGo) {
  CountingContainer owner;
  int changes = 0;
  {
    ConnectionPoint point(owner, IID_IPropertyNotifySink, 1);
    point.setOnChange([&] { ++changes; });
    Sink first, second;
    DWORD cookie = 0;
    EXPECT_EQ(point.Advise(nullptr, &cookie), E_POINTER);
    EXPECT_EQ(point.Advise(&first, nullptr), E_POINTER);
    ASSERT_EQ(point.Advise(&first, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(first.refs, 2u);
    EXPECT_EQ(changes, 1);
    DWORD refused = 0;
    EXPECT_EQ(point.Advise(&second, &refused), CONNECT_E_ADVISELIMIT);
    EXPECT_EQ(second.refs, 1u);
    EXPECT_EQ(point.sinks().size(), 1u);

    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(point.GetConnectionPointContainer(&container), S_OK);
    EXPECT_EQ(container, &owner);
    EXPECT_EQ(owner.refs, 2u);
    container->Release();
    IID iid{};
    point.GetConnectionInterface(&iid);
    EXPECT_TRUE(iid == IID_IPropertyNotifySink);

    ComPtr<IEnumConnections> connections;
    ASSERT_EQ(point.EnumConnections(connections.put()), S_OK);
    CONNECTDATA data[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(connections->Next(2, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 1u);
    EXPECT_EQ(data[0].dwCookie, cookie);
    data[0].pUnk->Release();
    connections.reset();

    EXPECT_EQ(point.Unadvise(cookie + 1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(point.Unadvise(cookie), S_OK);
    EXPECT_EQ(first.refs, 1u);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(point.Advise(&second, &cookie), S_OK);
    point.disconnectAll();
    EXPECT_EQ(second.refs, 1u);
    EXPECT_EQ(changes, 4);
  }
  EXPECT_EQ(owner.refs, 1u);
}

TEST(ConnectionPointTest, RefusesASinkWithoutItsInterfaceAndTakesAnyNumberWithoutALimit) {
  CountingContainer owner;
  ConnectionPoint point(owner, IID_IDispatch, 0);
  Sink notDispatch;
  DWORD cookie = 0;
  EXPECT_EQ(point.Advise(&notDispatch, &cookie), CONNECT_E_CANNOTCONNECT);
  ConnectionPoint many(owner, IID_IPropertyNotifySink, 0);
  Sink sinks[5];
  std::vector<DWORD> cookies;
  for (Sink& s : sinks) {
    ASSERT_EQ(many.Advise(&s, &cookie), S_OK);
    cookies.push_back(cookie);
  }
  std::sort(cookies.begin(), cookies.end());
  EXPECT_EQ(std::unique(cookies.begin(), cookies.end()), cookies.end()) << "cookies are distinct";
  many.disconnectAll();
}

TEST(Enumerators, NextSkipResetAndCloneFollowThePosition) {
  CountingContainer owner;
  ConnectionPoint a(owner, IID_IPropertyNotifySink, 0), b(owner, IID_IDispatch, 0),
      c(owner, IID_IUnknown, 0);
  auto points = enumerateConnectionPoints(
      {ComPtr<IConnectionPoint>(&a), ComPtr<IConnectionPoint>(&b), ComPtr<IConnectionPoint>(&c)});
  IConnectionPoint* got[3] = {};
  EXPECT_EQ(points->Next(2, got, nullptr), E_POINTER) << "a count needs the fetched counter";
  ASSERT_EQ(points->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0], &a);
  got[0]->Release();
  ComPtr<IEnumConnectionPoints> clone;
  ASSERT_EQ(points->Clone(clone.put()), S_OK);
  EXPECT_EQ(points->Skip(5), S_FALSE);
  ULONG fetched = 9;
  EXPECT_EQ(points->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0], &b) << "the clone goes on from where the original was";
  got[0]->Release();
  points->Reset();
  ASSERT_EQ(points->Next(1, got, nullptr), S_OK);
  EXPECT_EQ(got[0], &a);
  got[0]->Release();
  points.reset();
  clone.reset();
  EXPECT_EQ(owner.refs, 1u) << "every reference given out came back";
}

TEST(Registry, WritesValuesAndRemovesWholeTrees) {
  const std::wstring base = L"Software\\RorevComHelperTest";
  RegistryWriter writer(HKEY_CURRENT_USER, base);
  ASSERT_TRUE(writer.setDefault(L"A\\B", L"기본값"));
  ASSERT_TRUE(writer.setNamed(L"A\\B", L"Name", L"value"));
  ASSERT_TRUE(writer.setDefault(L"A\\Empty", std::nullopt));
  EXPECT_EQ(readString(HKEY_CURRENT_USER, base + L"\\A\\B", L""), L"기본값");
  EXPECT_EQ(readString(HKEY_CURRENT_USER, base + L"\\A\\B", L"Name"), L"value");
  EXPECT_EQ(readString(HKEY_CURRENT_USER, base + L"\\A\\Empty", L""), std::nullopt);
  EXPECT_EQ(readString(HKEY_CURRENT_USER, base + L"\\Missing", L""), std::nullopt);
  EXPECT_TRUE(writer.removeTree(L""));
  EXPECT_EQ(readString(HKEY_CURRENT_USER, base + L"\\A\\B", L""), std::nullopt);
  EXPECT_TRUE(writer.removeTree(L"")) << "removing what is not there succeeds";
}

TEST(ErrorInformation, IsLeftForTheCallerAndTakenOnce) {
  EXPECT_EQ(setErrorInfo(E_UNEXPECTED, IID_IDispatch, "ROREV.CALL", "연결 실패"), E_UNEXPECTED);
  const ErrorInfoText info = takeErrorInfo();
  EXPECT_TRUE(info.present);
  EXPECT_EQ(info.source, "ROREV.CALL");
  EXPECT_EQ(info.description, "연결 실패");
  EXPECT_FALSE(takeErrorInfo().present);
}

}  // namespace
}  // namespace com
