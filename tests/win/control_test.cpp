// The control as a host program sees it under Wine: phonelet.dll registered with regsvr32,
// ROREV.CALL created by its program id and driven through IDispatch by name, its sinks, its
// safety answers and its errors, and its events from the 300 ms poll against Ringdesk's core
// with the simulated PBX.
#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ROREV_TLB.h"
#include "com/bstr.h"
#include "com/com_ptr.h"
#include "com/error_info.h"
#include "com/variant.h"
#include "com/wide.h"
#include "fake_sinks.h"
#include "fake_sites.h"
#include "live_ringdesk.h"
#include "phonelet_support.h"
#include "testkit/win/dispatch_client.h"

namespace phonelet_test {
namespace {

using com::ComPtr;
using com::Variant;
using testkit::win::call;
using testkit::win::DispatchAnswer;
using testkit::win::dispIdOf;
using testkit::win::get;
using testkit::win::getBool;
using testkit::win::getLong;
using testkit::win::getString;
using testkit::win::put;

constexpr HRESULT E_UNEXPECTED_HR = static_cast<HRESULT>(0x8000FFFF);

// Color is an OLE_COLOR, which travels as VT_UI4.
unsigned long getColor(IDispatch& control) {
  DispatchAnswer a = get(control, L"Color");
  if (FAILED(a.hr) || a.result.get().vt != VT_UI4) return 0xDEADBEEF;
  return a.result.get().ulVal;
}

class ControlTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    OleInitialize(nullptr);
    registration_ = new MachineRegistration;
  }
  static void TearDownTestSuite() {
    delete registration_;
    registration_ = nullptr;
    OleUninitialize();
  }

  void SetUp() override {
    ASSERT_TRUE(registration_->ok()) << "regsvr32 did not register " << com::toUtf8(phoneletDll());
    control_ = create();
    ASSERT_TRUE(control_);
  }

  static ComPtr<IDispatch> create() {
    CLSID clsid{};
    if (FAILED(CLSIDFromProgID(L"ROREV.CALL", &clsid))) return nullptr;
    ComPtr<IDispatch> object;
    CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IDispatch, object.putVoid());
    return object;
  }

  // Connects `sink` to the control's connection point `iid`; 0 when refused.
  DWORD advise(REFIID iid, IUnknown* sink, HRESULT* answer = nullptr) {
    auto container = control_.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    HRESULT hr = container ? container->FindConnectionPoint(iid, point.put()) : E_NOINTERFACE;
    if (SUCCEEDED(hr)) hr = point->Advise(sink, &cookie);
    if (answer) *answer = hr;
    return SUCCEEDED(hr) ? cookie : 0;
  }
  HRESULT unadvise(REFIID iid, DWORD cookie) {
    auto container = control_.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
    ComPtr<IConnectionPoint> point;
    HRESULT hr = container->FindConnectionPoint(iid, point.put());
    return SUCCEEDED(hr) ? point->Unadvise(cookie) : hr;
  }

  ComPtr<IDispatch> control_;
  static MachineRegistration* registration_;
};
MachineRegistration* ControlTest::registration_ = nullptr;

TEST_F(ControlTest, ServerEntryPointsHandOutOnlyTheCallClassAndCountObjectsAndLocks) {
  using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
  using CanUnloadNow = HRESULT(WINAPI*)();
  HMODULE dll = LoadLibraryW(phoneletDll().c_str());
  ASSERT_NE(dll, nullptr);
  auto getClassObject = reinterpret_cast<GetClassObject>(
      reinterpret_cast<void*>(GetProcAddress(dll, "DllGetClassObject")));
  auto canUnloadNow = reinterpret_cast<CanUnloadNow>(
      reinterpret_cast<void*>(GetProcAddress(dll, "DllCanUnloadNow")));
  ASSERT_TRUE(getClassObject && canUnloadNow);

  ComPtr<IClassFactory> factory;
  EXPECT_EQ(getClassObject(IID_IDispatch, IID_IClassFactory, factory.putVoid()),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_FALSE(factory);
  ASSERT_EQ(getClassObject(CLSID_CALL, IID_IClassFactory, factory.putVoid()), S_OK);

  ComPtr<IUnknown> aggregated;
  EXPECT_EQ(factory->CreateInstance(control_.get(), IID_IUnknown, aggregated.putVoid()),
            CLASS_E_NOAGGREGATION);

  EXPECT_EQ(canUnloadNow(), S_FALSE) << "the fixture's control is alive";
  control_.reset();
  EXPECT_EQ(canUnloadNow(), S_OK);
  ComPtr<IUnknown> object;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, object.putVoid()), S_OK);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  object.reset();
  EXPECT_EQ(canUnloadNow(), S_OK);
  factory->LockServer(TRUE);
  EXPECT_EQ(canUnloadNow(), S_FALSE);
  factory->LockServer(FALSE);
  EXPECT_EQ(canUnloadNow(), S_OK);
  factory.reset();
  FreeLibrary(dll);
}

