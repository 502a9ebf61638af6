// The event sink's IDispatch under Wine: what its QueryInterface answers and refuses, a count
// that many threads move and that deletes the sink once, and Invoke reaching the sink with the
// dispatch id and the arguments a connection point fires.
#include <windows.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "com/com_error.h"
#include "com/com_ptr.h"
#include "com/connection_point.h"
#include "com/dispatch_call.h"
#include "com/dispatch_sink.h"
#include "com/variant.h"

namespace com {
namespace {

// {5B0E2C31-8D4A-4F6E-9A17-2C3D4E5F6071}
const IID DIID_SinkTestEvents = {
    0x5b0e2c31, 0x8d4a, 0x4f6e, {0x9a, 0x17, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x71}};
// The same but for its last byte: another dispinterface.
const IID DIID_OtherEvents = {
    0x5b0e2c31, 0x8d4a, 0x4f6e, {0x9a, 0x17, 0x2c, 0x3d, 0x4e, 0x5f, 0x60, 0x72}};

struct Call {
  DISPID id = 0;
  bool plainMethod = false;       // IID_NULL, DISPATCH_METHOD, no named arguments
  std::vector<std::string> args;  // first argument first, as text
};

// A sink that records each call and answers DISP_E_MEMBERNOTFOUND for an id it does not know.
class RecordingSink final : public DispatchSink {
 public:
  static ComPtr<RecordingSink> make(std::atomic<int>& destroyed, bool answersEventsIid = true) {
    return ComPtr<RecordingSink>::adopt(new RecordingSink(destroyed, answersEventsIid));
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                                   VARIANT*, EXCEPINFO*, UINT*) override {
    if (params == nullptr) return E_INVALIDARG;
    Call call;
    call.id = id;
    call.plainMethod = riid == IID_NULL && flags == DISPATCH_METHOD && params->cNamedArgs == 0;
    for (UINT i = params->cArgs; i-- > 0;) {
      call.args.push_back(toString(params->rgvarg[i]).value_or("?"));
    }
    calls.push_back(call);
    return id == KNOWN_EVENT ? S_OK : DISP_E_MEMBERNOTFOUND;
  }

  static constexpr DISPID KNOWN_EVENT = 214;
  std::vector<Call> calls;

 private:
  RecordingSink(std::atomic<int>& destroyed, bool answersEventsIid)
      : DispatchSink(DIID_SinkTestEvents),
        destroyed_(destroyed),
        answersEventsIid_(answersEventsIid) {}
  ~RecordingSink() override { ++destroyed_; }
  bool answersEvents(REFIID riid) const override {
    return answersEventsIid_ && DispatchSink::answersEvents(riid);
  }

