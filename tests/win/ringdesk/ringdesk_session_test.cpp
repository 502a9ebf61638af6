// The real ringdesk.exe under Wine, driven from outside: a client logs on through it against
// the simulator's COM server (of the kind PBXSIM_KIND names) and fetches the events in order;
// the single instance; the server on 127.0.0.1:8043, a port in use, Stop and Start through the
// buttons; the window activated again and again while pages poll; Exit while requests keep
// arriving; a component that fails a call; a page's form post that must dial nothing.
#include <winsock2.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/win/resource.h"
#include "com/wide.h"
#include "contract/Lib_Intf.h"
#include "remoting/message_codec.h"
#include "remoting/errors.h"
#include "remoting/http_client.h"
#include "ringdesk_process.h"
#include "sim_component.h"
#include "testkit/win/sim_control_client.h"
#include "tests/remoting/form_post.h"

namespace ringdesk_test {
namespace {

using Lines = std::vector<std::string>;

const std::wstring APP_TITLE = L"Phonelet Server";
const std::wstring ALREADY_RUNNING_CAPTION = com::toWide("이미실행중");

// A PBX client of the running Ringdesk, as the control is one.
class Client {
 public:
  Client()
      : channel_("http://127.0.0.1:" + std::to_string(RINGDESK_PORT) + "/bin"),
        proxy_(message_, channel_) {}
  Lib::IPBX& pbx() { return proxy_; }

  // The events fetched until one satisfies `last` (or the guard runs out), one line each.
  Lines eventsUntil(const std::function<bool(const Lib::TItem&)>& last) {
    Lines lines;
    const DWORD until = GetTickCount() + GUARD_MS;
    while (GetTickCount() < until) {
      auto items = proxy_.Events();
      bool done = false;
      for (const auto& item : *items) {
        if (!item) {
          lines.push_back("<nil>");
          continue;
        }
        lines.push_back(describe(*item));
        done = done || last(*item);
      }
      if (done) return lines;
      Sleep(50);
    }
    lines.push_back("<guard ran out>");
    return lines;
  }

  static std::string describe(const Lib::TItem& i) {
    switch (i.ID()) {
      case 8: return "session " + std::to_string(i.value());
      case 7: return "request " + std::to_string(i.value()) + " " + i.method();
      default:
        return "kind " + std::to_string(i.ID()) + " " + i.caller() + "->" + i.callee() +
               " status " + std::to_string(i.status());
    }
  }

 private:
  remoting::BinMessage message_;
  remoting::HttpClientChannel channel_;
  Lib::TPBX_Proxy proxy_;
};

// The status of Ringdesk's answer to exactly these bytes, sent on a connection of their own;
// 0 when no status line came back.
int statusOfRawExchange(const std::string& request) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const DWORD guard = GUARD_MS;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&guard), sizeof guard);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<u_short>(RINGDESK_PORT));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
      send(s, request.data(), static_cast<int>(request.size()), 0) ==
          static_cast<int>(request.size())) {
    shutdown(s, SD_SEND);
    char buffer[4096];
    for (int n; (n = recv(s, buffer, sizeof buffer, 0)) > 0;)
      reply.append(buffer, static_cast<std::size_t>(n));
  }
  closesocket(s);
  WSACleanup();
  if (reply.rfind("HTTP/1.1 ", 0) != 0 || reply.size() < 12) return 0;
  return std::stoi(reply.substr(9, 3));
}

// Ringdesk's port must be free before it starts, or the tests would talk to another program.
bool portIsFree() { return !accepts("127.0.0.1", RINGDESK_PORT); }

class RingdeskTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { freeBeforeStart = portIsFree(); }
  void SetUp() override {
    ASSERT_TRUE(freeBeforeStart) << "port 8043 was taken by another program";
    ASSERT_TRUE(component.ready()) << component.failure();
    ASSERT_TRUE(ringdesk.started());
    ASSERT_TRUE(ringdesk.waitForMainWindow()) << "no main window";
  }
  void exitThroughTheMenu() {
    ringdesk.command(IDM_EXIT);
    const auto code = ringdesk.waitForExit();
    ASSERT_TRUE(code.has_value()) << "still running after Exit";
    EXPECT_EQ(*code, 0u);
  }
  inline static bool freeBeforeStart = false;
  sim_component::SimComponent component;  // the local server runs before Ringdesk looks for it
  RingdeskProcess ringdesk;
};