TEST_F(ControlTest, MembersHaveTheirDispatchIdsAndTheControlStartsWithItsDefaults) {
  struct Member {
    const wchar_t* name;
    DISPID id;
  };
  const Member members[] = {{L"Visible", 201},
                            {L"Color", -501},
                            {L"Active", 210},
                            {L"DoubleBuffered", 217},
                            {L"ParentDoubleBuffered", 221},
                            {L"Enabled", -514},
                            {L"DoAnswer", 246},
                            {L"DoHangup", 247},
                            {L"DoDial", 248},
                            {L"PBXServer", 250},
                            {L"DialNum", 249},
                            {L"DoLogon", 251},
                            {L"DoLogout", 252},
                            {L"IsConnected", 253},
                            {L"Group", 254},
                            {L"AppServer", 255},
                            {L"Status", 256},
                            {L"DoDone", 257},
                            {L"DoObAfter", 258},
                            {L"AutoCallAfter", 259},
                            {L"DoRest", 260},
                            {L"DoEdu", 261},
                            {L"DoMeal", 262},
                            {L"DoMeet", 263},
                            {L"DoEtc", 264},
                            {L"DoTransfer", 265},
                            {L"ErrMsg", 202},
                            {L"Port", 203},
                            {L"DoHold", 204},
                            {L"Noti", 205},
                            {L"DoPickup", 206},
                            {L"DoAct", 208},
                            {L"IsDebug", 207},
                            {L"DoNotAct", 209},
                            {L"IsEvent", 211}};
  for (const Member& m : members)
    EXPECT_EQ(dispIdOf(*control_.get(), m.name), m.id) << com::toUtf8(std::wstring_view(m.name));
  EXPECT_EQ(dispIdOf(*control_.get(), L"Svr"), DISPID_UNKNOWN);

  IDispatch& c = *control_.get();
  EXPECT_EQ(getLong(c, L"Port"), 8080);
  EXPECT_EQ(getColor(c), 0x8000000Ful);  // the button face
  EXPECT_TRUE(getBool(c, L"Visible"));
  EXPECT_TRUE(getBool(c, L"Enabled"));
  EXPECT_TRUE(getBool(c, L"DoubleBuffered"));
  EXPECT_FALSE(getBool(c, L"ParentDoubleBuffered"));
  EXPECT_FALSE(getBool(c, L"Active"));
  EXPECT_FALSE(getBool(c, L"IsConnected"));
  EXPECT_FALSE(getBool(c, L"IsDebug"));
  for (const wchar_t* name :
       {L"PBXServer", L"DialNum", L"Group", L"AppServer", L"Status", L"ErrMsg"})
    EXPECT_EQ(getString(c, name), "") << com::toUtf8(std::wstring_view(name));
}

TEST_F(ControlTest, PropertiesReadBackWhatScriptsWrite) {
  IDispatch& c = *control_.get();
  EXPECT_EQ(put(c, L"PBXServer", Variant::string("pbx.example")).hr, S_OK);
  EXPECT_EQ(getString(c, L"PBXServer"), "pbx.example");
  EXPECT_EQ(put(c, L"DialNum", Variant::string(" 5551234 ")).hr, S_OK);
  EXPECT_EQ(getString(c, L"DialNum"), "5551234");
  EXPECT_EQ(put(c, L"AppServer", Variant::string("상담 서버")).hr, S_OK);
  EXPECT_EQ(getString(c, L"AppServer"), "상담 서버");
  EXPECT_EQ(put(c, L"Port", Variant::string("8043")).hr, S_OK);  // coerced like a script's
  EXPECT_EQ(getLong(c, L"Port"), 8043);
  EXPECT_EQ(put(c, L"Color", Variant::integer(0x0000FF)).hr, S_OK);
  EXPECT_EQ(getColor(c), 0x0000FFul);
  EXPECT_TRUE(FAILED(put(c, L"Color", Variant::integer(0x7F000000)).hr)) << "not a colour";
  EXPECT_EQ(getColor(c), 0x0000FFul);
  EXPECT_EQ(put(c, L"Visible", Variant::boolean(false)).hr, S_OK);
  EXPECT_FALSE(getBool(c, L"Visible"));
  EXPECT_EQ(put(c, L"IsDebug", Variant::integer(1)).hr, S_OK);  // any non-zero is true
  EXPECT_TRUE(getBool(c, L"IsDebug"));

  // written only
  EXPECT_TRUE(FAILED(get(c, L"AutoCallAfter").hr));
  EXPECT_TRUE(FAILED(get(c, L"IsEvent").hr));
  // read only
  EXPECT_TRUE(FAILED(put(c, L"ErrMsg", Variant::string("x")).hr));
  EXPECT_TRUE(FAILED(put(c, L"IsConnected", Variant::boolean(true)).hr));
}

TEST_F(ControlTest, FailingMemberAnswersUnexpectedWithErrorInfoAndLogsTheControlOut) {
  IDispatch& c = *control_.get();
  auto sink = PageEventsSink::make();
  ASSERT_NE(advise(DIID_ICALLEvents, sink.get()), 0u);
  ASSERT_EQ(put(c, L"Port", Variant::integer(closedPort())).hr, S_OK);

  // through the vtable
  auto icall = control_.query<ICALL>(IID_ICALL);
  ASSERT_TRUE(icall);
  EXPECT_EQ(icall->DoAnswer(), E_UNEXPECTED_HR);
  auto supports = control_.query<ISupportErrorInfo>(IID_ISupportErrorInfo);
  ASSERT_TRUE(supports);
  EXPECT_EQ(supports->InterfaceSupportsErrorInfo(IID_ICALL), S_OK);
  const com::ErrorInfoText info = com::takeErrorInfo();
  ASSERT_TRUE(info.present);
  EXPECT_EQ(info.source, "ROREV.CALL");
  const std::string errMsg = getString(c, L"ErrMsg");
  EXPECT_FALSE(errMsg.empty());
  EXPECT_EQ(info.description, errMsg);

  // the logout session result reached the page
  const FiredEvent* result = sink->first(ON_SESSION_RESULT);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->asMethod);
  EXPECT_EQ(argTexts(*result), (std::vector<std::string>{"i:12293", "s:ROREV 로그아웃"}));
  EXPECT_FALSE(getBool(c, L"IsConnected"));

  // through IDispatch, as a script calls it
  DispatchAnswer answer = call(c, L"DoHangup");
  EXPECT_EQ(answer.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(answer.scode, E_UNEXPECTED_HR);
  EXPECT_EQ(answer.source, "ROREV.CALL");
  EXPECT_EQ(answer.description, getString(c, L"ErrMsg"));

  // a failing writer keeps the value
  EXPECT_EQ(put(c, L"Group", Variant::string("301")).hr, DISP_E_EXCEPTION);
  EXPECT_EQ(getString(c, L"Group"), "301");
}

