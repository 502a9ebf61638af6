// The PBX API component's COM binding under Wine: attaching to a running instance or creating
// one, late-bound calls by name, the event sink and its dispatch ids, failed HRESULTs, and the
// release at Exit. A fake component in the running object table shows what the binding sends
// and lets the test raise any event; the simulator's COM server (pbxsim.dll, registered by the
// fixture test before this one) shows the whole road with a PBX that fires on its own thread.
#include <winsock2.h>
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pbxapi/PbxApi.h"
#include "bridge/win/pbxapi_com.h"
#include "com/bstr.h"
#include "contract/lib_codes.h"
#include "com/com_error.h"
#include "com/com_ptr.h"
#include "com/dispatch_call.h"
#include "pbxapi/win/pbxapi_dispids.h"
#include "com/variant.h"
#include "com/wide.h"
#include "sim_component.h"

namespace {

using bridge::win::TPBX_API;
using pbxapi::ApiText;
using Lines = std::vector<std::string>;

constexpr std::chrono::seconds GUARD{20};  // how long an event may take; only a fault hits it

// Runs `body` on a thread that never joined an apartment, as the server's request threads, and
// waits for it. A body that does not return within the guard is a deadlock: the test program
// ends at once with a failure, rather than hanging until ctest gives up.
void withinGuard(const char* what, const std::function<void()>& body) {
  HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::string failure;
  std::thread thread([&] {
    try {
      body();
    } catch (const std::exception& e) {
      failure = e.what();
    }
    SetEvent(done);
  });
  if (WaitForSingleObject(done, static_cast<DWORD>(GUARD.count() * 1000)) != WAIT_OBJECT_0) {
    std::fprintf(stderr, "[  FAILED  ] %s did not return: a deadlock\n", what);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 3);
  }
  thread.join();
  CloseHandle(done);
  if (!failure.empty()) ADD_FAILURE() << what << ": " << failure;
}

// What a sink receives, one line per event, and the threads they came on.
class RecordingEvents : public pbxapi::PbxApiEvents {
 public:
  void OnSessionResult(std::int32_t result) override { add("Session(" + n(result) + ")"); }
  void OnRequestResult(std::int32_t result, pbxapi::ApiText method,
                       pbxapi::ApiText param) override {
    add("Request(" + n(result) + "," + method + "," + param + ")");
  }
  void OnCallDialing(std::int32_t idx, pbxapi::ApiText a, pbxapi::ApiText b, pbxapi::ApiText caller,
                     pbxapi::ApiText callee, pbxapi::ApiText ch, pbxapi::ApiText start,
                     std::int32_t status) override {
    add("Dialing(" + n(idx) + "," + a + "," + b + "," + caller + "," + callee + "," + ch + "," +
        start + "," + n(status) + ")");
  }
  void OnCallRinging(std::int32_t idx, pbxapi::ApiText a, pbxapi::ApiText b, pbxapi::ApiText caller,
                     pbxapi::ApiText callee, pbxapi::ApiText ch, pbxapi::ApiText ch2,
                     pbxapi::ApiText service) override {
    add("Ringing(" + n(idx) + "," + a + "," + b + "," + caller + "," + callee + "," + ch + "," +
        ch2 + "," + service + ")");
  }
  void OnCallIncoming(std::int32_t idx, pbxapi::ApiText a, pbxapi::ApiText b,
                      pbxapi::ApiText caller, pbxapi::ApiText callee, pbxapi::ApiText ch,
                      pbxapi::ApiText ch2, pbxapi::ApiText start, std::int32_t status) override {
    add("Incoming(" + n(idx) + "," + a + "," + b + "," + caller + "," + callee + "," + ch + "," +
        ch2 + "," + start + "," + n(status) + ")");
  }
  void OnCallAnswer(std::int32_t idx, pbxapi::ApiText a, pbxapi::ApiText b, pbxapi::ApiText caller,
                    pbxapi::ApiText callee, pbxapi::ApiText ch, pbxapi::ApiText ch2,
                    pbxapi::ApiText at) override {
    add("Answer(" + n(idx) + "," + a + "," + b + "," + caller + "," + callee + "," + ch + "," +
        ch2 + "," + at + ")");
  }
  void OnCallDisconnect(std::int32_t idx, pbxapi::ApiText a, pbxapi::ApiText b,
                        pbxapi::ApiText caller, pbxapi::ApiText callee, pbxapi::ApiText ch,
                        pbxapi::ApiText ch2, pbxapi::ApiText end, std::int32_t duration,
                        std::int32_t calleeOnly, std::int32_t status) override {
    add("Disconnect(" + n(idx) + "," + a + "," + b + "," + caller + "," + callee + "," + ch + "," +
        ch2 + "," + end + "," + n(duration) + "," + n(calleeOnly) + "," + n(status) + ")");
  }
  void OnCallRecorded(std::int32_t idx, pbxapi::ApiText a, pbxapi::ApiText b,
                      pbxapi::ApiText caller, pbxapi::ApiText callee, pbxapi::ApiText ch,
                      pbxapi::ApiText ch2, pbxapi::ApiText end, std::int32_t duration,
                      pbxapi::ApiText path, std::int32_t recorded) override {
    add("Recorded(" + n(idx) + "," + a + "," + b + "," + caller + "," + callee + "," + ch + "," +
        ch2 + "," + end + "," + n(duration) + "," + path + "," + n(recorded) + ")");
  }
  // The binding drops these three; a line here is a fault.
  void OnCallRecordFailed(std::int32_t, std::int32_t) override { add("RecordFailed"); }
  void OnBLFNotified(pbxapi::ApiText, pbxapi::ApiText, std::int32_t) override { add("BLF"); }
  void OnMsgReceived(pbxapi::ApiText, pbxapi::ApiText, pbxapi::ApiText) override { add("Msg"); }