  std::atomic<int>& destroyed_;
  const bool answersEventsIid_;
};

// The references held on `object` now, read without changing them.
ULONG referencesOf(IUnknown& object) {
  object.AddRef();
  return object.Release();
}

// A container that passes on no references: the points of the test live on its stack.
class StackContainer final : public IConnectionPointContainer {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID, IConnectionPoint**) override {
    return E_NOTIMPL;
  }
};

void* const UNTOUCHED = reinterpret_cast<void*>(0x5a5a5a5a);  // an out slot not yet written

TEST(DispatchSink, QueryInterfaceAnswersItsThreeInterfacesAsOneIDispatchAndNothingElse) {
  std::atomic<int> destroyed{0};
  {
    auto sink = RecordingSink::make(destroyed);
    auto plain = RecordingSink::make(destroyed, false);  // poses as a plain IDispatch
    IDispatch* const self = sink.get();
    IDispatch* const plainSelf = plain.get();
    struct Case {
      const char* name;
      const IID& iid;
      bool answered;       // by the sink of the events
      bool plainAnswered;  // by the plain one
    };
    const Case cases[] = {
        {"IUnknown", IID_IUnknown, true, true},
        {"IDispatch", IID_IDispatch, true, true},
        {"the events' dispinterface", DIID_SinkTestEvents, true, false},
        {"another dispinterface", DIID_OtherEvents, false, false},
        {"IID_NULL", IID_NULL, false, false},
        {"IConnectionPoint", IID_IConnectionPoint, false, false},
        {"IConnectionPointContainer", IID_IConnectionPointContainer, false, false},
        {"IPropertyNotifySink", IID_IPropertyNotifySink, false, false},
        {"IProvideClassInfo", IID_IProvideClassInfo, false, false},
        {"IMarshal", IID_IMarshal, false, false},
    };
    for (const Case& c : cases) {
      for (bool isPlain : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + (isPlain ? ", plain sink" : ", events sink"));
        IDispatch* const object = isPlain ? plainSelf : self;
        const bool answered = isPlain ? c.plainAnswered : c.answered;
        const ULONG before = referencesOf(*object);
        void* out = UNTOUCHED;
        const HRESULT hr = object->QueryInterface(c.iid, &out);
        if (answered) {
          EXPECT_EQ(hr, S_OK);
          EXPECT_EQ(out, static_cast<void*>(object)) << "one IDispatch for every answer";
          EXPECT_EQ(referencesOf(*object), before + 1) << "the answer holds a reference";
          if (hr == S_OK) static_cast<IUnknown*>(out)->Release();
        } else {
          EXPECT_EQ(hr, E_NOINTERFACE);
          EXPECT_EQ(out, nullptr) << "a refusal clears the slot";
          EXPECT_EQ(referencesOf(*object), before) << "a refusal takes no reference";
        }
      }
    }
    EXPECT_EQ(self->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
    EXPECT_EQ(referencesOf(*self), 1u);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(DispatchSink, HasNoTypeInformationNorNames) {
  std::atomic<int> destroyed{0};
  auto sink = RecordingSink::make(destroyed);
  UINT count = 7;
  EXPECT_EQ(sink->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(sink->GetTypeInfoCount(nullptr), E_POINTER);
  for (UINT index : {0u, 1u}) {
    ITypeInfo* info = reinterpret_cast<ITypeInfo*>(UNTOUCHED);
    EXPECT_EQ(sink->GetTypeInfo(index, LOCALE_USER_DEFAULT, &info), DISP_E_BADINDEX);
    EXPECT_EQ(info, nullptr) << "index " << index;
  }
  EXPECT_EQ(sink->GetTypeInfo(0, LOCALE_USER_DEFAULT, nullptr), DISP_E_BADINDEX);
  wchar_t name[] = L"OnSessionResult";
  LPOLESTR names[] = {name};
  DISPID id = 0;
  EXPECT_EQ(sink->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), E_NOTIMPL);
  EXPECT_TRUE(sink->calls.empty());
}

TEST(DispatchSink, TheLastReleaseDeletesTheSinkOnceThroughItsOwnDestructor) {
  std::atomic<int> destroyed{0};
  RecordingSink* sink = RecordingSink::make(destroyed).detach();  // the maker's reference
  EXPECT_EQ(sink->AddRef(), 2u);
  EXPECT_EQ(sink->AddRef(), 3u);
  EXPECT_EQ(sink->Release(), 2u);
  EXPECT_EQ(sink->Release(), 1u);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(sink->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(DispatchSink, ReferencesTakenAndDroppedOnManyThreadsAtOnceAddUp) {
  // A source fires on its own thread while the host holds and drops the sink on another: a
  // count that loses an update deletes the sink under them or never deletes it.
  std::atomic<int> destroyed{0};
  RecordingSink* sink = RecordingSink::make(destroyed).detach();
  constexpr int THREADS = 8;
  constexpr int ROUNDS = 50000;
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < THREADS; ++t) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < ROUNDS; ++i) {
        sink->AddRef();
        sink->AddRef();
        sink->Release();
        sink->Release();
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(destroyed, 0) << "deleted while references were held";
  if (destroyed != 0) return;
  EXPECT_EQ(referencesOf(*sink), 1u);
  EXPECT_EQ(sink->Release(), 0u);
  EXPECT_EQ(destroyed, 1);
}

TEST(DispatchSink, AConnectionPointTakesItFiresIntoItsInvokeAndGivesItBack) {
  std::atomic<int> destroyed{0};
  StackContainer owner;
  {
    ConnectionPoint point(owner, DIID_SinkTestEvents, 0);
    auto sink = RecordingSink::make(destroyed);
    auto plain = RecordingSink::make(destroyed, false);
    DWORD cookie = 0;
    ASSERT_EQ(point.Advise(sink.get(), &cookie), S_OK);
    DWORD plainCookie = 0;
    EXPECT_EQ(point.Advise(plain.get(), &plainCookie), CONNECT_E_CANNOTCONNECT)
        << "a point that refuses plain sinks asks for the events' interface";
    EXPECT_EQ(referencesOf(*plain.get()), 1u);
    EXPECT_EQ(referencesOf(*sink.get()), 2u) << "the point holds the sink";

    point.fire(RecordingSink::KNOWN_EVENT, {Variant::integer(12292), Variant::string("로그인")});
    point.fire(999, {});  // an id the sink does not know: its answer stays its own
    ASSERT_EQ(sink->calls.size(), 2u);
    EXPECT_EQ(sink->calls[0].id, RecordingSink::KNOWN_EVENT);
    EXPECT_TRUE(sink->calls[0].plainMethod);
    EXPECT_EQ(sink->calls[0].args, (std::vector<std::string>{"12292", "로그인"}));
    EXPECT_EQ(sink->calls[1].id, 999);
    EXPECT_TRUE(sink->calls[1].args.empty());
    EXPECT_TRUE(plain->calls.empty());

    // Invoke's own answer comes back through the dispatch call unchanged.
    IDispatch& events = *sink.get();
    EXPECT_NO_THROW(callMethod(events, RecordingSink::KNOWN_EVENT, {}));
    try {
      callMethod(events, 999, {});
      ADD_FAILURE() << "an unknown id answered success";
    } catch (const ComError& e) {
      EXPECT_EQ(e.hr(), DISP_E_MEMBERNOTFOUND);
    }

    ASSERT_EQ(point.Unadvise(cookie), S_OK);
    EXPECT_EQ(referencesOf(*sink.get()), 1u) << "Unadvise gives the reference back";
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 2);
}

}  // namespace
}  // namespace com
