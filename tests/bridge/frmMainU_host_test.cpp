// The main window's handlers against a fake view: Start and Stop with their buttons and errors,
// the activations that press Start, the tray's double-click and the activations that minimise,
// Exit, Save log, Copy and the popup's enabling, and the server that serves the PBX service
// while they run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "page_requests.h"
#include "raw_client.h"
#include "bridge/main_view.h"
#include "bridge/session_road.h"
#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "recording_pbx_api.h"
#include "remoting/ansi.h"
#include "remoting/message_codec.h"
#include "remoting/bin_message.h"
#include "remoting/http_client.h"
#include "remoting/http_server.h"
#include "remoting/registry.h"
#include "remoting/message_dispatcher.h"

namespace bridge {
namespace {

using testing::RecordingPbxApi;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

const std::string SEP(SEPARATOR_LINE);

class FakeView : public MainView {
 public:
  std::string port = "0";  // a free port: these tests never take Ringdesk's own
  std::string statusText;
  bool startEnabled = true;
  bool stopEnabled = false;
  bool top = false;
  std::optional<bool> stayOnTop;
  Lines errors;
  std::function<void()> insideErrorBox;  // what the window does while the box is open
  bool applicationActive = false;        // when the window is shown
  std::function<void()> insideShow;      // what Windows does while the window is shown
  std::string selection;
  std::optional<bool> copyEnabled;
  std::vector<std::string> clipboard;
  std::optional<std::string> saveAnswer;  // the name the user picks; nothing = cancel
  std::optional<SaveDialogOptions> dialogShown;
  std::atomic<int> logNotices{0};
  bool logViewCleared = false;
  bool loopEnded = false;
  Lines windowCalls;

  std::string portText() override { return port; }
  void setStatusText(const std::string& text) override { statusText = text; }
  void setStartEnabled(bool enabled) override { startEnabled = enabled; }
  void setStopEnabled(bool enabled) override { stopEnabled = enabled; }
  bool topChecked() override { return top; }
  void setStayOnTop(bool onTop) override { stayOnTop = onTop; }
  void showError(const std::string& message) override {
    errors.push_back(message);
    if (insideErrorBox) insideErrorBox();
  }
  void logAppended() override { ++logNotices; }
  void clearLogView() override { logViewCleared = true; }
  void selectAllLog() override { windowCalls.push_back("selectAll"); }
  std::string selectedLogText() override { return selection; }
  void setCopyEnabled(bool enabled) override { copyEnabled = enabled; }
  void copyToClipboard(const std::string& text) override { clipboard.push_back(text); }
  std::optional<std::string> askSaveFileName(const SaveDialogOptions& options) override {
    dialogShown = options;
    return saveAnswer;
  }
  bool showMainWindow() override {
    windowCalls.push_back("show");
    if (insideShow) insideShow();
    return !applicationActive;
  }
  void minimizeMainWindow() override { windowCalls.push_back("minimize"); }
  void hideMainWindow() override { windowCalls.push_back("hide"); }
  void minimizeApplication() override { windowCalls.push_back("minimizeApplication"); }
  void endMessageLoop() override { loopEnded = true; }
};

class FrmMainHostTest : public ::testing::Test {
 protected:
  FrmMainHostTest() {
    remoting::setAnsiCodePage(949);
    Lib::registerLibServer(registry, [this] { return std::make_unique<TPBX>(frm); });
    frm.attachHost(view, registry, [this] { release(); });
  }

  void release() {
    listeningAtRelease = frm.Server().listening();
    released = true;
    if (releaseError) throw std::runtime_error("release failed");
  }

  int port() { return frm.Server().boundPort(); }

  // One PBX call through HTTP to the form's server.
  Lib::Integer sum(Lib::Integer a, Lib::Integer b) {
    remoting::HttpClientChannel channel("http://127.0.0.1:" + std::to_string(port()) + "/bin");
    remoting::BinMessage message;
    Lib::TPBX_Proxy proxy(message, channel);
    return proxy.Sum(a, b);
  }