  Lines lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // Waits until `count` events have come (a guard against a fault, not a measurement).
  Lines waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, GUARD, [&] { return lines_.size() >= count; });
    return lines_;
  }
  // Waits until an event beginning with `prefix` has come; all lines so far.
  Lines waitForLine(const std::string& prefix) {
    std::unique_lock lock(mutex_);
    arrived_.wait_for(lock, GUARD, [&] {
      for (const std::string& l : lines_) {
        if (l.rfind(prefix, 0) == 0) return true;
      }
      return false;
    });
    return lines_;
  }
  std::vector<DWORD> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  static std::string n(std::int32_t v) { return std::to_string(v); }
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    threads_.push_back(GetCurrentThreadId());
    arrived_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable arrived_;
  Lines lines_;
  std::vector<DWORD> threads_;
};

// A PBX API component that records every call it gets, answers what the test tells it, and
// raises the events the test asks for into the sink that was advised.
class FakeComponent final : public IDispatch,
                            public IConnectionPointContainer,
                            public IConnectionPoint {
 public:
  static com::ComPtr<FakeComponent> make() {
    return com::ComPtr<FakeComponent>::adopt(new FakeComponent);
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IDispatch) {
      *out = static_cast<IDispatch*>(this);
    } else if (riid == IID_IConnectionPointContainer) {
      *out = static_cast<IConnectionPointContainer*>(this);
    } else if (riid == IID_IConnectionPoint) {
      *out = static_cast<IConnectionPoint*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                          DISPID* ids) override {
    std::lock_guard lock(mutex_);
    for (UINT i = 0; i < count; ++i) {
      const std::string name = com::toUtf8(std::wstring_view(names[i]));
      ++namesAsked_[name];
      ids[i] = DISPID_UNKNOWN;
      for (std::size_t m = 0; m < METHODS.size(); ++m) {
        if (METHODS[m] == name) ids[i] = static_cast<DISPID>(m + 1);
      }
      if (ids[i] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT*) override {
    if (id < 1 || id > static_cast<DISPID>(METHODS.size())) return DISP_E_MEMBERNOTFOUND;
    std::string line = METHODS[static_cast<std::size_t>(id - 1)] + "(";
    for (UINT i = params->cArgs; i > 0; --i) {
      const VARIANT& v = params->rgvarg[i - 1];
      if (i != params->cArgs) line += ",";
      line += V_VT(&v) == VT_BSTR ? "'" + com::bstrToUtf8(V_BSTR(&v)) + "'"
                                  : std::to_string(com::toInteger(v).value_or(-999));
    }
    line += ")";
    std::lock_guard lock(mutex_);
    calls_.push_back(line + ((flags & DISPATCH_METHOD) ? "" : " not as a method"));
    if (failure_ != S_OK) {
      const HRESULT hr = std::exchange(failure_, S_OK);
      if (hr == DISP_E_EXCEPTION && exception != nullptr) {
        *exception = EXCEPINFO{};
        exception->scode = E_FAIL;
        exception->bstrDescription = com::Bstr(std::string_view(description_)).detach();
      }
      return hr;
    }
    if (result != nullptr) {
      VariantInit(result);
      V_VT(result) = VT_I4;
      V_I4(result) = 42;
    }
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** out) override {
    if (riid != DIID__IPBX_APIEvents) return CONNECT_E_NOCONNECTION;
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
  }

  HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
    *iid = DIID__IPBX_APIEvents;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override {
    *out = this;
    AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
    com::ComPtr<IDispatch> events;
    if (FAILED(sink->QueryInterface(DIID__IPBX_APIEvents, events.putVoid()))) {
      return CONNECT_E_CANNOTCONNECT;
    }
    {
      std::lock_guard lock(mutex_);
      sink_ = events;
      everAdvised_ = events;
    }
    *cookie = 77;
    // As a component in another apartment or process may: an event raised while Advise is
    // under way, arriving on another thread, and Advise waits for its return.
    if (onAdvise_) std::thread([this] { onAdvise_(*this); }).join();
    return S_OK;
  }
  void onAdvise(std::function<void(FakeComponent&)> raise) { onAdvise_ = std::move(raise); }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
    std::lock_guard lock(mutex_);
    if (cookie != 77 || !sink_) return CONNECT_E_NOCONNECTION;
    sink_.reset();
    ++unadvised_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

  // Raises event `id` into the advised sink (or, after Unadvise, into the one it had).
  HRESULT fire(DISPID id, const std::vector<com::Variant>& args, bool evenAfterUnadvise = false) {
    com::ComPtr<IDispatch> target;
    {
      std::lock_guard lock(mutex_);
      target = evenAfterUnadvise ? everAdvised_ : sink_;
    }
    if (!target) return E_UNEXPECTED;
    std::vector<VARIANT> reversed(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) reversed[args.size() - 1 - i] = args[i].get();
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr,
                      static_cast<UINT>(reversed.size()), 0};
    UINT argError = 0;
    return target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr,
                          nullptr, &argError);
  }

  void failNext(HRESULT hr, std::string description = {}) {
    std::lock_guard lock(mutex_);
    failure_ = hr;
    description_ = std::move(description);
  }
  Lines calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  int namesAsked(const std::string& name) {
    std::lock_guard lock(mutex_);
    return namesAsked_[name];
  }
  bool advised() {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(sink_);
  }
  int unadvised() {
    std::lock_guard lock(mutex_);
    return unadvised_;
  }
  void forgetSinks() {
    std::lock_guard lock(mutex_);
    sink_.reset();
    everAdvised_.reset();
  }
  ULONG references() {
    AddRef();
    return Release();
  }

 private:
  FakeComponent() = default;
  ~FakeComponent() = default;

  inline static const std::vector<std::string> METHODS = {
      "OpenSession", "CloseSession", "Dial",           "Answer",
      "Hangup",      "Hold",         "Transfer",       "Pickup",
      "RecordStart", "RecordStop",   "RecordCancel",   "AutoCallback",
      "Publish",     "SubscribeBLF", "UnsubscribeBLF", "EnableMsgReceiver",
      "SendMsg",     "GetErrno",     "AdminDial",      "IsOpenedSession"};

  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  Lines calls_;
  std::map<std::string, int> namesAsked_;
  HRESULT failure_ = S_OK;
  std::string description_;
  com::ComPtr<IDispatch> sink_;
  com::ComPtr<IDispatch> everAdvised_;
  std::function<void(FakeComponent&)> onAdvise_;
  int unadvised_ = 0;
};

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
};

