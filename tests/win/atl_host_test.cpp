// The control in a container written by others: Wine's ATL host window "AtlAxWin", the OLE
// container that ATL programs embed controls with. It creates ROREV.CALL by its program id,
// activates it in place as a child window, sizes it with the host window and scripts it; the
// control paints the form's colour and shows its debug log. Needs a display (tools/with-xvfb).
#include <windows.h>
#include <objsafe.h>
#include <ocidl.h>
#include <olectl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ROREV_TLB.h"
#include "com/com_ptr.h"
#include "com/variant.h"
#include "com/wide.h"
#include "fake_sinks.h"
#include "live_ringdesk.h"
#include "phonelet_support.h"
#include "testkit/win/dispatch_client.h"

namespace phonelet_test {
namespace {

using com::ComPtr;
using com::Variant;
using testkit::win::call;
using testkit::win::getBool;
using testkit::win::put;

using AtlAxWinInitFunction = BOOL(WINAPI*)();
using AtlAxGetControlFunction = HRESULT(WINAPI*)(HWND, IUnknown**);

class AtlHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    desktop_ = useOwnDesktop();
    OleInitialize(nullptr);
    registration_ = new MachineRegistration;
    atl_ = LoadLibraryW(L"atl.dll");
    if (atl_) {
      auto init = reinterpret_cast<AtlAxWinInitFunction>(
          reinterpret_cast<void*>(GetProcAddress(atl_, "AtlAxWinInit")));
      getControl_ = reinterpret_cast<AtlAxGetControlFunction>(
          reinterpret_cast<void*>(GetProcAddress(atl_, "AtlAxGetControl")));
      initialized_ = init && init();
    }
  }
  static void TearDownTestSuite() {
    delete registration_;
    registration_ = nullptr;
    OleUninitialize();
  }

  void SetUp() override {
    ASSERT_TRUE(registration_->ok());
    ASSERT_NE(desktop_, nullptr) << "no desktop of the test's own";
    ASSERT_TRUE(initialized_ && getControl_) << "Wine's atl.dll has no AtlAxWin";
    frame_ = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 700,
                             500, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr) << "no display";
    host_ = CreateWindowExW(0, L"AtlAxWin", L"ROREV.CALL", WS_CHILD | WS_VISIBLE, 10, 10, 400, 250,
                            frame_, nullptr, nullptr, nullptr);
    ASSERT_NE(host_, nullptr);
    ASSERT_EQ(getControl_(host_, control_.put()), S_OK);
    ASSERT_TRUE(control_);
    script_ = control_.query<IDispatch>(IID_IDispatch);
    ASSERT_TRUE(script_);
    auto container = control_.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
    ASSERT_EQ(container->FindConnectionPoint(DIID_ICALLEvents, events_.put()), S_OK);
    ASSERT_EQ(events_->Advise(sink_.get(), &cookie_), S_OK);
  }

  void TearDown() override {
    if (events_) events_->Unadvise(cookie_);
    events_.reset();
    script_.reset();
    control_.reset();
    if (host_) DestroyWindow(host_);
    if (frame_) DestroyWindow(frame_);
  }

  HWND controlWindow() {
    HWND window = nullptr;
    auto inPlace = control_.query<IOleInPlaceObject>(IID_IOleInPlaceObject);
    if (inPlace) inPlace->GetWindow(&window);
    return window;
  }

  static COLORREF pixelAtCentre(HWND window) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    pumpFor(100);
    RECT r;
    GetClientRect(window, &r);
    HDC dc = GetDC(window);
    const COLORREF pixel = GetPixel(dc, r.right / 2, r.bottom / 2);
    ReleaseDC(window, dc);
    return pixel;
  }

  static std::wstring classOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
  }

  static HDESK desktop_;
  static MachineRegistration* registration_;
  static HMODULE atl_;
  static bool initialized_;
  static AtlAxGetControlFunction getControl_;
  HWND frame_ = nullptr;
  HWND host_ = nullptr;
  ComPtr<IUnknown> control_;
  ComPtr<IDispatch> script_;
  ComPtr<IConnectionPoint> events_;
  ComPtr<PageEventsSink> sink_ = PageEventsSink::make();
  DWORD cookie_ = 0;
};
HDESK AtlHostTest::desktop_ = nullptr;
MachineRegistration* AtlHostTest::registration_ = nullptr;
HMODULE AtlHostTest::atl_ = nullptr;
bool AtlHostTest::initialized_ = false;
AtlAxGetControlFunction AtlHostTest::getControl_ = nullptr;

TEST_F(AtlHostTest, ActivatesInPlaceAsAChildWindowThatFillsTheHostAndFollowsItsSize) {
  HWND window = controlWindow();
  ASSERT_NE(window, nullptr) << "not in place";
  EXPECT_EQ(GetParent(window), host_);
  EXPECT_EQ(classOf(window), L"PhoneletCallWindow");
  EXPECT_TRUE(IsWindowVisible(window));
  RECT r;
  GetClientRect(window, &r);
  EXPECT_EQ(r.right, 400);
  EXPECT_EQ(r.bottom, 250);

  MoveWindow(host_, 10, 10, 320, 180, TRUE);
  pumpFor(50);
  GetClientRect(window, &r);
  EXPECT_EQ(r.right, 320);
  EXPECT_EQ(r.bottom, 180);

  // a container without a moniker is a local program: the control declares itself safe
  auto safety = control_.query<IObjectSafety>(IID_IObjectSafety);
  EXPECT_EQ(safety->SetInterfaceSafetyOptions(IID_IDispatch, 3, 3), S_OK);
}