TEST_F(RingdeskTest, AClientLogsOnDialsAndFetchesTheEventsInOrder) {
  ASSERT_TRUE(waitUntilAccepts("127.0.0.1", RINGDESK_PORT, true));
  Client client;
  EXPECT_EQ(client.pbx().Sum(2, 3), 5);
  client.pbx().Login("127.0.0.1", "1001", "sim1001");
  // The login result first; the bridge then makes the agent active with "*73", whose end is
  // reported as any call's end.
  EXPECT_EQ(client.eventsUntil([](const Lib::TItem& i) { return i.ID() == 3; }),
            (Lines{"session 12292", "kind 3 1001->*73 status 12"}));
  EXPECT_TRUE(client.pbx().IsConnected());

  client.pbx().Dial("2000");
  // The far end rings and answers at once in the tests' PBX.
  const Lines call = client.eventsUntil([](const Lib::TItem& i) { return i.ID() == 1; });
  EXPECT_EQ(call, (Lines{"kind 2 1001->2000 status 0", "kind 6 1001->2000 status 0",
                         "kind 1 1001->2000 status 0"}));
  // Hang up: the PBX takes the request, the call ends, its recording is reported.
  client.pbx().Hangup();
  EXPECT_EQ(
      client.eventsUntil([](const Lib::TItem& i) { return i.ID() == 5; }),
      (Lines{"request 8192 Hangup", "kind 3 1001->2000 status 12", "kind 5 1001->2000 status 0"}));
  EXPECT_EQ(client.pbx().Events()->Count(), 0);
  exitThroughTheMenu();
}

TEST_F(RingdeskTest, ASecondStartShowsTheBoxAndEndsWithZeroWhileTheFirstServesOn) {
  ASSERT_TRUE(waitUntilAccepts("127.0.0.1", RINGDESK_PORT, true));
  ASSERT_EQ(trayIconCount(), 1);
  RingdeskProcess second;
  ASSERT_TRUE(second.started());
  HWND box = waitForBox(second.pid(), ALREADY_RUNNING_CAPTION);
  ASSERT_NE(box, nullptr) << "no already-running box";
  const BoxContent content = readBox(box);
  EXPECT_EQ(content.text, "이미 PHONELET가 실행중입니다.");
  EXPECT_EQ(content.buttons.size(), 1u);
  EXPECT_TRUE(content.hasIcon);
  EXPECT_EQ(content.owner, nullptr);
  EXPECT_EQ(second.mainWindow(), nullptr);
  EXPECT_EQ(trayIconCount(), 1);
  Client client;
  EXPECT_EQ(client.pbx().Sum(20, 22), 42);  // while the box is up, the first copy answers

  pressFirstButton(box);
  const auto code = second.waitForExit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u);
  EXPECT_EQ(client.pbx().Sum(1, 1), 2);
  EXPECT_TRUE(ringdesk.running());
  exitThroughTheMenu();
}

TEST_F(RingdeskTest, TheServerListensOn127001AndStopAndStartWorkThroughTheButtons) {
  ASSERT_TRUE(waitUntilAccepts("127.0.0.1", RINGDESK_PORT, true));
  EXPECT_FALSE(accepts("127.0.0.2", RINGDESK_PORT));  // loopback as well, but not the address
  EXPECT_FALSE(ringdesk.enabled(IDC_START));
  EXPECT_TRUE(ringdesk.enabled(IDC_STOP));
  EXPECT_EQ(ringdesk.text(IDC_PORT), "8043");

  ringdesk.click(IDC_STOP);
  EXPECT_TRUE(waitUntilAccepts("127.0.0.1", RINGDESK_PORT, false));
  EXPECT_TRUE(ringdesk.enabled(IDC_START));
  EXPECT_FALSE(ringdesk.enabled(IDC_STOP));

  ringdesk.click(IDC_START);
  EXPECT_TRUE(waitUntilAccepts("127.0.0.1", RINGDESK_PORT, true));
  EXPECT_FALSE(ringdesk.enabled(IDC_START));
  EXPECT_TRUE(ringdesk.enabled(IDC_STOP));
  exitThroughTheMenu();
}