// The fake, registered as the running instance of the component's class.
class RunningInstanceTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    fake = FakeComponent::make();
    ASSERT_EQ(RegisterActiveObject(static_cast<IDispatch*>(fake.get()), CLSID_PBX_API,
                                   ACTIVEOBJECT_STRONG, &rotCookie),
              S_OK);
    api.setEventSink(&events);
  }
  void TearDown() override {
    api.setEventSink(nullptr);
    api.Disconnect();
    RevokeActiveObject(rotCookie, nullptr);
    fake->forgetSinks();
    fake.reset();
    ComTest::TearDown();
  }

  com::ComPtr<FakeComponent> fake;
  DWORD rotCookie = 0;
  RecordingEvents events;
  TPBX_API api;
};

TEST_F(RunningInstanceTest, TheFirstCallAttachesToTheRunningInstanceAndAdvisesTheSink) {
  EXPECT_FALSE(api.connected());
  EXPECT_FALSE(fake->advised());
  EXPECT_EQ(api.Dial("1234"), 42);
  EXPECT_TRUE(api.connected());
  EXPECT_TRUE(fake->advised());
  EXPECT_EQ(api.Dial("5678"), 42);
  EXPECT_EQ(fake->calls(), (Lines{"Dial('1234')", "Dial('5678')"}));
  EXPECT_EQ(fake->namesAsked("Dial"), 1);  // the dispatch id is looked up once
}

struct CallCase {
  const char* name;
  std::function<void(TPBX_API&)> call;
  std::string reaches;
};

TEST_F(RunningInstanceTest, EveryMethodReachesTheComponentByNameWithItsArguments) {
  const std::vector<CallCase> cases = {
      {"OpenSession", [](TPBX_API& a) { a.OpenSession("10.0.0.1", "1001", "pw"); },
       "OpenSession('10.0.0.1','1001','pw')"},
      {"CloseSession", [](TPBX_API& a) { a.CloseSession(); }, "CloseSession()"},
      {"Dial, Korean text", [](TPBX_API& a) { a.Dial("내선 2002"); }, "Dial('내선 2002')"},
      {"Answer", [](TPBX_API& a) { a.Answer(3); }, "Answer(3)"},
      {"Hangup", [](TPBX_API& a) { a.Hangup(0); }, "Hangup(0)"},
      {"Hold", [](TPBX_API& a) { a.Hold(-1); }, "Hold(-1)"},
      {"Transfer", [](TPBX_API& a) { a.Transfer(3, "2002"); }, "Transfer(3,'2002')"},
      {"Pickup", [](TPBX_API& a) { EXPECT_EQ(a.Pickup("2003"), 42); }, "Pickup('2003')"},
      {"AutoCallback", [](TPBX_API& a) { a.AutoCallback(""); }, "AutoCallback('')"},
  };
  for (const CallCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = fake->calls().size();
    c.call(api);
    const Lines calls = fake->calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back(), c.reaches);
  }
}