TEST_F(ControlTest, ObjectSafetyAnswersForItsInterfacesAndRefusesOthers) {
  auto safety = control_.query<IObjectSafety>(IID_IObjectSafety);
  ASSERT_TRUE(safety);
  DWORD supported = 99, enabled = 99;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_ICALL, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);
  EXPECT_EQ(enabled, 0u) << "nothing was set yet";

  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), S_OK);
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 3u);
  // the host's mask decides what is taken of its options
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IPersistPropertyBag,
                                              INTERFACESAFE_FOR_UNTRUSTED_DATA, 3),
            S_OK);
  safety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &supported, &enabled);
  EXPECT_EQ(enabled, static_cast<DWORD>(INTERFACESAFE_FOR_UNTRUSTED_DATA));
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 0), S_OK);
  safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled);
  EXPECT_EQ(enabled, 0u);
  // an option the control does not have
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, INTERFACE_USES_DISPEX,
                                              INTERFACE_USES_DISPEX),
            E_FAIL);

  // an interface the control lacks
  supported = enabled = 99;
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_IPersistFile, &supported, &enabled),
            E_NOINTERFACE);
  EXPECT_EQ(supported, 0u);
  EXPECT_EQ(enabled, 0u);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IPersistFile, 3, 3), E_NOINTERFACE);

  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_ICALL, nullptr, &enabled), E_POINTER);
  EXPECT_EQ(safety->GetInterfaceSafetyOptions(IID_ICALL, &supported, nullptr), E_POINTER);
}

// What a container asks before it places the control, by aspect, as the registry answers it:
// MiscStatus\1 for the content, the default "0" for every other aspect.
TEST_F(ControlTest, MiscStatusIsAnsweredByAspectAsTheRegistrySaysIt) {
  auto object = control_.query<IOleObject>(IID_IOleObject);
  ASSERT_TRUE(object);
  const struct {
    DWORD aspect;
    DWORD status;
  } cases[] = {{DVASPECT_CONTENT, 205201},
               {DVASPECT_THUMBNAIL, 0},
               {DVASPECT_ICON, 0},
               {DVASPECT_DOCPRINT, 0}};
  for (const auto& c : cases) {
    DWORD status = 0xDEADBEEF;
    EXPECT_EQ(object->GetMiscStatus(c.aspect, &status), S_OK) << c.aspect;
    EXPECT_EQ(status, c.status) << "aspect " << c.aspect;
    DWORD registered = 0xDEADBEEF;
    ASSERT_EQ(OleRegGetMiscStatus(CLSID_CALL, c.aspect, &registered), S_OK);
    EXPECT_EQ(status, registered) << "aspect " << c.aspect;
  }
  EXPECT_EQ(object->GetMiscStatus(DVASPECT_CONTENT, nullptr), E_POINTER);
}

TEST_F(ControlTest, ClassInfoAndConnectionPoints) {
  auto classInfo = control_.query<IProvideClassInfo2>(IID_IProvideClassInfo2);
  ASSERT_TRUE(classInfo);
  GUID source{};
  EXPECT_EQ(classInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), S_OK);
  EXPECT_TRUE(source == DIID_ICALLEvents);
  ComPtr<ITypeInfo> coclass;
  ASSERT_EQ(classInfo->GetClassInfo(coclass.put()), S_OK);
  TYPEATTR* attributes = nullptr;
  ASSERT_EQ(coclass->GetTypeAttr(&attributes), S_OK);
  EXPECT_TRUE(attributes->guid == CLSID_CALL);
  EXPECT_EQ(attributes->typekind, TKIND_COCLASS);
  coclass->ReleaseTypeAttr(attributes);

  // the page's events: one sink at a time, and only one that is an ICALLEvents sink
  auto first = PageEventsSink::make();
  auto second = PageEventsSink::make();
  auto plain = PageEventsSink::make();
  plain->answersEventsInterface = false;
  HRESULT hr = S_OK;
  EXPECT_EQ(advise(DIID_ICALLEvents, plain.get(), &hr), 0u);
  EXPECT_EQ(hr, CONNECT_E_CANNOTCONNECT);
  const DWORD cookie = advise(DIID_ICALLEvents, first.get());
  ASSERT_NE(cookie, 0u);
  EXPECT_EQ(advise(DIID_ICALLEvents, second.get(), &hr), 0u);
  EXPECT_EQ(hr, CONNECT_E_ADVISELIMIT);
  EXPECT_EQ(unadvise(DIID_ICALLEvents, cookie + 100), CONNECT_E_NOCONNECTION);
  EXPECT_EQ(unadvise(DIID_ICALLEvents, cookie), S_OK);
  EXPECT_EQ(first->references(), 1u) << "Unadvise let go of the sink";
  EXPECT_NE(advise(DIID_ICALLEvents, second.get()), 0u);

  // property changes: any number of sinks
  auto a = PropertySink::make();
  auto b = PropertySink::make();
  ASSERT_NE(advise(IID_IPropertyNotifySink, a.get()), 0u);
  ASSERT_NE(advise(IID_IPropertyNotifySink, b.get()), 0u);
  ASSERT_EQ(put(*control_.get(), L"Color", Variant::integer(0x00FF00)).hr, S_OK);
  EXPECT_EQ(a->changed, (std::vector<DISPID>{DISPID_BACKCOLOR}));
  EXPECT_EQ(b->changed, (std::vector<DISPID>{DISPID_BACKCOLOR}));

  auto container = control_.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
  ComPtr<IConnectionPoint> none;
  EXPECT_EQ(container->FindConnectionPoint(IID_IDispatch, none.put()), CONNECT_E_NOCONNECTION);
  ComPtr<IEnumConnectionPoints> points;
  ASSERT_EQ(container->EnumConnectionPoints(points.put()), S_OK);
  std::vector<IID> iids;
  IConnectionPoint* point = nullptr;
  while (points->Next(1, &point, nullptr) == S_OK) {
    IID iid{};
    point->GetConnectionInterface(&iid);
    iids.push_back(iid);
    point->Release();
  }
  ASSERT_EQ(iids.size(), 2u);
  EXPECT_TRUE(iids[0] == DIID_ICALLEvents);
  EXPECT_TRUE(iids[1] == IID_IPropertyNotifySink);
  point = nullptr;
  points.reset();
  classInfo.reset();
  container.reset();
  control_.reset();  // the sinks are let go with the control
  EXPECT_EQ(second->references(), 1u) << "the control kept a reference to the page's sink";
  EXPECT_EQ(a->references(), 1u);
}