TEST_F(AtlHostTest, PaintsTheButtonFaceFiresOnPaintAndRepaintsInTheColourAScriptSets) {
  HWND window = controlWindow();
  ASSERT_NE(window, nullptr);
  sink_->clear();
  EXPECT_EQ(pixelAtCentre(window), GetSysColor(COLOR_BTNFACE));
  EXPECT_GE(sink_->count(ON_PAINT), 1);
  EXPECT_EQ(sink_->count(ON_CREATE), 0);

  ASSERT_EQ(put(*script_.get(), L"Color", Variant::integer(RGB(200, 30, 40))).hr, S_OK);
  EXPECT_EQ(pixelAtCentre(window), RGB(200, 30, 40));

  // IViewObject draws the same into a device context of the container's choosing
  auto view = control_.query<IViewObject>(IID_IViewObject);
  ASSERT_TRUE(view);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 40, 40);
  HGDIOBJ old = SelectObject(memory, bitmap);
  RECTL bounds{0, 0, 40, 40};
  EXPECT_EQ(view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, memory, &bounds, nullptr,
                       nullptr, 0),
            S_OK);
  EXPECT_EQ(GetPixel(memory, 20, 20), RGB(200, 30, 40));
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
}

TEST_F(AtlHostTest, UiActivationFiresOnActivateAndOnDeactivate) {
  auto object = control_.query<IOleObject>(IID_IOleObject);
  ComPtr<IOleClientSite> site;
  ASSERT_EQ(object->GetClientSite(site.put()), S_OK);
  ASSERT_TRUE(site) << "the container set its site";
  RECT r{0, 0, 400, 250};
  sink_->clear();
  EXPECT_EQ(object->DoVerb(OLEIVERB_UIACTIVATE, nullptr, site.get(), 0, host_, &r), S_OK);
  EXPECT_EQ(sink_->idsExcept(ON_PAINT), (std::vector<DISPID>{ON_ACTIVATE}));
  EXPECT_TRUE(getBool(*script_.get(), L"Active"));

  auto inPlace = control_.query<IOleInPlaceObject>(IID_IOleInPlaceObject);
  EXPECT_EQ(inPlace->UIDeactivate(), S_OK);
  EXPECT_EQ(sink_->idsExcept(ON_PAINT), (std::vector<DISPID>{ON_ACTIVATE, ON_DEACTIVATE}));
  EXPECT_FALSE(getBool(*script_.get(), L"Active"));
}

// The messages a child window gets when its top-level window moves to a monitor of another
// resolution: the page hears of it before and after, with the resolution the control had and
// the one it has now (the window's own, GetDpiForWindow, where the system has it).
TEST_F(AtlHostTest, DpiChangeMessagesOfTheChildWindowFireTheMonitorDpiEvents) {
  HWND window = controlWindow();
  ASSERT_NE(window, nullptr);
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  const auto forWindow = reinterpret_cast<GetDpiForWindowFunction>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  ASSERT_NE(forWindow, nullptr) << "this Wine has GetDpiForWindow";
  const std::string dpi = "i:" + std::to_string(forWindow(window));
  const std::vector<std::string> oldAndNew = {dpi, dpi};

  for (int round = 0; round < 2; ++round) {
    sink_->clear();
    SendMessageW(window, 0x02E2, 0, 0);  // WM_DPICHANGED_BEFOREPARENT
    SendMessageW(window, 0x02E3, 0, 0);  // WM_DPICHANGED_AFTERPARENT
    ASSERT_EQ(sink_->idsExcept(ON_PAINT),
              (std::vector<DISPID>{ON_BEFORE_MONITOR_DPI_CHANGED, ON_AFTER_MONITOR_DPI_CHANGED}))
        << "round " << round;
    for (const FiredEvent& event : sink_->events()) {
      if (event.id == ON_PAINT) continue;
      EXPECT_TRUE(event.asMethod);
      EXPECT_EQ(argTexts(event), oldAndNew) << "event " << event.id;
    }
  }
}