com::Variant I(std::int32_t v) { return com::Variant::integer(v); }
com::Variant S(const std::string& v) { return com::Variant::string(v); }

struct EventCase {
  const char* name;
  DISPID id;
  std::vector<com::Variant> args;
  std::string delivered;  // empty: dropped
};

TEST_F(RunningInstanceTest, EventsOneToEightReachTheHandlersAndNineToElevenAreDropped) {
  api.CloseSession();  // attaches
  const std::vector<EventCase> cases = {
      {"1 session result", 1, {I(0x3004)}, "Session(12292)"},
      {"2 request result", 2, {I(0x2002), S("Dial"), S("*73")}, "Request(8194,Dial,*73)"},
      {"3 dialing",
       3,
       {I(7), S("c"), S("e"), S("1001"), S("2002"), S("ch"), S("t0"), I(0)},
       "Dialing(7,c,e,1001,2002,ch,t0,0)"},
      {"4 ringing",
       4,
       {I(8), S("c"), S("e"), S("2002"), S("1001"), S("ch"), S("ch2"), S("q")},
       "Ringing(8,c,e,2002,1001,ch,ch2,q)"},
      {"5 incoming",
       5,
       {I(8), S("c"), S("e"), S("2002"), S("1001"), S("ch"), S("ch2"), S("t1"), I(1)},
       "Incoming(8,c,e,2002,1001,ch,ch2,t1,1)"},
      {"6 answer",
       6,
       {I(8), S("c"), S("e"), S("2002"), S("1001"), S("ch"), S("ch2"), S("t2")},
       "Answer(8,c,e,2002,1001,ch,ch2,t2)"},
      {"7 disconnect",
       7,
       {I(8), S("c"), S("e"), S("2002"), S("1001"), S("ch"), S("ch2"), S("t3"), I(65), I(1), I(12)},
       "Disconnect(8,c,e,2002,1001,ch,ch2,t3,65,1,12)"},
      {"8 recorded",
       8,
       {I(8), S("c"), S("e"), S("2002"), S("1001"), S("ch"), S("ch2"), S("t3"), I(65),
        S("C:\\rec\\녹취.wav"), I(60)},
       "Recorded(8,c,e,2002,1001,ch,ch2,t3,65,C:\\rec\\녹취.wav,60)"},
      {"9 record failed", 9, {I(8), I(3)}, ""},
      {"10 BLF", 10, {S("2002"), S(""), I(1)}, ""},
      {"11 message", 11, {S("2002"), S("text/plain"), S("hi")}, ""},
  };
  for (const EventCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = events.lines().size();
    EXPECT_EQ(fake->fire(c.id, c.args), S_OK);
    const Lines now = events.lines();
    if (c.delivered.empty()) {
      EXPECT_EQ(now.size(), before);
    } else {
      ASSERT_EQ(now.size(), before + 1);
      EXPECT_EQ(now.back(), c.delivered);
    }
  }
}