// A host that runs a message loop gets the page events of the 300 ms poll, in queue order,
// from Ringdesk's core over the simulated PBX.
TEST_F(ControlTest, EventsFromThePollAgainstRingdeskWithTheSimulator) {
  LiveRingdesk ringdesk;
  IDispatch& c = *control_.get();
  auto sink = PageEventsSink::make();
  ASSERT_NE(advise(DIID_ICALLEvents, sink.get()), 0u);
  ASSERT_EQ(put(c, L"Port", Variant::integer(ringdesk.port())).hr, S_OK);
  ASSERT_EQ(put(c, L"PBXServer", Variant::string(SIM_SERVER)).hr, S_OK);
  ASSERT_EQ(put(c, L"Group", Variant::string("301")).hr, S_OK);
  ASSERT_EQ(call(c, L"DoLogon", {Variant::string(SIM_USER), Variant::string(SIM_PASSWORD)}).hr,
            S_OK);

  // the login result, then the end of the bridge's own "*73" call
  ASSERT_TRUE(pumpUntil([&] { return sink->count(ON_CALL_DISCONNECT) == 1; }))
      << "events so far: " << sink->events().size();
  EXPECT_EQ(sink->idsExcept(ON_PAINT),
            (std::vector<DISPID>{ON_SESSION_RESULT, ON_CALL_DISCONNECT}));
  EXPECT_EQ(argTexts(*sink->first(ON_SESSION_RESULT)),
            (std::vector<std::string>{"i:12292", "s:ROREV 로그인"}));
  EXPECT_EQ(argTexts(*sink->first(ON_CALL_DISCONNECT))[4], "s:*73");
  EXPECT_TRUE(getBool(c, L"IsConnected"));
  EXPECT_EQ(ringdesk.frm().Group(), "301");

  sink->clear();
  ASSERT_EQ(put(c, L"DialNum", Variant::string("2000")).hr, S_OK);
  ASSERT_EQ(call(c, L"DoDial").hr, S_OK);
  ASSERT_TRUE(pumpUntil([&] { return sink->count(ON_CALL_ANSWER) == 1; }));
  EXPECT_EQ(sink->idsExcept(ON_PAINT),
            (std::vector<DISPID>{ON_CALL_DIALING, ON_CALL_RINGING, ON_CALL_ANSWER}));
  const auto dialing = argTexts(*sink->first(ON_CALL_DIALING));
  ASSERT_EQ(dialing.size(), 8u);
  EXPECT_EQ(dialing[0].substr(0, 2), "i:");  // call_idx first: the order was not reversed
  EXPECT_EQ(dialing[3], "s:1001");           // caller
  EXPECT_EQ(dialing[4], "s:2000");           // callee
  EXPECT_EQ(dialing[7], "i:0");              // Status
  for (const auto& event : sink->events()) EXPECT_TRUE(event.asMethod);
  const auto ringing = argTexts(*sink->first(ON_CALL_RINGING));
  ASSERT_EQ(ringing.size(), 8u);
  EXPECT_EQ(ringing[0], dialing[0]);
  const auto answer = argTexts(*sink->first(ON_CALL_ANSWER));
  ASSERT_EQ(answer.size(), 8u);
  EXPECT_NE(answer[7], "s:");  // answer_time

  sink->clear();
  ASSERT_EQ(call(c, L"DoHangup").hr, S_OK);
  ASSERT_TRUE(pumpUntil([&] { return sink->count(ON_CALL_RECORDED) == 1; }));
  EXPECT_EQ(sink->idsExcept(ON_PAINT),
            (std::vector<DISPID>{ON_REQUEST_RESULT, ON_CALL_DISCONNECT, ON_CALL_RECORDED}));
  EXPECT_EQ(argTexts(*sink->first(ON_CALL_DISCONNECT)).size(), 11u);
  EXPECT_EQ(argTexts(*sink->first(ON_CALL_RECORDED)).size(), 11u);

  EXPECT_EQ(call(c, L"DoLogout").hr, S_OK);
  EXPECT_FALSE(ringdesk.sim().loggedIn());
}