  RecordingPbxApi api;
  remoting::Registry registry;
  FakeView view;
  TfrmMain frm{api};
  std::atomic<bool> released{false};
  bool listeningAtRelease = true;
  bool releaseError = false;
};

TEST_F(FrmMainHostTest, FormCreateStartsTheServerWithoutLogging) {
  frm.FormCreate();
  EXPECT_TRUE(view.errors.empty());
  EXPECT_TRUE(frm.Server().listening());
  EXPECT_FALSE(view.startEnabled);
  EXPECT_TRUE(view.stopEnabled);
  EXPECT_TRUE(frm.Log().lines().empty());  // "LOG" is not ticked at creation
  EXPECT_EQ(sum(2, 3), 5);                 // the "PBX" factory of the registry answers at "/bin"
}

// The params of the items an Events poll on the binary road hands over.
Lines polledParams(int port) {
  remoting::HttpClientChannel channel("http://127.0.0.1:" + std::to_string(port) + "/bin");
  remoting::BinMessage message;
  Lib::TPBX_Proxy proxy(message, channel);
  Lines params;
  const auto items = proxy.Events();
  for (const auto& item : *items) params.push_back(item->param());
  return params;
}

// Another site's <img>, <iframe>, <script> or style pointed at the stream or the library, in the
// engine that hosts the control (no Origin, no Sec-Fetch-*) or in Chromium: neither the control's
// poll nor a listed page's stream loses an item to it.
TEST_F(FrmMainHostTest, AnotherSitesElementsTakeNeitherTheItemsNorTheListedPagesStream) {
  const std::string listed = "https://crm.example.com";
  frm.serveBrowsers("export class Phonelet {}\n", [&] { return listed; });
  frm.FormCreate();
  const auto strike = [&] {
    for (const char* target : {"/events", "/phonelet.js"}) {
      for (const rdtest::PageRequest& request : rdtest::pageElementRequests(target)) {
        const rdtest::RawReply reply = rdtest::roundTrip(port(), request.bytes);
        EXPECT_EQ(reply.status, 403) << request.what << " for " << target;
        EXPECT_EQ(reply.body.find("Phonelet"), std::string::npos) << request.what;
      }
    }
  };

  frm.APIRequestResult(0, "Dial", "a");
  strike();
  EXPECT_EQ(polledParams(port()), Lines{"a"});

  rdtest::RawConnection page(port());
  page.send("GET /events HTTP/1.1\r\nHost: 127.0.0.1:8043\r\nOrigin: " + listed + "\r\n\r\n");
  frm.APIRequestResult(0, "Dial", "b");
  ASSERT_TRUE(page.readUntil("\"param\":\"b\""));  // the page's stream is the one in use
  strike();
  frm.APIRequestResult(0, "Dial", "c");
  EXPECT_TRUE(page.readUntil("\"param\":\"c\""));  // and still is
  frm.btnStopClick();
  const rdtest::RawReply stream = page.readUntilClosed();
  EXPECT_EQ(stream.status, 200);
  EXPECT_EQ(stream.body.find("event: replaced"), std::string::npos) << stream.body;
  EXPECT_EQ(frm.itemCount(), 0);
}

TEST_F(FrmMainHostTest, StartAndStopLogWhileLogIsTicked) {
  frm.setIsLog(true);
  frm.btnStartClick();
  frm.btnStopClick();
  EXPECT_EQ(frm.Log().lines(), (Lines{SEP, "Server Start", SEP, "Server Stop"}));
  EXPECT_GE(view.logNotices.load(), 2);
  EXPECT_FALSE(frm.Server().listening());
  EXPECT_TRUE(view.startEnabled);
  EXPECT_FALSE(view.stopEnabled);
}

TEST_F(FrmMainHostTest, StartTakesThePortNowInTheEdit) {
  frm.btnStartClick();
  const int first = port();
  frm.btnStopClick();
  // A port that was free a moment ago: the one just released.
  view.port = std::to_string(first);
  frm.btnStartClick();
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(port(), first);
}

struct BadPortCase {
  const char* name;
  std::string text;
};

TEST_F(FrmMainHostTest, APortTextThatIsNotAnIntegerShowsTheErrorAndLeavesTheServerStopped) {
  const std::vector<BadPortCase> cases = {
      {"empty edit", ""},
      {"letters", "abc"},
      {"digits then letters", "80a"},
      {"blank inside", "80 43"},
      {"leading blank", " 8043"},
      {"sign only", "-"},
      {"beyond Integer", "99999999999"},
  };
  for (const BadPortCase& c : cases) {
    SCOPED_TRACE(c.name);
    view.port = "0";
    frm.btnStartClick();  // listening: "시작" disabled, "중지" enabled
    ASSERT_TRUE(frm.Server().listening());
    view.errors.clear();
    view.port = c.text;
    frm.runHandler(&TfrmMain::btnStartClick);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(view.errors[0], "'" + c.text + "' is not a valid integer value");
    EXPECT_FALSE(frm.Server().listening());  // stopped before the conversion
    EXPECT_FALSE(view.startEnabled);         // buttons keep their previous states
    EXPECT_TRUE(view.stopEnabled);
  }
}

TEST_F(FrmMainHostTest, APortTakenByAnotherProgramShowsTheBindErrorAndStartWorksOnceItIsFree) {
  auto otherDispatcher = std::make_unique<remoting::MessageDispatcher>(registry);
  auto other = std::make_unique<remoting::HttpServer>("Bin", *otherDispatcher);
  other->setPort(0);
  other->start();
  view.port = std::to_string(other->boundPort());

  frm.FormCreate();  // the error box comes up at creation and the form runs on
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_FALSE(view.errors[0].empty());
  EXPECT_FALSE(frm.Server().listening());
  EXPECT_TRUE(view.startEnabled);
  EXPECT_FALSE(view.stopEnabled);

  other.reset();
  frm.runHandler(&TfrmMain::btnStartClick);
  EXPECT_EQ(view.errors.size(), 1u);
  EXPECT_TRUE(frm.Server().listening());
  EXPECT_FALSE(view.startEnabled);
  EXPECT_EQ(sum(40, 2), 42);
}

// The finder names what holds the port: the box says who, by name and PID, and what to do; a
// Ringdesk of another session is the terminal server's case. Without a holder found (none
// listens, or the start failed for another reason) the server's own error stays.
TEST_F(FrmMainHostTest, APortInUseNamesItsHolderAndWhatToDo) {
  struct Case {
    std::optional<PortHolder> holder;
    std::vector<std::string> says;
  };
  const std::vector<Case> cases = {
      {PortHolder{4242, "sqlservr.exe", false},
       {"을(를) 다른 프로그램이 사용하고 있습니다: sqlservr.exe (PID 4242).",
        "그 프로그램을 종료한 뒤 \"시작\"을 누르거나"}},
      {PortHolder{17, "", false}, {": 알 수 없는 프로그램 (PID 17)."}},
      {PortHolder{0, "", false},
       {"을(를) 다른 프로그램이 사용하고 있습니다.\n", "그 프로그램을 종료한 뒤"}},
      {PortHolder{99, "Ringdesk.EXE", true},
       {": Ringdesk.EXE (PID 99), 다른 사용자의 세션.",
        "한 PC에서는 한 사람의 세션에서만 Ringdesk를 사용할 수 있습니다"}},
      {std::nullopt, {}},
  };
  for (const Case& c : cases) {
    auto otherDispatcher = std::make_unique<remoting::MessageDispatcher>(registry);
    remoting::HttpServer other("Bin", *otherDispatcher);
    other.setPort(0);
    other.start();
    const int taken = other.boundPort();
    view.port = std::to_string(taken);
    view.errors.clear();
    std::vector<int> asked;
    frm.findPortHoldersWith([&](int p) {
      asked.push_back(p);
      return c.holder;
    });
    frm.runHandler(&TfrmMain::btnStartClick);
    ASSERT_EQ(view.errors.size(), 1u);
    EXPECT_EQ(asked, std::vector<int>{taken});
    const std::string& text = view.errors[0];
    if (!c.holder) {
      EXPECT_EQ(text.find("포트"), std::string::npos) << text;
      EXPECT_FALSE(text.empty());
      continue;
    }
    EXPECT_EQ(text.rfind("포트 " + std::to_string(taken) + "을(를) ", 0), 0u) << text;
    for (const std::string& part : c.says) EXPECT_NE(text.find(part), std::string::npos) << text;
    EXPECT_EQ(text.back(), ')');  // the system's own text last, in parentheses
    EXPECT_FALSE(frm.Server().listening());
  }
}

TEST_F(FrmMainHostTest, APortAbove65535IsAnErrorOfTheServer) {
  view.port = "65536";
  frm.runHandler(&TfrmMain::btnStartClick);
  EXPECT_EQ(view.errors.size(), 1u);
  EXPECT_FALSE(frm.Server().listening());
  EXPECT_TRUE(view.startEnabled);
}

TEST_F(FrmMainHostTest, ActivationRestartsTheServerEvenAfterStop) {
  frm.setIsLog(true);
  frm.btnStartClick();
  frm.btnStopClick();
  frm.runHandler(&TfrmMain::FormActivate);
  EXPECT_TRUE(frm.Server().listening());
  EXPECT_EQ(frm.Log().lines(),
            (Lines{SEP, "Server Start", SEP, "Server Stop", SEP, "Server Start"}));
}

// A free port, as far as anyone can know: one the system has just handed out and taken back.
int freePort() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

// Pages poll Events the control's way, one request per connection, while the agent clicks
// Ringdesk's window again and again: each activation presses Start, and not one call may fail
// (for the control a failed poll is an error message and a logout).
TEST_F(FrmMainHostTest, ActivationsWhilePagesPollFailNoCall) {
  view.port = std::to_string(freePort());  // a number in the edit, as Ringdesk's 8043
  frm.FormCreate();
  frm.setIsLog(true);
  const int listened = port();
  const std::string url = "http://127.0.0.1:" + std::to_string(listened) + "/bin";
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::mutex mutex;
  Lines failures;
  std::vector<std::thread> pages;
  for (int i = 0; i < 4; ++i) {
    pages.emplace_back([&] {
      remoting::HttpClientChannel channel(url);
      remoting::BinMessage message;
      Lib::TPBX_Proxy proxy(message, channel);
      while (!stop) {
        try {
          proxy.Events();
          ++answered;
        } catch (const std::exception& e) {
          std::lock_guard lock(mutex);
          failures.push_back(e.what());
        }
      }
    });
  }
  while (answered < 20) std::this_thread::yield();
  const int ACTIVATIONS = 200;
  for (int i = 0; i < ACTIVATIONS; ++i) {
    frm.runHandler(&TfrmMain::FormActivate);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  stop = true;
  for (std::thread& t : pages) t.join();
  EXPECT_EQ(failures.size(), 0u) << "of " << answered << " calls; the first: " << failures[0];
  EXPECT_TRUE(view.errors.empty());
  EXPECT_EQ(port(), listened);
  // Start is still seen as pressed each time.
  const Lines lines = frm.Log().lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Server Start"), ACTIVATIONS);
  EXPECT_FALSE(view.startEnabled);
  EXPECT_TRUE(view.stopEnabled);
}

// A connection accepted before an activation whose request comes after it is served: an
// activation drops nothing the server has accepted.
TEST_F(FrmMainHostTest, ARequestHalfSentAcrossAnActivationIsAnswered) {
  frm.FormCreate();
  rdtest::RawConnection page(port());
  const std::string request = rdtest::httpRequest("POST", "/bin", "not a message");
  ASSERT_TRUE(page.send(request.substr(0, 20)));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // accepted and being read
  frm.runHandler(&TfrmMain::FormActivate);
  page.send(request.substr(20));
  const rdtest::RawReply reply = page.readUntilClosed();
  EXPECT_NE(reply.status, 0) << "the connection was dropped";
}

// A port changed in the edit really moves the server at the next activation; the old one is
// let go.
TEST_F(FrmMainHostTest, APortChangedInTheEditMovesTheServerAtTheNextActivation) {
  frm.FormCreate();
  const int first = port();
  const int second = freePort();
  ASSERT_NE(first, second);
  view.port = std::to_string(second);
  frm.runHandler(&TfrmMain::FormActivate);
  ASSERT_TRUE(view.errors.empty()) << view.errors[0];
  EXPECT_EQ(port(), second);
  EXPECT_FALSE(rdtest::accepts(first)) << "the old port still listens";
  EXPECT_EQ(sum(1, 2), 3);
}

// AllowedSites is read again at each press of Start; connections accepted after it are judged
// by what it says now.
TEST_F(FrmMainHostTest, TheSitesReadAtAnActivationDecideTheLaterConnections) {
  std::atomic<int> reads{0};
  std::string sites = "https://old.example";
  frm.serveBrowsers("export {};\n", [&] {
    ++reads;
    return sites;
  });
  frm.FormCreate();
  const auto preflightStatus = [&](const std::string& origin) {
    return rdtest::roundTrip(port(),
                             "OPTIONS /json HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                             "Access-Control-Request-Method: POST\r\n"
                             "Origin: " +
                                 origin + "\r\n\r\n")
        .status;
  };
  EXPECT_EQ(preflightStatus("https://old.example"), 204);
  EXPECT_EQ(preflightStatus("https://new.example"), 403);

  sites = "https://new.example";
  const int before = reads;
  frm.runHandler(&TfrmMain::FormActivate);
  EXPECT_EQ(reads, before + 1);
  EXPECT_EQ(preflightStatus("https://new.example"), 204);
  EXPECT_EQ(preflightStatus("https://old.example"), 403);
}

TEST_F(FrmMainHostTest, TheActivationAnErrorBoxHandsBackDoesNotOpenTheBoxAgain) {
  view.port = "";
  // Closing the box activates the window again, which comes back here as an activation.
  int activations = 0;
  view.insideErrorBox = [&] {
    if (++activations < 5) frm.runHandler(&TfrmMain::FormActivate);
  };
  frm.runHandler(&TfrmMain::FormActivate);
  EXPECT_EQ(view.errors.size(), 1u);
  view.insideErrorBox = nullptr;
  frm.runHandler(&TfrmMain::FormActivate);  // the user's next activation tries again
  EXPECT_EQ(view.errors.size(), 2u);
}

// The tray's double-click shows the window, and the application's activation that it causes
// does not minimise it again; every other activation does. The steps after the double-click are
// the window's messages: "activate" the application's activation, "minimize" its minimising.
TEST_F(FrmMainHostTest, OnlyTheActivationOfTheTrayDoubleClickLeavesTheWindowShown) {
  struct Case {
    const char* name;
    bool applicationActive;    // when the double-click comes
    bool activatedInsideShow;  // the activation comes while the window is being shown
    Lines stepsAfter;
    Lines windowCalls;
  };
  const Case cases[] = {
      {"activated inside the show, then again", false, true, {"activate"}, {"show", "minimize"}},
      {"activated after the show, then again",
       false,
       false,
       {"activate", "activate"},
       {"show", "minimize"}},
      {"already active: no activation is due", true, false, {"activate"}, {"show", "minimize"}},
      {"minimised before its activation came",
       false,
       false,
       {"minimize", "activate"},
       {"show", "hide", "minimize"}},
      {"a second double-click",
       false,
       false,
       {"activate", "activate", "double-click", "activate"},
       {"show", "minimize", "show"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.windowCalls.clear();
    view.applicationActive = c.applicationActive;
    view.insideShow = nullptr;
    if (c.activatedInsideShow) {
      view.insideShow = [this] { frm.runHandler(&TfrmMain::ApplicationEventsActivate); };
    }
    frm.runHandler(&TfrmMain::TrayIconDblClick);
    view.insideShow = nullptr;
    for (const std::string& step : c.stepsAfter) {
      if (step == "activate") frm.runHandler(&TfrmMain::ApplicationEventsActivate);
      if (step == "minimize") frm.runHandler(&TfrmMain::ApplicationEventsMinimize);
      if (step == "double-click") frm.runHandler(&TfrmMain::TrayIconDblClick);
    }
    EXPECT_EQ(view.windowCalls, c.windowCalls);
    frm.runHandler(&TfrmMain::ApplicationEventsMinimize);  // hidden again for the next case
  }
}

TEST_F(FrmMainHostTest, ExitStopsTheServerBeforeReleasingTheComponentAndEndsTheLoop) {
  frm.FormCreate();
  frm.runHandler(&TfrmMain::mExitClick);
  EXPECT_TRUE(released);
  EXPECT_FALSE(listeningAtRelease);
  EXPECT_TRUE(view.loopEnded);
  EXPECT_TRUE(view.errors.empty());
  frm.runHandler(&TfrmMain::FormActivate);  // an activation on the way out starts nothing
  EXPECT_FALSE(frm.Server().listening());
}

// The multi-session mode's road, as the window's handlers drive it; its calls go straight to the
// dispatcher it was given.
class FakeSessionRoad : public SessionRoad, public remoting::ClientChannel {
 public:
  explicit FakeSessionRoad(remoting::HttpDispatcher& binaryRoad) : binaryRoad(binaryRoad) {}
  void start() override {
    if (failStart) throw std::runtime_error("pipe held");
    serving = true;
  }
  void stop() override {
    serving = false;
    ++stops;
  }
  std::string where() const override { return "the session pipe"; }
  remoting::ChannelReply dispatch(std::string_view request) override {
    if (!serving) throw remoting::TransportError("not serving");
    auto result = binaryRoad.dispatch(request);
    return {result.status, result.body};
  }
  remoting::HttpDispatcher& binaryRoad;
  bool serving = false;
  bool failStart = false;
  int stops = 0;
};

TEST_F(FrmMainHostTest, TheSessionRoadServesTheBinaryRoadAndNoPortIsBound) {
  FakeSessionRoad* road = nullptr;
  frm.serveOnSessionRoad([&](remoting::HttpDispatcher& binaryRoad) {
    auto made = std::make_unique<FakeSessionRoad>(binaryRoad);
    road = made.get();
    return made;
  });
  ASSERT_NE(road, nullptr);
  view.port = "not a port";  // never read in the mode
  frm.FormCreate();
  frm.runHandler(&TfrmMain::FormActivate);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_TRUE(road->serving);
  EXPECT_FALSE(frm.Server().listening());
  EXPECT_TRUE(frm.Server().adopting()) << "no server for the connections the broker hands over";
  EXPECT_EQ(view.statusText, "the session pipe");
  EXPECT_FALSE(view.startEnabled);
  EXPECT_TRUE(view.stopEnabled);
  {
    remoting::BinMessage message;
    Lib::TPBX_Proxy proxy(message, *road);
    EXPECT_EQ(proxy.Sum(2, 3), 5);
  }

  frm.runHandler(&TfrmMain::btnStopClick);
  EXPECT_FALSE(road->serving);
  EXPECT_FALSE(frm.Server().adopting());
  EXPECT_EQ(view.statusText, "");
  EXPECT_TRUE(view.startEnabled);

  road->failStart = true;  // another program holds the pipe's name
  frm.runHandler(&TfrmMain::btnStartClick);
  EXPECT_EQ(view.errors, (Lines{"pipe held"}));
  EXPECT_TRUE(view.startEnabled);
  EXPECT_FALSE(frm.Server().listening());
  EXPECT_FALSE(frm.Server().adopting()) << "a failed start left the server serving";

  road->failStart = false;
  frm.runHandler(&TfrmMain::btnStartClick);
  frm.runHandler(&TfrmMain::mExitClick);
  EXPECT_FALSE(road->serving);
  EXPECT_TRUE(released);
  EXPECT_FALSE(frm.Server().listening());
}

TEST_F(FrmMainHostTest, ExitEndsTheLoopAlsoWhenTheReleaseFails) {
  releaseError = true;
  frm.runHandler(&TfrmMain::mExitClick);
  EXPECT_TRUE(view.loopEnded);
  EXPECT_EQ(view.errors, (Lines{"release failed"}));
}

TEST_F(FrmMainHostTest, ExitWhileRequestsKeepArrivingLetsNoCallReachTheReleasedComponent) {
  std::atomic<int> afterRelease{0};
  std::atomic<int> reached{0};
  api.onCall([&](const std::string&) {
    ++reached;
    if (released) ++afterRelease;
  });
  frm.FormCreate();
  const std::string url = "http://127.0.0.1:" + std::to_string(port()) + "/bin";
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  for (int i = 0; i < 4; ++i) {
    clients.emplace_back([&] {
      remoting::HttpClientChannel channel(url);
      remoting::BinMessage message;
      Lib::TPBX_Proxy proxy(message, channel);
      while (!stop) {
        try {
          proxy.Dial("100");
        } catch (const std::exception&) {
          // refused once the server has stopped
        }
      }
    });
  }
  while (reached < 20) std::this_thread::yield();
  frm.mExitClick();
  stop = true;
  for (std::thread& t : clients) t.join();
  EXPECT_TRUE(released);
  EXPECT_EQ(afterRelease.load(), 0);
}

class SaveLogTest : public FrmMainHostTest {
 protected:
  SaveLogTest() {
    dir = fs::temp_directory_path() /
          ("rd_savelog_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(dir);
  }
  ~SaveLogTest() override { fs::remove_all(dir); }

  std::string pathOf(const std::u8string& name) {
    const std::u8string full = (dir / name).u8string();
    return std::string(full.begin(), full.end());
  }
  static std::string bytesOf(const std::string& path) {
    std::ifstream in(fs::path(std::u8string(path.begin(), path.end())), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  fs::path dir;
};

TEST_F(SaveLogTest, WritesTheAnsiCodePageWithCrLfAfterEveryLineAndNoBom) {
  frm.setIsLog(true);
  frm.logEntry().write({"그룹 번호 설정 명령어 실행 : 301", "abc"});
  view.saveAnswer = pathOf(u8"로그.txt");
  frm.runHandler(&TfrmMain::mSaveLogClick);
  ASSERT_TRUE(view.errors.empty()) << view.errors[0];
  ASSERT_TRUE(view.dialogShown);
  EXPECT_EQ(view.dialogShown->filter, "*.txt|*.txt");
  EXPECT_EQ(view.dialogShown->defaultExt, "txt");
  EXPECT_EQ(bytesOf(*view.saveAnswer),
            SEP + "\r\n" +
                "\xB1\xD7\xB7\xEC \xB9\xF8\xC8\xA3 \xBC\xB3\xC1\xA4 \xB8\xED\xB7\xC9\xBE\xEE "
                "\xBD\xC7\xC7\xE0 : 301\r\n"
                "abc\r\n");
}

TEST_F(SaveLogTest, ValuesSentOverHttpCannotForgeEntriesOrBreakTheCrLfRule) {
  frm.FormCreate();
  frm.setIsLog(true);
  {
    remoting::HttpClientChannel channel("http://127.0.0.1:" + std::to_string(port()) + "/bin");
    remoting::BinMessage message;
    Lib::TPBX_Proxy proxy(message, channel);
    proxy.Dial("\r\n=================================\r\nLogin Method");
    proxy.Dial("1\n2\r3");  // a bare LF and a bare CR
  }
  const std::string forged =
      "Dial Method : \\r\\n=================================\\r\\nLogin Method";
  const std::string bare = "Dial Method : 1\\n2\\r3";
  // what the log view shows: one line per entry line
  EXPECT_EQ(frm.Log().lines(), (Lines{SEP, forged, SEP, bare}));

  view.saveAnswer = pathOf(u8"forged.txt");
  frm.runHandler(&TfrmMain::mSaveLogClick);
  ASSERT_TRUE(view.errors.empty()) << view.errors[0];
  const std::string bytes = bytesOf(*view.saveAnswer);
  EXPECT_EQ(bytes, SEP + "\r\n" + forged + "\r\n" + SEP + "\r\n" + bare + "\r\n");
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r') {
      EXPECT_EQ(bytes.substr(i, 2), "\r\n") << "CR at " << i;
    } else if (bytes[i] == '\n') {
      EXPECT_TRUE(i > 0 && bytes[i - 1] == '\r') << "LF at " << i;
    }
  }
}

TEST_F(SaveLogTest, AnEmptyLogEmptiesTheChosenFile) {
  view.saveAnswer = pathOf(u8"old.txt");
  std::ofstream(fs::path(dir / "old.txt"), std::ios::binary) << "earlier content";
  frm.runHandler(&TfrmMain::mSaveLogClick);
  EXPECT_TRUE(view.errors.empty());
  EXPECT_TRUE(fs::exists(dir / "old.txt"));
  EXPECT_EQ(bytesOf(*view.saveAnswer), "");
}

TEST_F(SaveLogTest, ACharacterTheCodePageLacksBecomesItsReplacement) {
  frm.setIsLog(true);
  frm.logEntry().write({"\xE0\xB8\x81"});  // THAI CHARACTER KO KAI, which CP949 lacks
  view.saveAnswer = pathOf(u8"thai.txt");
  frm.runHandler(&TfrmMain::mSaveLogClick);
  EXPECT_EQ(bytesOf(*view.saveAnswer), SEP + "\r\n?\r\n");
}

TEST_F(SaveLogTest, CancelWritesNothing) {
  frm.setIsLog(true);
  frm.logEntry().write({"line"});
  frm.runHandler(&TfrmMain::mSaveLogClick);
  EXPECT_TRUE(view.dialogShown);
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_TRUE(view.errors.empty());
}

TEST_F(SaveLogTest, AFileThatCannotBeCreatedShowsTheFileError) {
  view.saveAnswer = pathOf(u8"missing-folder/log.txt");
  frm.runHandler(&TfrmMain::mSaveLogClick);
  ASSERT_EQ(view.errors.size(), 1u);
  EXPECT_NE(view.errors[0].find("log.txt"), std::string::npos);
  EXPECT_TRUE(fs::is_empty(dir));
}

TEST_F(FrmMainHostTest, CopyEnabledOnlyWithASelectionAndCopiesIt) {
  frm.PopupMenuPopup();
  EXPECT_EQ(view.copyEnabled, false);
  view.selection = "콜상태 : 통화\r\nabc";
  frm.PopupMenuPopup();
  EXPECT_EQ(view.copyEnabled, true);
  frm.pCopyClick();
  EXPECT_EQ(view.clipboard, (Lines{"콜상태 : 통화\r\nabc"}));
}

TEST_F(FrmMainHostTest, DeleteLogEmptiesTheLogAndLaterEntriesStartAfresh) {
  frm.setIsLog(true);
  frm.logEntry().write({"one"});
  frm.pDelLogClick();
  EXPECT_TRUE(view.logViewCleared);
  EXPECT_TRUE(frm.Log().lines().empty());
  frm.logEntry().write({"two"});
  EXPECT_EQ(frm.Log().lines(), (Lines{SEP, "two"}));
}

}  // namespace
}  // namespace bridge