TEST_F(RunningInstanceTest, AnEventWithArgumentsOfTheWrongShapeIsRefusedAndNotDelivered) {
  api.CloseSession();
  EXPECT_EQ(fake->fire(1, {}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(fake->fire(1, {I(1), I(2)}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(fake->fire(3, {S("seven"), S("c"), S("e"), S("a"), S("b"), S("ch"), S("t"), I(0)}),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(fake->fire(12, {}), DISP_E_MEMBERNOTFOUND);
  EXPECT_TRUE(events.lines().empty());
  // A value of another kind that converts is taken as the system converts it.
  EXPECT_EQ(fake->fire(1, {S("12293")}), S_OK);
  EXPECT_EQ(events.lines(), (Lines{"Session(12293)"}));
}

TEST_F(RunningInstanceTest, AFailedHresultIsAnErrorOfTheCallAndTheComponentStaysAttached) {
  api.CloseSession();
  fake->failNext(DISP_E_EXCEPTION, "회선 사용중");
  try {
    api.Hangup(1);
    ADD_FAILURE() << "Hangup did not raise";
  } catch (const com::ComError& e) {
    EXPECT_STREQ(e.what(), "회선 사용중");
    EXPECT_EQ(e.hr(), E_FAIL);
  }
  fake->failNext(E_OUTOFMEMORY);
  EXPECT_THROW(api.Dial("1"), com::ComError);
  api.Answer(2);
  EXPECT_EQ(fake->calls(), (Lines{"CloseSession()", "Hangup(1)", "Dial('1')", "Answer(2)"}));
}

TEST_F(RunningInstanceTest, DisconnectUnadvisesReleasesAndStopsCallsAndEvents) {
  const ULONG alone = fake->references();
  api.CloseSession();
  EXPECT_GT(fake->references(), alone);
  api.Disconnect();
  EXPECT_EQ(fake->unadvised(), 1);
  EXPECT_EQ(fake->references(), alone);  // the binding holds nothing of it any more
  // A component that raises an event into the sink it had: nothing reaches the handlers.
  EXPECT_EQ(fake->fire(1, {I(0x3004)}, true), S_OK);
  EXPECT_TRUE(events.lines().empty());
  EXPECT_THROW(api.Dial("1"), com::ComError);
  EXPECT_EQ(fake->calls(), (Lines{"CloseSession()"}));
  api.Disconnect();  // again: nothing more happens
  EXPECT_EQ(fake->unadvised(), 1);
}

TEST_F(RunningInstanceTest, AnEventRaisedOnAnotherThreadReachesTheHandlersThere) {
  api.CloseSession();
  DWORD firedOn = 0;
  std::thread([&] {
    firedOn = GetCurrentThreadId();
    fake->fire(1, {I(0x3005)});
  }).join();
  EXPECT_EQ(events.lines(), (Lines{"Session(12293)"}));
  EXPECT_EQ(events.threads(), (std::vector<DWORD>{firedOn}));
}

// An apartment-threaded or out-of-process component may raise an event while the binding is
// still advising its sink; the event arrives on another thread, and its handler calls the
// component (the login result's "*73"). That call must get through while Advise waits.
TEST_F(RunningInstanceTest, AnEventRaisedDuringAdviseOnAnotherThreadCanCallTheComponent) {
  class AgentActivating : public RecordingEvents {
   public:
    explicit AgentActivating(TPBX_API& api) : api_(api) {}
    void OnSessionResult(std::int32_t result) override {
      RecordingEvents::OnSessionResult(result);
      api_.Dial("*73");
    }

   private:
    TPBX_API& api_;
  } activating(api);
  api.setEventSink(&activating);
  fake->onAdvise([](FakeComponent& component) { component.fire(1, {I(0x3004)}); });
  withinGuard("the first call, advising", [&] { api.OpenSession("10.0.0.1", "1001", "pw"); });
  EXPECT_EQ(activating.lines(), (Lines{"Session(12292)"}));
  EXPECT_EQ(fake->calls(), (Lines{"Dial('*73')", "OpenSession('10.0.0.1','1001','pw')"}));
  api.setEventSink(nullptr);
}

// The simulator's COM server in the kind register-pbxsim registered (PBXSIM_KIND): free- or
// apartment-threaded in process, which the binding creates, or the local server, which runs
// before the binding looks for it. Its settings (zero delays, the account used below) and its
// control port come from the test's environment.
class SimulatorTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    api.setEventSink(&events);
  }
  void TearDown() override {
    api.setEventSink(nullptr);
    api.Disconnect();
    if (inProcess()) controlPortCloses();  // the next test's PBX takes the port
    component.reset();
    ComTest::TearDown();
  }

  // Whether the in-process PBX holding the control port has ended. Its end may come a moment
  // after its last release: an event of its apartment that is still out keeps it until the
  // event is back.
  static bool controlPortCloses() {
    const DWORD start = GetTickCount();
    while (control("logged-in") != "cannot connect") {
      if (GetTickCount() - start > 20000) return false;
      Sleep(10);
    }
    return true;
  }

  // The local server starts here, with the settings the environment names now.
  void startComponent() {
    component = std::make_unique<sim_component::SimComponent>();
    ASSERT_TRUE(component->ready()) << component->failure();
  }
  static bool inProcess() { return sim_component::kind() != "local"; }

  // One line to the simulator's control port and its reply.
  static std::string control(const std::string& line) {
    const char* port = std::getenv("PBXSIM_CONTROL_PORT");
    if (port == nullptr) return "no control port";
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
      const std::string request = line + "\n";
      send(s, request.data(), static_cast<int>(request.size()), 0);
      char c;
      while (recv(s, &c, 1, 0) == 1 && c != '\n') reply += c;
    } else {
      reply = "cannot connect";
    }
    closesocket(s);
    return reply;
  }

  RecordingEvents events;
  TPBX_API api;
  std::unique_ptr<sim_component::SimComponent> component;
};

TEST_F(SimulatorTest, TheRegisteredComponentIsCreatedOrFoundRunningAndFiresOnItsOwnThread) {
  ASSERT_NO_FATAL_FAILURE(startComponent());
  api.OpenSession("127.0.0.1", "1001", "sim1001");
  Lines got = events.waitFor(1);
  ASSERT_EQ(got, (Lines{"Session(12292)"}));
  EXPECT_NE(events.threads().front(), GetCurrentThreadId());

  // The PBX side, from outside: a caller rings the agent.
  const std::string reply = control("call-agent 5551234");
  ASSERT_EQ(reply.rfind("ok ", 0), 0u) << reply;
  const std::string idx = reply.substr(3);
  got = events.waitForLine("Ringing(" + idx);
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got[1].rfind("Incoming(" + idx + ",", 0), 0u) << got[1];
  EXPECT_NE(got[1].find(",5551234,1001,"), std::string::npos) << got[1];
  EXPECT_EQ(got[2].rfind("Ringing(" + idx + ",", 0), 0u) << got[2];

  api.Answer(std::stoi(idx));
  got = events.waitForLine("Answer(" + idx);
  EXPECT_EQ(got.back().rfind("Answer(" + idx + ",", 0), 0u) << got.back();

  // The caller hangs up: the call ends, and then its recording is reported.
  EXPECT_EQ(control("hangup " + idx), "ok");
  got = events.waitForLine("Recorded(" + idx);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got[got.size() - 2].rfind("Disconnect(" + idx + ",", 0), 0u) << got[got.size() - 2];
  EXPECT_EQ(got.back().rfind("Recorded(" + idx + ",", 0), 0u) << got.back();
}