TEST_F(RingdeskTest, AnEmptyPortShowsTheErrorBoxAndTheServerStaysStopped) {
  ASSERT_TRUE(waitUntilAccepts("127.0.0.1", RINGDESK_PORT, true));
  ringdesk.click(IDC_STOP);
  ASSERT_TRUE(waitUntilAccepts("127.0.0.1", RINGDESK_PORT, false));
  ringdesk.setText(IDC_PORT, "");
  ringdesk.click(IDC_START);
  HWND box = waitForBox(ringdesk.pid(), APP_TITLE);
  ASSERT_NE(box, nullptr) << "no error box";
  EXPECT_EQ(readBox(box).text, "'' is not a valid integer value");
  pressFirstButton(box);
  EXPECT_FALSE(accepts("127.0.0.1", RINGDESK_PORT));
  EXPECT_TRUE(ringdesk.enabled(IDC_START));
  ringdesk.setText(IDC_PORT, "8043");
  ringdesk.click(IDC_START);
  EXPECT_TRUE(waitUntilAccepts("127.0.0.1", RINGDESK_PORT, true));
  exitThroughTheMenu();
}

// Exit while clients keep calling: the server stops before the component is released, so no
// call reaches the released component (it would answer "has been released"), and nothing
// crashes: the program ends with exit code 0.
TEST_F(RingdeskTest, ExitWhileRequestsKeepArrivingEndsCleanly) {
  ASSERT_TRUE(waitUntilAccepts("127.0.0.1", RINGDESK_PORT, true));
  {
    Client client;
    client.pbx().Login("127.0.0.1", "1001", "sim1001");  // attaches the component
    client.eventsUntil([](const Lib::TItem& i) { return i.ID() == 3; });
  }
  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::mutex mutex;
  Lines serverErrors;
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, t] {
      Client client;
      while (!stop) {
        try {
          if (t % 2 == 0) {
            client.pbx().Dial("2000");
          } else {
            client.pbx().Events();
          }
          ++answered;
        } catch (const remoting::ServerException& e) {
          std::lock_guard lock(mutex);
          serverErrors.push_back(e.what());
        } catch (const std::exception&) {
          // refused or cut off once the server stops
        }
      }
    });
  }
  while (answered < 40) Sleep(10);
  ringdesk.command(IDM_EXIT);
  const auto code = ringdesk.waitForExit();
  stop = true;
  for (std::thread& t : clients) t.join();
  ASSERT_TRUE(code.has_value()) << "still running after Exit";
  EXPECT_EQ(*code, 0u);
  EXPECT_EQ(serverErrors, Lines{});
}

