// The COM helpers of the Windows layers, under Wine: text and BSTR conversion, VARIANT
// coercion, calls through IDispatch, the connection point (from several threads too) and its
// enumerators, the server's module and class factory, registry writing and error information.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "com/bstr.h"
#include "com/class_factory.h"
#include "com/com_error.h"
#include "com/com_ptr.h"
#include "com/connection_point.h"
#include "com/dispatch_call.h"
#include "com/error_info.h"
#include "com/registry.h"
#include "com/server_module.h"
#include "com/variant.h"
#include "com/wide.h"

namespace com {
namespace {

TEST(Text, Utf8AndUtf16RoundTripAndBadInputBecomesReplacementCharacters) {
  const std::string korean = "상담원 로그인 ROREV";
  EXPECT_EQ(toUtf8(toWide(korean)), korean);
  EXPECT_EQ(toWide(korean).size(), 13u);  // one UTF-16 unit per syllable
  EXPECT_EQ(toWide("a\xFF"
                   "b"),
            L"a\xFFFD"
            L"b");
  EXPECT_EQ(toUtf8(std::wstring(L"x\xD800y")), "x\xEF\xBF\xBDy");  // an unpaired surrogate
  EXPECT_EQ(toWide(""), L"");
}

// A BSTR never reaches the conversion that reads up to the first null: it does not compile.
template <class Text>
constexpr bool convertsUpToANull = requires(Text text) {
  toUtf8(text);
};
static_assert(!convertsUpToANull<BSTR>, "a BSTR goes through bstrToUtf8");
static_assert(!convertsUpToANull<wchar_t[8]>, "nor does a buffer that a BSTR may be copied into");
static_assert(convertsUpToANull<const wchar_t*>, "a constant null-terminated text still does");
template <class Text>
constexpr bool makesBstrUpToANull = requires(Text text) {
  Bstr(text);
};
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

// A manual-reset event that a test thread waits on, never for ever.
class Gate {
 public:
  Gate() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~Gate() { CloseHandle(event_); }
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;
  void open() { SetEvent(event_); }
  bool waitFor(DWORD ms) { return WaitForSingleObject(event_, ms) == WAIT_OBJECT_0; }

 private:
  HANDLE event_;
};

// Work on a thread of its own, joined when the worker goes.
class Worker {
 public:
  explicit Worker(std::function<void()> work)
      : thread_([this, work = std::move(work)] {
          work();
          done_.open();
        }) {}
  ~Worker() { thread_.join(); }
  bool finishedWithin(DWORD ms) { return done_.waitFor(ms); }

 private:
  Gate done_;
  std::thread thread_;
};

constexpr DWORD PROMPTLY_MS = 5000;  // far beyond what a call that does not wait takes

// The events' interface of these tests: a dispinterface of their own.
const IID DIID_TestEvents = {
    0x6f3c1a52, 0x2b7d, 0x4e1a, {0x9c, 0x41, 0x5e, 0x8a, 0x2d, 0x77, 0x10, 0x3b}};

// An event sink of DIID_TestEvents (or, with `answersEvents` off, a plain IDispatch) that
// records the events it gets and runs `onEvent` inside each. It lives on the test's stack; its
// count shows the references others hold.
class EventSink final : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    const bool known =
        riid == IID_IUnknown || riid == IID_IDispatch || (answersEvents && riid == DIID_TestEvents);
    if (known && riid == DIID_TestEvents && onQuery) onQuery();
    *out = known ? static_cast<IDispatch*>(this) : nullptr;
    if (*out) AddRef();
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    events.push_back(id);
    if (params->cArgs > 0) firstArgument = toString(params->rgvarg[params->cArgs - 1]).value_or("");
    if (onEvent) onEvent();
    return answer;
  }
  std::atomic<ULONG> refs{1};
  bool answersEvents = true;
  std::function<void()> onQuery;  // inside QueryInterface for DIID_TestEvents
  std::function<void()> onEvent;  // inside Invoke
  HRESULT answer = S_OK;
  std::vector<DISPID> events;
  std::string firstArgument;
};