TEST_F(SimulatorTest, AComponentThatCannotBeCreatedFailsTheCallAndTheNextCallTriesAgain) {
  if (!inProcess()) GTEST_SKIP() << "the local server makes its object as it starts";
  const std::string settings = std::getenv("RINGDESK_PBXSIM_SETTINGS");
  _putenv_s("RINGDESK_PBXSIM_SETTINGS", "Z:\\no-such-folder\\pbxsim.conf");
  try {
    api.Dial("1");
    ADD_FAILURE() << "Dial did not raise";
  } catch (const com::ComError& e) {
    // The component's reason comes along when it is made in the caller's apartment; from the
    // host apartment of an apartment-threaded one COM brings back the HRESULT alone.
    if (sim_component::kind() == "free") {
      EXPECT_NE(std::string(e.what()).find("pbxsim.conf"), std::string::npos) << e.what();
    }
  }
  EXPECT_FALSE(api.connected());
  _putenv_s("RINGDESK_PBXSIM_SETTINGS", settings.c_str());
  api.OpenSession("127.0.0.1", "1001", "sim1001");
  EXPECT_TRUE(api.connected());
  EXPECT_EQ(events.waitFor(1), (Lines{"Session(12292)"}));
}

TEST_F(SimulatorTest, TheControlPortListensOnTheLoopbackAddressOnly) {
  ASSERT_NO_FATAL_FAILURE(startComponent());
  api.CloseSession();  // creates the component, and with it the port
  const char* port = std::getenv("PBXSIM_CONTROL_PORT");
  ASSERT_NE(port, nullptr);
  EXPECT_EQ(control("logged-in"), "ok 0");
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<u_short>(std::atoi(port)));
  at.sin_addr.s_addr = htonl(0x7F000002);  // 127.0.0.2: loopback too, but not the bound address
  EXPECT_NE(connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  closesocket(s);
}

// Calls come from the server's request threads, which never join an apartment themselves (the
// process's multithreaded apartment takes them in), several at once.
TEST_F(SimulatorTest, CallsFromManyRequestThreadsAtOnceAllReachTheComponent) {
  ASSERT_NO_FATAL_FAILURE(startComponent());
  api.OpenSession("127.0.0.1", "1001", "sim1001");
  ASSERT_EQ(events.waitFor(1), (Lines{"Session(12292)"}));
  constexpr int THREADS = 4, CALLS = 5;
  std::atomic<int> failures{0};
  withinGuard("the calls of the request threads", [&] {
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
      threads.emplace_back([&, t] {
        for (int c = 0; c < CALLS; ++c) {
          try {
            api.Dial("300" + std::to_string(6 + t));  // rings and answers at once
          } catch (const std::exception& e) {
            ADD_FAILURE() << "Dial on request thread " << t << ": " << e.what();
            ++failures;
          }
        }
      });
    }
    for (std::thread& t : threads) t.join();
  });
  ASSERT_EQ(failures, 0);
  const Lines got = events.waitFor(1 + THREADS * CALLS * 3);  // dialling, ringing, answer each
  for (int t = 0; t < THREADS; ++t) {
    const std::string callee = ",300" + std::to_string(6 + t) + ",";
    int answered = 0;
    for (const std::string& line : got) {
      if (line.rfind("Answer(", 0) == 0 && line.find(callee) != std::string::npos) ++answered;
    }
    EXPECT_EQ(answered, CALLS) << "calls to" << callee;
  }
}