// The agent clicks Ringdesk's window again and again while pages poll Events the control's way,
// one request per connection: each activation presses Start, and not one call may fail, since
// for the control a failed poll is an error message and a logout.
TEST_F(RingdeskTest, ActivatingTheWindowWhilePagesPollFailsNoCall) {
  ASSERT_TRUE(waitUntilAccepts("127.0.0.1", RINGDESK_PORT, true));
  ringdesk.click(IDC_ISLOG);  // each press of Start shows in the log
  const DWORD guard = GetTickCount() + GUARD_MS;
  while (ringdesk.text(IDC_MEMO).find("Server Start") == std::string::npos &&
         GetTickCount() < guard) {
    PostMessageW(ringdesk.mainWindow(), WM_ACTIVATE, WA_ACTIVE, 0);
    Sleep(100);
  }
  const auto startsLogged = [&] {
    const std::string log = ringdesk.text(IDC_MEMO);
    int count = 0;
    for (std::size_t at = log.find("Server Start"); at != std::string::npos;
         at = log.find("Server Start", at + 1))
      ++count;
    return count;
  };
  const int before = startsLogged();
  ASSERT_GT(before, 0) << "LOG was not ticked";

  std::atomic<bool> stop{false};
  std::atomic<int> answered{0};
  std::mutex mutex;
  Lines failures;
  std::vector<std::thread> pages;
  for (int t = 0; t < 4; ++t) {
    pages.emplace_back([&] {
      Client page;
      while (!stop) {
        try {
          page.pbx().Events();
          ++answered;
        } catch (const std::exception& e) {
          std::lock_guard lock(mutex);
          failures.push_back(e.what());
        }
      }
    });
  }
  // Every 200 ms, as a quick agent clicks; a few seconds show what twenty would.
  const int ACTIVATIONS = 40;
  for (int i = 0; i < ACTIVATIONS; ++i) {
    PostMessageW(ringdesk.mainWindow(), WM_ACTIVATE, WA_ACTIVE, 0);
    Sleep(200);
  }
  stop = true;
  for (std::thread& t : pages) t.join();
  EXPECT_EQ(failures.size(), 0u) << "of " << answered << " calls; the first: " << failures[0];
  EXPECT_GT(answered, 4 * ACTIVATIONS);
  // Each activation did press Start.
  for (const DWORD until = GetTickCount() + GUARD_MS;
       startsLogged() < before + ACTIVATIONS && GetTickCount() < until;)
    Sleep(50);
  EXPECT_EQ(startsLogged(), before + ACTIVATIONS);
  exitThroughTheMenu();
}

// The component fails a call (through COM: E_FAIL with its error info): the client's call raises
// the server's exception with the component's text, what the operation did before the call
// stays done (Logout has emptied the queue although CloseSession failed), and the component
// serves the next call.
TEST_F(RingdeskTest, AFailingComponentCallReachesTheClientAsAnExceptionReply) {
  ASSERT_TRUE(waitUntilAccepts("127.0.0.1", RINGDESK_PORT, true));
  const auto controlPort = testkit::win::controlPortFromEnvironment();
  ASSERT_TRUE(controlPort.has_value()) << "PBXSIM_CONTROL_PORT is not set";
  testkit::win::SimControlClient sim(*controlPort);
  Client client;
  client.pbx().Login("127.0.0.1", "1001", "sim1001");
  client.eventsUntil([](const Lib::TItem& i) { return i.ID() == 3; });

  const auto raisedText = [&](const char* what, const std::function<void()>& call) {
    try {
      call();
    } catch (const remoting::ServerException& e) {
      return std::string(e.what());
    }
    return std::string("no error from ") + what;
  };
  ASSERT_EQ(sim.send("fail Dial the PBX refused the line"), "ok");
  const std::string dialError = raisedText("Dial", [&] { client.pbx().Dial("2000"); });
  EXPECT_NE(dialError.find("the PBX refused the line"), std::string::npos) << dialError;

  // a call rings, so its items wait in the queue when Logout comes
  ASSERT_TRUE(sim.callAgent("0212345678").value_or(0) > 0);
  Sleep(500);  // the simulator raises them at once; this leaves them time to be queued
  ASSERT_EQ(sim.send("fail CloseSession the session is stuck"), "ok");
  const std::string logoutError = raisedText("Logout", [&] { client.pbx().Logout(); });
  EXPECT_NE(logoutError.find("the session is stuck"), std::string::npos) << logoutError;
  EXPECT_EQ(client.pbx().Events()->Count(), 0);

  client.pbx().Dial("2000");  // the session is still open, and the component serves on
  EXPECT_EQ(client.eventsUntil([](const Lib::TItem& i) { return i.ID() == 1; }).back(),
            "kind 1 1001->2000 status 0");
  exitThroughTheMenu();
}