// A null BSTR is COM's empty string, and a BSTR carries its own length, nulls inside included.
// Hosts pass both, through the vtable and through IDispatch; every string member takes them
// whole, and a host passing null to each of them runs to its end.
struct StringMember {
  const wchar_t* name;
  bool method;  // else a property writer
  int arity;
  HRESULT (*vtable)(ICALL&, BSTR, BSTR);
  // What the control kept or sent: the texts to compare with the arguments given.
  std::vector<std::string> (*observed)(IDispatch&, const RecordingRingdesk&);
  bool seenTwice;  // observed shows the one argument twice (sent and read back)
};

std::vector<std::string> lastArgs(const RecordingRingdesk& r, const std::string& operation) {
  const auto calls = r.calls();
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->operation == operation) return it->arguments;
  return {"<" + operation + " never arrived>"};
}

std::vector<std::string> plus(std::vector<std::string> a, const std::string& b) {
  a.push_back(b);
  return a;
}

const StringMember STRING_MEMBERS[] = {
    {L"PBXServer", false, 1, [](ICALL& c, BSTR a, BSTR) { return c.put_PBXServer(a); },
     [](IDispatch& c, const RecordingRingdesk&) {
       return std::vector<std::string>{getString(c, L"PBXServer")};
     },
     false},
    {L"DialNum", false, 1, [](ICALL& c, BSTR a, BSTR) { return c.put_DialNum(a); },
     [](IDispatch& c, const RecordingRingdesk&) {
       return std::vector<std::string>{getString(c, L"DialNum")};
     },
     false},
    {L"AppServer", false, 1, [](ICALL& c, BSTR a, BSTR) { return c.put_AppServer(a); },
     [](IDispatch& c, const RecordingRingdesk&) {
       return std::vector<std::string>{getString(c, L"AppServer")};
     },
     false},
    {L"Group", false, 1, [](ICALL& c, BSTR a, BSTR) { return c.put_Group(a); },
     [](IDispatch& c, const RecordingRingdesk& r) {
       return plus(lastArgs(r, "SetGroup"), getString(c, L"Group"));
     },
     true},
    {L"DoLogon", true, 2, [](ICALL& c, BSTR a, BSTR b) { return c.DoLogon(a, b); },
     [](IDispatch&, const RecordingRingdesk& r) {
       auto args = lastArgs(r, "Login");
       if (args.size() == 3) args.erase(args.begin());  // the server, set by the fixture
       return args;
     },
     false},
    {L"DoTransfer", true, 1, [](ICALL& c, BSTR a, BSTR) { return c.DoTransfer(a); },
     [](IDispatch&, const RecordingRingdesk& r) { return lastArgs(r, "Transfer"); }, false},
    {L"DoPickup", true, 1, [](ICALL& c, BSTR a, BSTR) { return c.DoPickup(a); },
     [](IDispatch&, const RecordingRingdesk& r) { return lastArgs(r, "Pickup"); }, false},
    {L"DoNotAct", true, 1, [](ICALL& c, BSTR a, BSTR) { return c.DoNotAct(a); },
     [](IDispatch& c, const RecordingRingdesk& r) {
       return plus(lastArgs(r, "DoNotAct"), getString(c, L"Status"));
     },
     true},
    {L"Noti", true, 2, [](ICALL& c, BSTR a, BSTR b) { return c.Noti(a, b); },
     [](IDispatch&, const RecordingRingdesk& r) { return lastArgs(r, "Noti"); }, false},
};

// A VT_BSTR holding a null BSTR, as a C++ or VB host passes an empty string.
Variant nullBstr() {
  Variant v;
  VARIANT* raw = v.put();
  V_VT(raw) = VT_BSTR;
  V_BSTR(raw) = nullptr;
  return v;
}

TEST_F(ControlTest, StringMembersTakeNullAndInnerNullsThroughTheVtableAndIDispatch) {
  RecordingRingdesk ringdesk;
  const std::string inner[] = {std::string("12\0 34", 6), std::string("\xEC\xA0\x84\0x", 5)};
  for (const StringMember& m : STRING_MEMBERS) {
    for (const bool viaDispatch : {false, true}) {
      for (const bool useNull : {true, false}) {
        SCOPED_TRACE(com::toUtf8(std::wstring_view(m.name)) +
                     (viaDispatch ? " through IDispatch" : " through the vtable") +
                     (useNull ? ", null" : ", inner null"));
        auto object = create();
        ASSERT_TRUE(object);
        IDispatch& c = *object.get();
        ASSERT_EQ(put(c, L"Port", Variant::integer(ringdesk.port())).hr, S_OK);
        ASSERT_EQ(put(c, L"PBXServer", Variant::string("pbx.test")).hr, S_OK);
        if (!m.method && m.name != std::wstring_view(L"Group")) {
          ASSERT_EQ(put(c, m.name, Variant::string("before")).hr, S_OK);
        }

        const std::string a = useNull ? "" : inner[0];
        const std::string b = useNull ? "" : inner[1];
        HRESULT hr = E_FAIL;
        if (viaDispatch) {
          std::vector<Variant> args = {useNull ? nullBstr() : Variant::string(a)};
          if (m.arity == 2) args.push_back(useNull ? nullBstr() : Variant::string(b));
          hr = m.method ? call(c, m.name, args).hr : put(c, m.name, args[0]).hr;
        } else {
          auto icall = object.query<ICALL>(IID_ICALL);
          ASSERT_TRUE(icall);
          com::Bstr first(a), second(b);
          hr = m.vtable(*icall.get(), useNull ? nullptr : first.get(),
                        useNull ? nullptr : second.get());
        }
        EXPECT_EQ(hr, S_OK);
        std::vector<std::string> expected = {a};
        if (m.arity == 2 || m.seenTwice) expected.push_back(m.arity == 2 ? b : a);
        EXPECT_EQ(m.observed(c, ringdesk), expected);
      }
    }
  }
}