// A component that raises the session result inside OpenSession, before it returns; the
// handler makes the agent active at once with "*73", as the bridge does, while OpenSession is
// still under way on its thread. With an apartment-threaded component the event comes out of
// its apartment while that apartment waits for the event's return; the handler's call must
// still get in.
TEST_F(SimulatorTest, AnEventRaisedInsideAMethodCanCallTheComponentAtOnce) {
  const char* inCall = std::getenv("RD_PBXSIM_IN_CALL_SETTINGS");
  ASSERT_NE(inCall, nullptr) << "RD_PBXSIM_IN_CALL_SETTINGS names no settings file";
  const std::string settings = std::getenv("RINGDESK_PBXSIM_SETTINGS");
  _putenv_s("RINGDESK_PBXSIM_SETTINGS", inCall);
  ASSERT_NO_FATAL_FAILURE(startComponent());

  class AgentActivating : public RecordingEvents {
   public:
    explicit AgentActivating(TPBX_API& api) : api_(api) {}
    void OnSessionResult(std::int32_t result) override {
      RecordingEvents::OnSessionResult(result);
      if (result == Lib::SESSION_LOGGED_IN) api_.Dial("*73");
    }

   private:
    TPBX_API& api_;
  } activating(api);
  api.setEventSink(&activating);
  withinGuard("OpenSession", [&] { api.OpenSession("127.0.0.1", "1001", "sim1001"); });
  // All of it before OpenSession returned: the result, then the feature code's short call,
  // whose events wait until the result's handler has returned.
  const Lines got = activating.lines();
  ASSERT_EQ(got.size(), 3u) << ::testing::PrintToString(got);
  EXPECT_EQ(got[0], "Session(12292)");
  EXPECT_EQ(got[1].rfind("Dialing(", 0), 0u) << got[1];
  EXPECT_NE(got[1].find(",1001,*73,"), std::string::npos) << got[1];
  EXPECT_EQ(got[2].rfind("Disconnect(", 0), 0u) << got[2];
  api.Disconnect();
  _putenv_s("RINGDESK_PBXSIM_SETTINGS", settings.c_str());
}

// Exit: the release stops the events at once. The local server's object outlives it, and the
// next binding attaches to that running instance (its session is still open) rather than
// making a PBX of its own; an in-process component goes with its release, and the next binding
// makes a new one.
TEST_F(SimulatorTest, TheReleaseStopsTheEventsAndTheNextBindingAttachesOrCreatesAsRegistered) {
  ASSERT_NO_FATAL_FAILURE(startComponent());
  api.OpenSession("127.0.0.1", "1001", "sim1001");
  ASSERT_EQ(events.waitFor(1), (Lines{"Session(12292)"}));
  withinGuard("the release", [&] { api.Disconnect(); });
  if (inProcess()) {
    EXPECT_TRUE(controlPortCloses()) << "the component outlived its release";
  } else {
    ASSERT_EQ(control("call-agent 5551234").rfind("ok ", 0), 0u);
    Sleep(200);  // time enough for an event that should not come
    EXPECT_EQ(events.lines(), (Lines{"Session(12292)"}));
  }

  RecordingEvents again;
  TPBX_API next;
  next.setEventSink(&again);
  next.Dial("3006");
  const Lines got = inProcess() ? again.waitFor(1) : again.waitForLine("Answer(");
  ASSERT_FALSE(got.empty());
  if (inProcess()) {
    // a new PBX, where nobody is logged in: the dial is refused
    EXPECT_EQ(got.front().rfind("Request(8196,Dial", 0), 0u) << got.front();
  } else {
    EXPECT_EQ(control("logged-in"), "ok 1");
    EXPECT_EQ(got.front().rfind("Dialing(", 0), 0u) << got.front();
    EXPECT_NE(got.back().find(",3006,"), std::string::npos) << got.back();
  }
  next.setEventSink(nullptr);
  next.Disconnect();
}

// The component reads each BSTR with its own length, across apartments and processes too: a
// character past an embedded null is part of the text, and a null BSTR is the empty string.
TEST_F(SimulatorTest, TheComponentReadsEachBstrWithItsLengthAndANullOneAsEmpty) {
  ASSERT_NO_FATAL_FAILURE(startComponent());
  api.OpenSession("127.0.0.1", "1001", "sim1001");
  ASSERT_EQ(events.waitFor(1), (Lines{"Session(12292)"}));
  // Read up to the null, "20" would ring and be answered; "20\0" "06" is no number: it fails.
  api.Dial(
      std::string("20\0"
                  "06",
                  5));
  const Lines got = events.waitForLine("Disconnect(");
  ASSERT_EQ(got.size(), 3u) << ::testing::PrintToString(got);
  EXPECT_NE(got[1].find(std::string(",20\0"
                                    "06,",
                                    7)),
            std::string::npos)
      << got[1];
  EXPECT_NE(got[2].find(",7)"), std::string::npos) << "the attempt failed: " << got[2];

  // A null BSTR, as a client may send one: the running instance of the local server, or a
  // second PBX in process (without a control port, which the first holds).
  com::ComPtr<IDispatch> raw;
  if (inProcess()) {
    const std::string port = std::getenv("PBXSIM_CONTROL_PORT");
    _putenv_s("PBXSIM_CONTROL_PORT", "");
    ASSERT_EQ(CoCreateInstance(CLSID_PBX_API, nullptr, CLSCTX_SERVER, IID_IDispatch, raw.putVoid()),
              S_OK);
    _putenv_s("PBXSIM_CONTROL_PORT", port.c_str());
  } else {
    com::ComPtr<IUnknown> running;
    ASSERT_EQ(GetActiveObject(CLSID_PBX_API, nullptr, running.put()), S_OK);
    ASSERT_EQ(running->QueryInterface(IID_IDispatch, raw.putVoid()), S_OK);
  }
  wchar_t name[] = L"Dial";
  LPOLESTR names[] = {name};
  DISPID dial = DISPID_UNKNOWN;
  ASSERT_EQ(raw->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dial), S_OK);
  VARIANT arg;
  VariantInit(&arg);
  V_VT(&arg) = VT_BSTR;
  V_BSTR(&arg) = nullptr;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(raw->Invoke(dial, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result,
                        nullptr, nullptr),
            S_OK);
  VariantClear(&result);
  if (!inProcess()) {
    // the running instance's session: an empty number is no number either
    const Lines after = events.waitFor(got.size() + 2);
    ASSERT_EQ(after.size(), got.size() + 2) << ::testing::PrintToString(after);
    EXPECT_NE(after[got.size()].find(",1001,,"), std::string::npos) << after[got.size()];
  }
}