TEST_F(AtlHostTest, IsDebugShowsTheLogViewWithTheLinesOfDeliveredEvents) {
  HWND window = controlWindow();
  ASSERT_NE(window, nullptr);
  HWND memo = FindWindowExW(window, nullptr, L"EDIT", nullptr);
  ASSERT_NE(memo, nullptr);
  EXPECT_FALSE(IsWindowVisible(memo));

  ASSERT_EQ(put(*script_.get(), L"IsDebug", Variant::boolean(true)).hr, S_OK);
  EXPECT_TRUE(IsWindowVisible(memo));
  RECT memoRect, windowRect;
  GetClientRect(memo, &memoRect);
  GetClientRect(window, &windowRect);
  EXPECT_EQ(memoRect.bottom, windowRect.bottom) << "the log fills the control";

  LiveRingdesk ringdesk;
  IDispatch& c = *script_.get();
  put(c, L"Port", Variant::integer(ringdesk.port()));
  put(c, L"PBXServer", Variant::string(SIM_SERVER));
  ASSERT_EQ(call(c, L"DoLogon", {Variant::string(SIM_USER), Variant::string(SIM_PASSWORD)}).hr,
            S_OK);
  ASSERT_TRUE(pumpUntil([&] { return sink_->count(ON_CALL_DISCONNECT) == 1; }));
  wchar_t text[4096] = {};
  GetWindowTextW(memo, text, 4096);
  const std::string log = com::toUtf8(std::wstring_view(text));
  EXPECT_NE(log.find("OnSessionResult : value:12292"), std::string::npos) << log;
  EXPECT_NE(log.find("[OnCallDisconnect]"), std::string::npos) << log;
  EXPECT_EQ(log.front(), '[') << "each event's lines follow its date line";

  ASSERT_EQ(put(c, L"IsDebug", Variant::boolean(false)).hr, S_OK);
  EXPECT_FALSE(IsWindowVisible(memo));
  GetWindowTextW(memo, text, 4096);
  EXPECT_STREQ(text, L"") << "hiding the log clears it";
  call(c, L"DoLogout");
}

// Closes the first message box captioned "CALL" that this process shows on `desktop`, and keeps
// its text.
class ErrorBoxCloser {
 public:
  explicit ErrorBoxCloser(HDESK desktop)
      : thread_([this, desktop] {
          SetThreadDesktop(desktop);  // FindWindow looks on the thread's own desktop
          for (int i = 0; i < 400 && !stop_; ++i) {
            if (HWND box = FindWindowW(L"#32770", L"CALL")) {
              wchar_t text[512] = {};
              GetDlgItemTextW(box, 0xFFFF, text, 512);
              text_ = com::toUtf8(std::wstring_view(text));
              PostMessageW(box, WM_COMMAND, IDOK, 0);
              shown_ = true;
              return;
            }
            Sleep(50);
          }
        }) {}
  ~ErrorBoxCloser() {
    stop_ = true;
    thread_.join();
  }
  bool shown() const { return shown_; }
  std::string text() const { return text_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<bool> shown_{false};
  std::string text_;
  std::thread thread_;
};

// A page handler that fails stops the pass at its item: the items after it in the list are
// lost, the failure is shown in a message box, and the poll goes on.
TEST_F(AtlHostTest, FailedPageEventStopsThePassShowsTheErrorAndThePollGoesOn) {
  LiveRingdesk ringdesk;
  IDispatch& c = *script_.get();
  put(c, L"Port", Variant::integer(ringdesk.port()));
  put(c, L"PBXServer", Variant::string(SIM_SERVER));
  ASSERT_EQ(call(c, L"DoLogon", {Variant::string(SIM_USER), Variant::string(SIM_PASSWORD)}).hr,
            S_OK);
  ASSERT_TRUE(pumpUntil([&] { return sink_->count(ON_CALL_DISCONNECT) == 1; }));

  sink_->clear();
  sink_->failOn(ON_CALL_RINGING);
  put(c, L"DialNum", Variant::string("2000"));
  ErrorBoxCloser closer(desktop_);
  ASSERT_EQ(call(c, L"DoDial").hr, S_OK);
  ringdesk.sim().waitIdle();  // dialing, ringing and answer are queued: one pass takes them
  ASSERT_TRUE(pumpUntil([&] { return closer.shown(); })) << "no error box";
  EXPECT_FALSE(closer.text().empty());
  EXPECT_EQ(sink_->idsExcept(ON_PAINT), (std::vector<DISPID>{ON_CALL_DIALING, ON_CALL_RINGING}))
      << "the answer after the failed item is not delivered";

  sink_->failOn(0);
  ASSERT_EQ(call(c, L"DoHangup").hr, S_OK);
  EXPECT_TRUE(pumpUntil([&] { return sink_->count(ON_CALL_RECORDED) == 1; }))
      << "the poll stopped after the failure";
  EXPECT_EQ(sink_->count(ON_CALL_ANSWER), 0);
  call(c, L"DoLogout");
}

TEST_F(AtlHostTest, DestroyingTheHostWindowReleasesTheControlWhichFiresOnDestroy) {
  HWND window = controlWindow();
  ASSERT_NE(window, nullptr);
  sink_->clear();
  DestroyWindow(host_);
  host_ = nullptr;
  EXPECT_FALSE(IsWindow(window)) << "closing the control leaves its window";
  EXPECT_EQ(sink_->count(ON_DESTROY), 0) << "the test still holds the control";
  events_.reset();  // the point keeps the control alive too
  script_.reset();
  control_.reset();
  EXPECT_EQ(sink_->idsExcept(ON_PAINT), (std::vector<DISPID>{ON_DESTROY}));
  EXPECT_EQ(sink_->references(), 1u) << "the control let go of the page's sink";
}

}  // namespace
}  // namespace phonelet_test