TEST(ConnectionPointTest, AnEventReachesEverySinkAdvisedWhenItBeganWhateverTheOthersDoInside) {
  CountingContainer owner;
  ConnectionPoint point(owner, DIID_TestEvents, 0);
  int changes = 0;
  point.setOnChange([&] { ++changes; });
  EventSink failing, leaving, last;
  failing.answer = E_FAIL;
  DWORD cookies[3] = {};
  ASSERT_EQ(point.Advise(&failing, &cookies[0]), S_OK);
  ASSERT_EQ(point.Advise(&leaving, &cookies[1]), S_OK);
  ASSERT_EQ(point.Advise(&last, &cookies[2]), S_OK);
  // The middle sink unadvises itself inside its event: the point lets go of it there, the
  // event under way keeps it until it is done with it, and the sink after it still gets hers.
  HRESULT unadvised = E_UNEXPECTED;
  ULONG refsInside = 0;
  leaving.onEvent = [&] {
    unadvised = point.Unadvise(cookies[1]);
    refsInside = leaving.refs;
  };

  point.fire(7, {Variant::string("첫째"), Variant::integer(2)});
  EXPECT_EQ(failing.events, (std::vector<DISPID>{7}));
  EXPECT_EQ(leaving.events, (std::vector<DISPID>{7}));
  EXPECT_EQ(last.events, (std::vector<DISPID>{7})) << "the failing sink kept no one from it";
  EXPECT_EQ(last.firstArgument, "첫째") << "the first argument first";
  EXPECT_EQ(unadvised, S_OK);
  EXPECT_EQ(refsInside, 2u) << "the test's own and the event's";
  EXPECT_EQ(leaving.refs, 1u);
  EXPECT_EQ(changes, 4);

  point.fire(8, {});
  EXPECT_EQ(failing.events, (std::vector<DISPID>{7, 8}));
  EXPECT_EQ(leaving.events, (std::vector<DISPID>{7})) << "unadvised";
  EXPECT_EQ(last.events, (std::vector<DISPID>{7, 8}));
  point.disconnectAll();
  EXPECT_EQ(failing.refs + leaving.refs + last.refs, 3u);
}