// A sink in another apartment may give the component up inside an event: COM lets its calls
// into the component's apartment while that apartment waits for the event's return, so the
// last reference can go while the event is still out, with more events queued behind it. The
// component lives on until the event is back; nothing of it is used after.
TEST_F(SimulatorTest, ASinkInAnotherApartmentCanReleaseTheComponentInsideAnEvent) {
  if (sim_component::kind() == "free") {
    GTEST_SKIP() << "a free-threaded component fires on its own thread, in the sink's apartment";
  }
  ASSERT_NO_FATAL_FAILURE(startComponent());

  // Once it holds the only references of the component, the first call it gets after the
  // session result unadvises and releases them, from inside that event.
  class ReleasingSink final : public IDispatch {
   public:
    com::ComPtr<IDispatch> api;
    com::ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    std::atomic<bool> armed{false};
    HANDLE session = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE released = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HRESULT unadvised = E_UNEXPECTED;

    ~ReleasingSink() {
      CloseHandle(session);
      CloseHandle(released);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
      if (out == nullptr) return E_POINTER;
      if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__IPBX_APIEvents) {
        *out = static_cast<IDispatch*>(this);
        return S_OK;  // lives on the test's stack: no count
      }
      *out = nullptr;
      return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
      *count = 0;
      return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
      return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*,
                                     EXCEPINFO*, UINT*) override {
      if (id == DISPID_OnSessionResult) {
        SetEvent(session);
      } else if (armed.exchange(false)) {
        unadvised = point->Unadvise(cookie);
        point.reset();
        api.reset();
        SetEvent(released);
      }
      return S_OK;
    }
  } sink;

  com::ComPtr<IDispatch> component;
  if (inProcess()) {
    ASSERT_EQ(
        CoCreateInstance(CLSID_PBX_API, nullptr, CLSCTX_SERVER, IID_IDispatch, component.putVoid()),
        S_OK);
  } else {
    com::ComPtr<IUnknown> running;
    ASSERT_EQ(GetActiveObject(CLSID_PBX_API, nullptr, running.put()), S_OK);
    ASSERT_EQ(running->QueryInterface(IID_IDispatch, component.putVoid()), S_OK);
  }
  {
    auto container = component.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
    ASSERT_TRUE(container);
    ASSERT_EQ(container->FindConnectionPoint(DIID__IPBX_APIEvents, sink.point.put()), S_OK);
  }
  ASSERT_EQ(sink.point->Advise(&sink, &sink.cookie), S_OK);
  withinGuard("OpenSession", [&] {
    std::wstring name(L"OpenSession");
    LPOLESTR names[] = {name.data()};
    DISPID id = DISPID_UNKNOWN;
    if (FAILED(component->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id))) {
      throw std::runtime_error("no OpenSession");
    }
    com::callMethod(*component.get(), id,
                    {com::Variant::string("127.0.0.1"), com::Variant::string("1001"),
                     com::Variant::string("sim1001")});
  });
  ASSERT_EQ(WaitForSingleObject(sink.session, 20000), WAIT_OBJECT_0);

  // The sink now holds the only references; the PBX side rings the agent, from outside.
  sink.api = std::move(component);
  sink.armed = true;
  const std::string reply = control("call-agent 5551234");
  ASSERT_EQ(reply.rfind("ok ", 0), 0u) << reply;
  ASSERT_EQ(WaitForSingleObject(sink.released, 20000), WAIT_OBJECT_0);
  EXPECT_EQ(sink.unadvised, S_OK);
  if (inProcess()) {
    // It ends once the event is back and the events queued behind it have gone nowhere.
    EXPECT_TRUE(controlPortCloses()) << "the component outlived its release";
  }

  // The program goes on: the binding makes or finds a component of its own.
  api.OpenSession("127.0.0.1", "1001", "sim1001");
  EXPECT_EQ(events.waitFor(1), (Lines{"Session(12292)"}));
}

}  // namespace