// The user's AllowedSites for the life of the object; what was there before comes back.
class AllowedSites {
 public:
  explicit AllowedSites(const wchar_t* value)
      : previous_(readValue(HKEY_CURRENT_USER, KEY, L"AllowedSites")) {
    RegSetKeyValueW(HKEY_CURRENT_USER, KEY, L"AllowedSites", REG_SZ, value,
                    static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
  }
  ~AllowedSites() {
    if (previous_) {
      RegSetKeyValueW(HKEY_CURRENT_USER, KEY, L"AllowedSites", REG_SZ, previous_->c_str(),
                      static_cast<DWORD>((previous_->size() + 1) * sizeof(wchar_t)));
    } else {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, KEY, L"AllowedSites");
    }
  }

 private:
  static constexpr const wchar_t* KEY = L"Software\\ROREV\\CALL";
  std::optional<std::wstring> previous_;
};

// How the host sites the control, and so how the page is named.
enum class Siting {
  Moniker,        // SetClientSite; the container's moniker is the URL (none when it is empty)
  ClientBrowser,  // SetClientSite with no moniker, but its browser service is at the URL
  Browser,        // IObjectWithSite::SetSite, as a script engine does; its browser is at the URL
  BrowserMute,    // the same, but the browser fails to say where it is
  NoBrowser,      // IObjectWithSite::SetSite with a site that offers no browser service
};

struct SiteCase {
  const char* what;
  Siting siting;
  const wchar_t* pageUrl;
  bool allowed;
};

void PrintTo(const SiteCase& c, std::ostream* out) { *out << c.what; }

// Sites the control as `c` says; false when the control refused the site.
bool siteControl(IDispatch& control, const SiteCase& c) {
  const ComPtr<IDispatch> unknown(&control);
  switch (c.siting) {
    case Siting::Moniker:
    case Siting::ClientBrowser: {
      auto browser = c.siting == Siting::ClientBrowser ? FakeBrowser::make(c.pageUrl) : nullptr;
      auto site = FakeClientSite::make(c.siting == Siting::Moniker ? c.pageUrl : L"",
                                       ComPtr<IWebBrowser2>(browser.get()));
      auto object = unknown.query<IOleObject>(IID_IOleObject);
      return object && object->SetClientSite(site.get()) == S_OK;
    }
    case Siting::Browser:
    case Siting::BrowserMute:
    case Siting::NoBrowser: {
      ComPtr<FakeBrowser> browser;
      if (c.siting == Siting::Browser) browser = FakeBrowser::make(std::wstring(c.pageUrl));
      if (c.siting == Siting::BrowserMute) browser = FakeBrowser::make(std::nullopt);
      auto site = FakeScriptSite::make(ComPtr<IWebBrowser2>(browser.get()));
      auto withSite = unknown.query<IObjectWithSite>(IID_IObjectWithSite);
      return withSite && withSite->SetSite(site.get()) == S_OK;
    }
  }
  return false;
}

class SiteLockTest : public ControlTest, public ::testing::WithParamInterface<SiteCase> {};