TEST(ConnectionPointTest, APlainDispatchSinkIsTakenOnlyWhereThePointAcceptsOne) {
  struct Case {
    const char* name;
    PlainDispatchSinks plainDispatch;
    HRESULT advised;
  };
  const Case cases[] = {
      {"refused (the page's events of the control)", PlainDispatchSinks::Refused,
       CONNECT_E_CANNOTCONNECT},
      {"accepted (the PBX's events, for script hosts)", PlainDispatchSinks::Accepted, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CountingContainer owner;
    ConnectionPoint point(owner, DIID_TestEvents, 0, c.plainDispatch);
    EventSink plain;
    plain.answersEvents = false;
    DWORD cookie = 0;
    EXPECT_EQ(point.Advise(&plain, &cookie), c.advised);
    point.fire(3, {});
    EXPECT_EQ(plain.events.size(), c.advised == S_OK ? 1u : 0u);
    EXPECT_EQ(point.sinks().size(), c.advised == S_OK ? 1u : 0u);
    point.disconnectAll();
    EXPECT_EQ(plain.refs, 1u);
  }
}

// The first sink holds the event on the firing thread while another thread advises a sink and
// unadvises one: neither waits for the event, the new sink gets only the next one.
TEST(ConnectionPointTest, ClientsOnOtherThreadsAdviseAndUnadviseWhileAnEventIsOut) {
  CountingContainer owner;
  ConnectionPoint point(owner, DIID_TestEvents, 0);
  EventSink holding, unadvised, advised;
  Gate entered, release;
  holding.onEvent = [&] {
    entered.open();
    release.waitFor(2 * PROMPTLY_MS);
  };
  DWORD holdingCookie = 0, unadvisedCookie = 0, advisedCookie = 0;
  ASSERT_EQ(point.Advise(&holding, &holdingCookie), S_OK);
  ASSERT_EQ(point.Advise(&unadvised, &unadvisedCookie), S_OK);
  {
    Worker firing([&] { point.fire(1, {}); });
    ASSERT_TRUE(entered.waitFor(PROMPTLY_MS));
    HRESULT advise = E_UNEXPECTED, unadvise = E_UNEXPECTED;
    ULONG connections = 0;
    bool prompt = false;
    {
      Worker client([&] {
        advise = point.Advise(&advised, &advisedCookie);
        unadvise = point.Unadvise(unadvisedCookie);
        ComPtr<IEnumConnections> e;
        CONNECTDATA data[4] = {};
        if (point.EnumConnections(e.put()) == S_OK) e->Next(4, data, &connections);
        for (ULONG i = 0; i < connections; ++i) data[i].pUnk->Release();
      });
      prompt = client.finishedWithin(PROMPTLY_MS);
      release.open();  // a client that waited for the event gets in now, and the test ends
    }
    EXPECT_TRUE(prompt) << "Advise or Unadvise waited for the event under way";
    EXPECT_EQ(advise, S_OK);
    EXPECT_EQ(unadvise, S_OK);
    EXPECT_EQ(connections, 2u);
    EXPECT_TRUE(firing.finishedWithin(PROMPTLY_MS));
  }
  EXPECT_EQ(holding.events.size(), 1u);
  EXPECT_EQ(unadvised.events.size(), 1u) << "it was connected when the event began";
  EXPECT_EQ(advised.events.size(), 0u) << "it came after the event began";

  holding.onEvent = nullptr;
  point.fire(2, {});
  EXPECT_EQ(holding.events, (std::vector<DISPID>{1, 2}));
  EXPECT_EQ(unadvised.events, (std::vector<DISPID>{1}));
  EXPECT_EQ(advised.events, (std::vector<DISPID>{2}));
  point.disconnectAll();
  EXPECT_EQ(holding.refs + unadvised.refs + advised.refs, 3u);
}

// Advise asks the sink for the point's interface before it connects it; a sink that takes its
// time there must not let a second sink in past the limit.
TEST(ConnectionPointTest, TheLimitHoldsWhileASinkIsAskedForItsInterfaceOnAnotherThread) {
  CountingContainer owner;
  ConnectionPoint point(owner, DIID_TestEvents, 1);
  EventSink slow, quick;
  Gate asked, answer;
  slow.onQuery = [&] {
    asked.open();
    answer.waitFor(2 * PROMPTLY_MS);
  };
  DWORD slowCookie = 0, quickCookie = 0;
  HRESULT slowAdvise = E_UNEXPECTED, quickAdvise = E_UNEXPECTED;
  {
    Worker first([&] { slowAdvise = point.Advise(&slow, &slowCookie); });
    ASSERT_TRUE(asked.waitFor(PROMPTLY_MS));
    bool prompt = false;
    {
      Worker second([&] { quickAdvise = point.Advise(&quick, &quickCookie); });
      prompt = second.finishedWithin(PROMPTLY_MS);
      answer.open();
    }
    EXPECT_TRUE(prompt) << "Advise waited for another sink's QueryInterface";
  }
  EXPECT_EQ(quickAdvise, S_OK);
  EXPECT_EQ(slowAdvise, CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(slowCookie, 0u);
  EXPECT_EQ(slow.refs, 1u) << "the refused sink is let go";
  EXPECT_EQ(point.sinks().size(), 1u);
  point.disconnectAll();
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

// An object of a module, counted in it for as long as it lives.
class ModuleObject final : public IUnknown {
 public:
  explicit ModuleObject(ServerModule& module) : module_(module) { module_.objectCreated(); }
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    *out = riid == IID_IUnknown ? this : nullptr;
    if (*out) AddRef();
    return *out ? S_OK : E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

 private:
  ~ModuleObject() { module_.objectDestroyed(); }
  ServerModule& module_;
  ULONG refs_ = 1;
};

TEST(ServerModuleTest, LiveObjectsAndServerLocksKeepTheModuleAHeldFactoryDoesNot) {
  ServerModule module(GetModuleHandleW(nullptr));
  ClassFactory factory(module, [&](REFIID riid, void** out) {
    auto* object = new ModuleObject(module);
    const HRESULT hr = object->QueryInterface(riid, out);
    object->Release();
    return hr;
  });
  EXPECT_EQ(module.canUnloadNow(), S_OK);
  ComPtr<IClassFactory> held;
  ASSERT_EQ(factory.QueryInterface(IID_IClassFactory, held.putVoid()), S_OK);
  ComPtr<IUnknown> none;
  EXPECT_EQ(factory.QueryInterface(IID_IDispatch, none.putVoid()), E_NOINTERFACE);
  EXPECT_EQ(module.canUnloadNow(), S_OK) << "a reference to the factory is no lock";

  ComPtr<IUnknown> object;
  EXPECT_EQ(held->CreateInstance(&factory, IID_IUnknown, object.putVoid()), CLASS_E_NOAGGREGATION);
  EXPECT_FALSE(object);
  EXPECT_EQ(module.canUnloadNow(), S_OK) << "nothing was made";
  EXPECT_EQ(held->CreateInstance(nullptr, IID_IDispatch, object.putVoid()), E_NOINTERFACE);
  EXPECT_EQ(module.canUnloadNow(), S_OK) << "what was made for an unknown interface is gone";
  ASSERT_EQ(held->CreateInstance(nullptr, IID_IUnknown, object.putVoid()), S_OK);
  EXPECT_EQ(module.canUnloadNow(), S_FALSE) << "an object lives";
  object.reset();
  EXPECT_EQ(module.canUnloadNow(), S_OK);

  held->LockServer(TRUE);
  held->LockServer(TRUE);
  held->LockServer(FALSE);
  EXPECT_EQ(module.canUnloadNow(), S_FALSE) << "one lock is still held";
  held->LockServer(FALSE);
  EXPECT_EQ(module.canUnloadNow(), S_OK);

  // A client that unlocks once too often cancels neither its own future locks nor another's.
  held->LockServer(FALSE);
  EXPECT_EQ(module.canUnloadNow(), S_OK) << "a stray unlock keeps the module for ever";
  held->LockServer(TRUE);
  EXPECT_EQ(module.canUnloadNow(), S_FALSE) << "a stray unlock cancelled a later lock";
  held->LockServer(FALSE);
  EXPECT_EQ(module.canUnloadNow(), S_OK);
}

TEST(ServerModuleTest, TheFolderIsThePathUpToTheFileWithoutATrailingBackslash) {
  const ServerModule module(GetModuleHandleW(nullptr));
  const std::wstring path = module.filePath();
  const std::wstring folder = module.folder();
  ASSERT_GT(path.size(), 4u);
  EXPECT_EQ(path.substr(path.size() - 4), L".exe");
  ASSERT_FALSE(folder.empty());
  EXPECT_NE(folder.back(), L'\\');
  EXPECT_EQ(path.rfind(folder + L"\\", 0), 0u) << toUtf8(path) << " in " << toUtf8(folder);
  EXPECT_EQ(path.find_first_of(L"\\/", folder.size() + 1), std::wstring::npos)
      << "the file lies in the folder itself";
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