// A page on the PC posts a form to Ringdesk's port. The engine that hosts ActiveX controls sends
// no Origin for a page it counts as same-origin (any loopback page, trusted and intranet zones)
// and never a Sec-Fetch-Site, and a Dial fits the shape of a text/plain form's one field. Whatever
// type the form declares, the post is refused and nothing is dialled.
TEST_F(RingdeskTest, AFormShapedDialFromAPageIsRefusedAndNothingIsDialled) {
  ASSERT_TRUE(waitUntilAccepts("127.0.0.1", RINGDESK_PORT, true));
  Client client;
  client.pbx().Login("127.0.0.1", "1001", "sim1001");
  client.eventsUntil([](const Lib::TItem& i) { return i.ID() == 3; });

  const std::string body = rdtest::formShapedDial();
  ASSERT_TRUE(rdtest::isOneFormField(body));
  for (const char* formType : {"text/plain", "application/x-www-form-urlencoded",
                               "multipart/form-data; boundary=----form"}) {
    const std::string request =
        "POST /bin HTTP/1.1\r\nHost: 127.0.0.1:8043\r\n"
        "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 10.0; Trident/7.0)\r\n"
        "Accept: */*\r\nReferer: http://127.0.0.1:8080/agent.html\r\n"
        "Content-Type: " +
        std::string(formType) +
        "\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    EXPECT_EQ(statusOfRawExchange(request), 415) << formType;
  }
  // The PBX reports a Dial at once: one performed from the form would come before this one's.
  client.pbx().Dial("2000");
  EXPECT_EQ(client.eventsUntil([](const Lib::TItem& i) { return i.ID() == 1; }),
            (Lines{"kind 2 1001->2000 status 0", "kind 6 1001->2000 status 0",
                   "kind 1 1001->2000 status 0"}));
  exitThroughTheMenu();
}

// This test program's file name, as the system's process list shows it.
std::string ownProgramName() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring name(path);
  const auto slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  return com::toUtf8(name);
}

// Another program (this test) holds the port when Ringdesk starts: the error box names it, by
// its file name and PID, and says what to do; the program runs on, and once the port is free
// "시작" makes it listen.
TEST(RingdeskPortInUseTest, ShowsTheErrorBoxRunsOnAndListensOnceThePortIsFree) {
  ASSERT_TRUE(portIsFree()) << "port 8043 was taken by another program";
  auto holder = std::make_unique<PortHolder>(RINGDESK_PORT);
  ASSERT_TRUE(holder->holding());
  RingdeskProcess ringdesk;
  ASSERT_TRUE(ringdesk.started());
  HWND box = waitForBox(ringdesk.pid(), APP_TITLE);
  ASSERT_NE(box, nullptr) << "no error box";
  const std::string text = readBox(box).text;
  // Wine's table of listeners reports no owning process for another program's socket (PID 0),
  // so here the box names none; on Windows it names this program and its PID.
  EXPECT_EQ(text.rfind("포트 8043을(를) 다른 프로그램이 사용하고 있습니다", 0), 0u) << text;
  const std::string holderText =
      ownProgramName() + " (PID " + std::to_string(GetCurrentProcessId()) + ")";
  if (text.find("(PID ") != std::string::npos) {
    EXPECT_NE(text.find(": " + holderText + "."), std::string::npos) << text;
  }
  EXPECT_NE(text.find("그 프로그램을 종료한 뒤 \"시작\"을 누르거나"), std::string::npos) << text;
  EXPECT_EQ(text.find("다른 사용자의 세션"), std::string::npos) << text;  // the same session
  pressFirstButton(box);
  ASSERT_TRUE(ringdesk.waitForMainWindow());
  EXPECT_TRUE(ringdesk.running());
  EXPECT_TRUE(ringdesk.enabled(IDC_START));
  EXPECT_FALSE(ringdesk.enabled(IDC_STOP));

  holder.reset();
  EXPECT_FALSE(accepts("127.0.0.1", RINGDESK_PORT));
  ringdesk.click(IDC_START);
  EXPECT_TRUE(waitUntilAccepts("127.0.0.1", RINGDESK_PORT, true));
  Client client;
  EXPECT_EQ(client.pbx().Sum(2, 2), 4);
  ringdesk.command(IDM_EXIT);
  const auto code = ringdesk.waitForExit();
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0u);
}

}  // namespace
}  // namespace ringdesk_test