TEST_P(SiteLockTest, OnlyAllowedPagesAndLocalHostsMayScriptTheControl) {
  const SiteCase& c = GetParam();
  AllowedSites allowed(L"https://crm.example.com; http://intranet:8080");
  LiveRingdesk ringdesk;
  ASSERT_TRUE(siteControl(*control_.get(), c));
  ASSERT_EQ(put(*control_.get(), L"Port", Variant::integer(ringdesk.port())).hr, S_OK);

  // A script engine asks for safety after it gave the site.
  auto safety = control_.query<IObjectSafety>(IID_IObjectSafety);
  DWORD supported = 0, enabled = 0;
  const HRESULT set = safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3);
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(supported, 3u);

  auto icall = control_.query<ICALL>(IID_ICALL);
  com::Bstr group("301");
  const HRESULT hr = icall->put_Group(group.get());
  const com::ErrorInfoText info = com::takeErrorInfo();
  com::Bstr server("pbx.test");
  icall->put_PBXServer(server.get());
  const HRESULT logon = icall->DoLogon(com::Bstr("1001").get(), com::Bstr("x").get());

  if (c.allowed) {
    EXPECT_EQ(set, S_OK) << c.what;
    EXPECT_EQ(enabled, 3u) << c.what;
    EXPECT_EQ(hr, S_OK) << c.what;
    EXPECT_EQ(ringdesk.requests(), 2) << c.what << ": SetGroup and Login reach Ringdesk";
    EXPECT_EQ(ringdesk.frm().Group(), "301");
  } else {
    EXPECT_EQ(set, E_FAIL) << c.what;
    EXPECT_EQ(enabled, 0u) << c.what;
    EXPECT_EQ(hr, E_ACCESSDENIED) << c.what;
    EXPECT_EQ(logon, E_ACCESSDENIED) << c.what;
    EXPECT_EQ(info.source, "ROREV.CALL");
    EXPECT_NE(info.description.find("site not allowed"), std::string::npos) << info.description;
    EXPECT_EQ(ringdesk.requests(), 0) << c.what << ": nothing may be sent";
    EXPECT_EQ(getString(*control_.get(), L"Group"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, SiteLockTest,
    ::testing::Values(
        SiteCase{"allowed origin", Siting::Moniker, L"https://crm.example.com/agent/index.html",
                 true},
        SiteCase{"allowed origin with its port", Siting::Moniker, L"http://intranet:8080/crm",
                 true},
        SiteCase{"host without a moniker", Siting::Moniker, L"", true},
        SiteCase{"longer host", Siting::Moniker, L"https://crm.example.com.evil/agent.html", false},
        SiteCase{"other scheme", Siting::Moniker, L"http://crm.example.com/agent.html", false},
        SiteCase{"other page", Siting::Moniker, L"https://evil.example/", false},
        SiteCase{"client site without moniker in a browser at another page", Siting::ClientBrowser,
                 L"https://evil.example/", false},
        SiteCase{"client site without moniker in a browser at the allowed origin",
                 Siting::ClientBrowser, L"https://crm.example.com/agent.html", true},
        SiteCase{"script in a browser at the allowed origin", Siting::Browser,
                 L"https://crm.example.com/agent/index.html", true},
        SiteCase{"script in a browser at another page", Siting::Browser, L"https://evil.example/",
                 false},
        SiteCase{"script in a browser with an empty location", Siting::Browser, L"", false},
        SiteCase{"script in a browser that cannot say where it is", Siting::BrowserMute, L"",
                 false},
        SiteCase{"script host whose site has no browser", Siting::NoBrowser, L"", true}),
    [](const ::testing::TestParamInfo<SiteCase>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

// A script engine may ask for safety before it hands over the site; the page is judged at each
// call, so what was granted then is withdrawn once the site names a refused page.
TEST_F(ControlTest, SafetyGrantedBeforeTheSiteIsWithdrawnOnceThePageIsRefused) {
  AllowedSites allowed(L"https://crm.example.com");
  LiveRingdesk ringdesk;
  ASSERT_EQ(put(*control_.get(), L"Port", Variant::integer(ringdesk.port())).hr, S_OK);
  auto safety = control_.query<IObjectSafety>(IID_IObjectSafety);
  ASSERT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), S_OK) << "no site yet";

  ASSERT_TRUE(
      siteControl(*control_.get(), SiteCase{"", Siting::Browser, L"https://evil.example/", false}));
  DWORD supported = 0, enabled = 0;
  ASSERT_EQ(safety->GetInterfaceSafetyOptions(IID_IDispatch, &supported, &enabled), S_OK);
  EXPECT_EQ(enabled, 0u);
  auto icall = control_.query<ICALL>(IID_ICALL);
  EXPECT_EQ(icall->put_Group(com::Bstr("301").get()), E_ACCESSDENIED);
  EXPECT_EQ(ringdesk.requests(), 0);
}

// A page's script keeps the control it was given, also when the control loses its sites: the
// frame is torn down, the client site is taken away, the browser service stops answering, or
// the browser moves on to another page. The page that the control was first sited in is the
// page it is judged by, for the whole life of the object.
struct SiteRoad {
  const char* what;
  // Sites the control and then does to its sites what the road says; the fakes it made stay
  // alive with the control.
  void (*road)(IUnknown& control);
  bool allowed;
};

void PrintTo(const SiteRoad& r, std::ostream* out) { *out << r.what; }

constexpr const wchar_t* ALLOWED_PAGE = L"https://crm.example.com/agent.html";
constexpr const wchar_t* OTHER_PAGE = L"https://evil.example/";

void setClientSite(IUnknown& control, IOleClientSite* site) {
  ComPtr<IUnknown>(&control).query<IOleObject>(IID_IOleObject)->SetClientSite(site);
}
void setSite(IUnknown& control, IUnknown* site) {
  ComPtr<IUnknown>(&control).query<IObjectWithSite>(IID_IObjectWithSite)->SetSite(site);
}
// A script site in a browser at `browserPage`, for a document at `documentPage` (none: no
// document service).
ComPtr<FakeScriptSite> scriptSite(const wchar_t* browserPage, const wchar_t* documentPage) {
  ComPtr<IDispatch> document;
  if (documentPage) document = ComPtr<IDispatch>(FakeDocument::make(documentPage).get());
  return FakeScriptSite::make(ComPtr<IWebBrowser2>(FakeBrowser::make(browserPage).get()),
                              std::move(document));
}
// Whether the control lets a page call Ringdesk now: what the page's next call would meet.
bool callsReachRingdesk(IUnknown& control) {
  return ComPtr<IUnknown>(&control).query<ICALL>(IID_ICALL)->DoAnswer() == S_OK;
}

class SiteRoadTest : public ControlTest, public ::testing::WithParamInterface<SiteRoad> {};

TEST_P(SiteRoadTest, TheVerdictOnThePageHoldsForTheObjectsLife) {
  const SiteRoad& r = GetParam();
  AllowedSites allowed(L"https://crm.example.com");
  RecordingRingdesk ringdesk;
  ASSERT_EQ(put(*control_.get(), L"Port", Variant::integer(ringdesk.port())).hr, S_OK);
  r.road(*control_.get());

  auto safety = control_.query<IObjectSafety>(IID_IObjectSafety);
  const HRESULT set = safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3);
  auto icall = control_.query<ICALL>(IID_ICALL);
  const HRESULT hr = icall->put_Group(com::Bstr("301").get());
  if (r.allowed) {
    EXPECT_EQ(set, S_OK);
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(ringdesk.calls().size(), 1u) << "SetGroup reached Ringdesk";
  } else {
    EXPECT_EQ(set, E_FAIL);
    EXPECT_EQ(hr, E_ACCESSDENIED);
    EXPECT_EQ(ringdesk.calls().size(), 0u) << "nothing may be sent";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Roads, SiteRoadTest,
    ::testing::Values(
        SiteRoad{"embedded in another page, then its client site is taken away",
                 [](IUnknown& c) {
                   setClientSite(c, FakeClientSite::make(OTHER_PAGE).get());
                   setClientSite(c, nullptr);
                 },
                 false},
        SiteRoad{"embedded in another page and refused, then its client site is taken away",
                 [](IUnknown& c) {
                   setClientSite(c, FakeClientSite::make(OTHER_PAGE).get());
                   callsReachRingdesk(c);
                   setClientSite(c, nullptr);
                 },
                 false},
        SiteRoad{"embedded in another page, then sited in the allowed page",
                 [](IUnknown& c) {
                   setClientSite(c, FakeClientSite::make(OTHER_PAGE).get());
                   setClientSite(c, FakeClientSite::make(ALLOWED_PAGE).get());
                 },
                 false},
        SiteRoad{"made by another page's script, then its site is taken away",
                 [](IUnknown& c) {
                   setSite(c, scriptSite(OTHER_PAGE, nullptr).get());
                   setSite(c, nullptr);
                 },
                 false},
        SiteRoad{"made by another page's script, then the browser service stops answering",
                 [](IUnknown& c) {
                   auto site = scriptSite(OTHER_PAGE, OTHER_PAGE);
                   setSite(c, site.get());
                   site->loseServices();
                 },
                 false},
        SiteRoad{"made by another page's script, then the browser goes to the allowed page",
                 [](IUnknown& c) {
                   auto browser = FakeBrowser::make(std::wstring(OTHER_PAGE));
                   setSite(c, FakeScriptSite::make(ComPtr<IWebBrowser2>(browser.get())).get());
                   browser->navigate(ALLOWED_PAGE);
                 },
                 false},
        SiteRoad{"made by the allowed page's script, then the browser goes to another page",
                 [](IUnknown& c) {
                   auto browser = FakeBrowser::make(std::wstring(ALLOWED_PAGE));
                   setSite(c, FakeScriptSite::make(ComPtr<IWebBrowser2>(browser.get())).get());
                   browser->navigate(OTHER_PAGE);
                 },
                 true},
        SiteRoad{"made by a frame of another page inside the allowed page",
                 [](IUnknown& c) { setSite(c, scriptSite(ALLOWED_PAGE, OTHER_PAGE).get()); },
                 false},
        SiteRoad{"made by the allowed page's document",
                 [](IUnknown& c) { setSite(c, scriptSite(OTHER_PAGE, ALLOWED_PAGE).get()); }, true},
        SiteRoad{"made in a document that cannot say its address",
                 [](IUnknown& c) {
                   setSite(c,
                           FakeScriptSite::make(
                               nullptr, ComPtr<IDispatch>(FakeDocument::make(std::nullopt).get()))
                               .get());
                 },
                 false},
        SiteRoad{"sited by a browser service that is not a web browser",
                 [](IUnknown& c) {
                   setSite(c, FakeScriptSite::make(
                                  ComPtr<IWebBrowser2>(FakeBrowser::makeNotAWebBrowser().get()))
                                  .get());
                 },
                 false},
        SiteRoad{"in a local program, never sited in a page",
                 [](IUnknown& c) {
                   setSite(c, FakeScriptSite::make(nullptr).get());
                   setSite(c, nullptr);
                 },
                 true}),
    [](const ::testing::TestParamInfo<SiteRoad>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      return name;
    });

TEST_F(ControlTest, ObjectWithSiteHandsBackTheLastSiteAndLetsItGo) {
  auto withSite = control_.query<IObjectWithSite>(IID_IObjectWithSite);
  ASSERT_TRUE(withSite);
  ComPtr<IUnknown> got;
  EXPECT_EQ(withSite->GetSite(IID_IUnknown, got.putVoid()), E_FAIL) << "no site yet";
  EXPECT_FALSE(got);

  auto site = FakeScriptSite::make(nullptr);
  ASSERT_EQ(withSite->SetSite(site.get()), S_OK);
  ComPtr<IServiceProvider> services;
  EXPECT_EQ(withSite->GetSite(IID_IServiceProvider, services.putVoid()), S_OK);
  EXPECT_EQ(services.get(), static_cast<IServiceProvider*>(site.get()));
  services.reset();
  ComPtr<IOleClientSite> client;
  EXPECT_EQ(withSite->GetSite(IID_IOleClientSite, client.putVoid()), E_NOINTERFACE);
  EXPECT_FALSE(client);

  ASSERT_EQ(withSite->SetSite(nullptr), S_OK);
  EXPECT_EQ(site->references(), 1u) << "SetSite(nullptr) releases the site";
  EXPECT_EQ(withSite->GetSite(IID_IUnknown, got.putVoid()), E_FAIL);

  ASSERT_EQ(withSite->SetSite(site.get()), S_OK);
  withSite.reset();
  control_.reset();
  EXPECT_EQ(site->references(), 1u) << "the control lets its site go when it is released";
}

}  // namespace
}  // namespace phonelet_test
