// The broker as the system runs it, under Wine: ringdesk-broker_sessiontest.exe installed and
// started as the service RingdeskBroker in the test's own prefix, owning 127.0.0.1:8043 and
// [::1]:8043. This process connects as a browser would, and serves session pipes as Ringdesk
// does (the HTTP server without a listener, taking hand-overs through bridge/win's receiver);
// the sessions of the processes are simulated by the map file (tests/support/win/), which the
// broker reads with the real owner lookup in the system's TCP table.
//
// Run with the port's lock held: flock /tmp/rd-port-8043.lock.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "bridge/win/hand_over_receiver.h"
#include "broker/hand_over_decision.h"
#include "broker/tcp_owner.h"
#include "broker/win/tcp_table.h"
#include "remoting/http_server.h"
#include "sessions/win/session_pipe_server.h"
#include "testkit/win/wine_support.h"

namespace {

using namespace std::chrono_literals;

// Sessions far from Wine's own (1).
constexpr DWORD SESSION = 4201;
constexpr DWORD OTHER_SESSION = 4202;
constexpr DWORD EMPTY_SESSION = 4203;  // no Ringdesk runs there
constexpr wchar_t SERVICE[] = L"RingdeskBroker";

std::wstring ownImage() {
  std::vector<wchar_t> path(32768);
  const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return std::wstring(path.data(), size);
}
std::wstring brokerImage() { return testkit::win::windowsPath(BROKER_EXE); }

std::wstring environment(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD size = GetEnvironmentVariableW(name, value, 4096);
  return size > 0 && size < 4096 ? std::wstring(value, size) : std::wstring();
}

// The simulated sessions, written whole each time.
std::map<DWORD, DWORD> sessionOf;
void writeSessions() {
  std::ofstream map(environment(L"RD_TEST_SESSION_MAP").c_str(), std::ios::trunc);
  for (const auto& [pid, session] : sessionOf) map << pid << " " << session << "\n";
}
void placeSelfIn(std::optional<DWORD> session) {
  if (session)
    sessionOf[GetCurrentProcessId()] = *session;
  else
    sessionOf.erase(GetCurrentProcessId());
  writeSessions();
}

void setInstalled(const wchar_t* value, const std::wstring& path) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\ROREV\\CALL", 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

struct Reply {
  bool closed = false;
  int status = 0;
  std::string body;
};

// The broker's port on the loopback address of `family` (AF_INET or AF_INET6); its length.
int loopback8043(int family, sockaddr_storage& address) {
  if (family == AF_INET) {
    auto& in = reinterpret_cast<sockaddr_in&>(address);
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in.sin_port = htons(8043);
    return sizeof in;
  }
  auto& in = reinterpret_cast<sockaddr_in6&>(address);
  in.sin6_family = AF_INET6;
  in.sin6_addr = in6addr_loopback;
  in.sin6_port = htons(8043);
  return sizeof in;
}

// One request to the broker's port, as a browser sends it, read until the server closes.
Reply roundTrip(int family, const std::string& request) {
  Reply reply;
  const SOCKET s = socket(family, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_storage address{};
  const int length = loopback8043(family, address);
  DWORD timeout = 10000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  if (connect(s, reinterpret_cast<sockaddr*>(&address), length) == 0) {
    send(s, request.data(), static_cast<int>(request.size()), 0);
    std::string got;
    char buffer[4096];
    int n;
    while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) got.append(buffer, n);
    reply.closed = n == 0 || WSAGetLastError() == WSAECONNRESET;
    if (got.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(got.c_str() + 9);
    const auto end = got.find("\r\n\r\n");
    if (end != std::string::npos) reply.body = got.substr(end + 4);
  }
  closesocket(s);
  return reply;
}

std::string post(const std::string& body, const std::string& extra = "") {
  return "POST /bin HTTP/1.1\r\nHost: 127.0.0.1:8043\r\nContent-Type: "
         "application/octet-stream\r\n" +
         extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Whether the system's IPv6 table names the owners of connections (Wine 8 gives PID 0 for every
// IPv6 row, so the broker cannot tell an IPv6 client there and refuses it): asked of a
// connection of this process's own.
bool ipv6OwnersNamed() {
  const SOCKET listener = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  int length = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), length);
  listen(listener, 1);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const SOCKET client = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
  connect(client, reinterpret_cast<sockaddr*>(&address), length);
  const SOCKET accepted = accept(listener, nullptr, nullptr);
  const auto ends = broker::acceptedEnds(accepted);
  const auto rows = broker::tcpConnectionRows(AF_INET6);
  const bool named = ends && rows && broker::clientOwner(*rows, *ends, 0) == GetCurrentProcessId();
  closesocket(accepted);
  closesocket(client);
  closesocket(listener);
  return named;
}

const char* shown(int family) { return family == AF_INET ? "127.0.0.1" : "[::1]"; }

class CountingDispatcher : public remoting::HttpDispatcher {
 public:
  remoting::DispatchResult dispatch(std::string_view body) override {
    ++calls;
    return {200, "re:" + std::string(body)};
  }
  std::atomic<int> calls{0};
};

// This process as a session's Ringdesk: its HTTP server serves only what the pipe hands over.
class Ringdesk : public sessions::SessionPipeHandler {
 public:
  explicit Ringdesk(DWORD session) {
    http.startWithoutListener();
    pipe.start(session);
  }
  sessions::PipeReply call(std::string_view) override { return {501, ""}; }
  sessions::PipeReply handOver(std::string_view bytes, DWORD clientPid) override {
    ++handOvers;
    return bridge::win::receiveHandOver(bytes, clientPid, http);
  }
  CountingDispatcher dispatcher;
  remoting::HttpServer http{"Bin", dispatcher};
  std::atomic<int> handOvers{0};
  sessions::SessionPipeServer pipe{*this};  // last: stops first
};

// The broker's service, made and started by the service manager.
class BrokerService {
 public:
  void start() {
    scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(scm_, nullptr) << GetLastError();
    removeStale();
    const std::wstring command = L"\"" + brokerImage() + L"\"";
    service_ = CreateServiceW(scm_, SERVICE, L"Ringdesk broker", SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                              command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(service_, nullptr) << GetLastError();
    ASSERT_TRUE(StartServiceW(service_, 0, nullptr)) << GetLastError();
    ASSERT_TRUE(waitFor(SERVICE_RUNNING)) << "the service did not start (is port 8043 taken?)";
  }
  void stop() {
    if (!service_) return;
    SERVICE_STATUS status;
    ControlService(service_, SERVICE_CONTROL_STOP, &status);
    EXPECT_TRUE(waitFor(SERVICE_STOPPED)) << "the service did not stop";
    DeleteService(service_);
    CloseServiceHandle(service_);
    CloseServiceHandle(scm_);
    service_ = nullptr;
  }
  DWORD pid() const { return pid_; }

 private:
  SC_HANDLE scm_ = nullptr;
  SC_HANDLE service_ = nullptr;
  DWORD pid_ = 0;

  void removeStale() {  // of a run that did not end
    SC_HANDLE stale = OpenServiceW(scm_, SERVICE, SERVICE_ALL_ACCESS);
    if (!stale) return;
    SERVICE_STATUS status;
    ControlService(stale, SERVICE_CONTROL_STOP, &status);
    service_ = stale;
    waitFor(SERVICE_STOPPED);
    DeleteService(stale);
    CloseServiceHandle(stale);
    service_ = nullptr;
  }
  bool waitFor(DWORD state) {
    for (auto until = std::chrono::steady_clock::now() + 20s;
         std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(50ms)) {
      SERVICE_STATUS_PROCESS status{};
      DWORD needed = 0;
      if (!QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof status, &needed))
        return false;
      pid_ = status.dwProcessId;
      if (status.dwCurrentState == state) return true;
    }
    return false;
  }
};

// Another process of this program that holds a session's pipe name from its own session: with
// the right program (RingdeskPath is this program), in the wrong session.
class PipeHolder {
 public:
  PipeHolder(DWORD holdsSession, DWORD runsIn) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr;
    CreatePipe(&childIn, &input_, &inherit, 0);
    CreatePipe(&output_, &childOut, &inherit, 0);
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childIn;
    startup.hStdOutput = childOut;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + ownImage() + L"\" --hold-pipe " + std::to_wstring(holdsSession);
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &process_)) {
      sessionOf[process_.dwProcessId] = runsIn;
      writeSessions();
    }
    CloseHandle(childIn);
    CloseHandle(childOut);
    char line[64] = {};
    DWORD got = 0;
    ReadFile(output_, line, sizeof line - 1, &got, nullptr);
    holding = std::string(line, got).rfind("holding", 0) == 0;
  }
  ~PipeHolder() {
    CloseHandle(input_);  // its standard input ends: it stops
    if (process_.hProcess) {
      WaitForSingleObject(process_.hProcess, 10000);
      CloseHandle(process_.hProcess);
      CloseHandle(process_.hThread);
      sessionOf.erase(process_.dwProcessId);
      writeSessions();
    }
    CloseHandle(output_);
  }
  bool holding = false;

 private:
  HANDLE input_ = nullptr;
  HANDLE output_ = nullptr;
  PROCESS_INFORMATION process_{};
};

class BrokerServiceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    placeSelfIn(SESSION);
    setInstalled(L"RingdeskPath", ownImage());
    setInstalled(L"BrokerPath", brokerImage());
    broker.start();
    ipv6Named = ipv6OwnersNamed();
    if (!ipv6Named)
      std::printf("The system names no owner of IPv6 connections: [::1] is refused\n");
  }
  static void TearDownTestSuite() { broker.stop(); }
  void TearDown() override {
    placeSelfIn(SESSION);
    setInstalled(L"RingdeskPath", ownImage());
    setInstalled(L"BrokerPath", brokerImage());
  }
  // What the broker answers a client of `family` that `refusal` refuses, where it can tell it.
  static std::string refusalFor(int family, broker::Refusal refusal) {
    if (family == AF_INET6 && !ipv6Named) refusal = broker::Refusal::UNKNOWN_OWNER;
    return std::string(broker::refusalText(refusal)) + "\n";
  }
  static BrokerService broker;
  static bool ipv6Named;
};
BrokerService BrokerServiceTest::broker;
bool BrokerServiceTest::ipv6Named = false;

TEST_F(BrokerServiceTest, HandsEachConnectionToItsClientsSessionsRingdesk) {
  ASSERT_NE(broker.pid(), GetCurrentProcessId());
  Ringdesk ringdesk(SESSION);
  int served = 0;
  for (const int family : {AF_INET, AF_INET6}) {
    const Reply reply = roundTrip(family, post("ping"));
    if (family == AF_INET6 && !ipv6Named) {
      EXPECT_EQ(reply.status, 503);
      EXPECT_EQ(reply.body, refusalFor(family, broker::Refusal::UNKNOWN_OWNER));
      continue;
    }
    EXPECT_EQ(reply.status, 200) << shown(family);
    EXPECT_EQ(reply.body, "re:ping") << shown(family);
    ++served;
  }
  EXPECT_EQ(ringdesk.dispatcher.calls, served);
  // Once handed over, the connection meets Ringdesk's own rules: a page's request is refused.
  const Reply page = roundTrip(AF_INET, post("x", "Origin: https://evil.example\r\n"));
  EXPECT_EQ(page.status, 403);
  EXPECT_EQ(ringdesk.dispatcher.calls, served);
  EXPECT_EQ(ringdesk.handOvers, served + 1);
}

TEST_F(BrokerServiceTest, AnswersItsOwn503WhenNoRingdeskOfTheClientsSessionTakesIt) {
  struct Case {
    const char* shows;
    std::function<void()> arrange;
    bool ringdeskRuns;  // this process serves the session's pipe as Ringdesk
    broker::Refusal refusal;
  };
  std::unique_ptr<PipeHolder> holder;
  const Case cases[] = {
      {"no Ringdesk in the client's session", [] { placeSelfIn(EMPTY_SESSION); }, false,
       broker::Refusal::NO_RINGDESK},
      {"a client with no session", [] { placeSelfIn(std::nullopt); }, true,
       broker::Refusal::NO_SESSION},
      {"the pipe's server is another program", [] { setInstalled(L"RingdeskPath", brokerImage()); },
       true, broker::Refusal::IMPOSTOR},
      {"the pipe's server runs in another session",
       [&] {
         holder = std::make_unique<PipeHolder>(SESSION, OTHER_SESSION);
         ASSERT_TRUE(holder->holding);
       },
       false, broker::Refusal::IMPOSTOR},
      {"Ringdesk refuses a broker that is not the installed one",
       [] { setInstalled(L"BrokerPath", ownImage()); }, true, broker::Refusal::NOT_TAKEN},
  };
  for (const Case& c : cases) {
    c.arrange();
    std::optional<Ringdesk> ringdesk;
    if (c.ringdeskRuns) ringdesk.emplace(SESSION);
    for (const int family : {AF_INET, AF_INET6}) {
      const Reply reply = roundTrip(family, post("ping"));
      EXPECT_EQ(reply.status, 503) << c.shows << " " << shown(family);
      EXPECT_EQ(reply.body, refusalFor(family, c.refusal)) << c.shows << " " << shown(family);
    }
    if (ringdesk) EXPECT_EQ(ringdesk->dispatcher.calls, 0) << c.shows << ": performed";
    ringdesk.reset();
    holder.reset();
    TearDown();
  }
}

// Another program of any session cannot take the port beside the broker on either loopback, not
// even by asking to share it (SO_REUSEADDR, which Windows lets bind over a listener that is not
// exclusive; Wine never does, so there this shows the listeners alone, not the exclusive use).
TEST_F(BrokerServiceTest, NoOtherProgramCanBindThePortBesideIt) {
  for (const int family : {AF_INET, AF_INET6}) {
    for (const bool reuse : {false, true}) {
      const SOCKET s = socket(family, SOCK_STREAM, IPPROTO_TCP);
      BOOL on = TRUE;
      if (reuse)
        setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
      sockaddr_storage address{};
      const int length = loopback8043(family, address);
      EXPECT_NE(bind(s, reinterpret_cast<sockaddr*>(&address), length), 0)
          << shown(family) << (reuse ? " with SO_REUSEADDR" : "");
      closesocket(s);
    }
  }
}

// The receiver itself, for what the installed broker never sends: a connection on another port
// (that of a program of the session's choosing), and bytes that are not a socket's information.
// (A client that is not the installed broker is refused above, with a real hand-over.)
TEST_F(BrokerServiceTest, RingdeskTakesOnlyConnectionsOnItsPort) {
  CountingDispatcher dispatcher;
  remoting::HttpServer http("Bin", dispatcher);
  http.startWithoutListener();

  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  bind(listener, reinterpret_cast<sockaddr*>(&address), length);
  listen(listener, 4);
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const SOCKET accepted = accept(listener, nullptr, nullptr);

  WSAPROTOCOL_INFOW info{};
  ASSERT_EQ(WSADuplicateSocketW(accepted, GetCurrentProcessId(), &info), 0);
  const std::string bytes(reinterpret_cast<const char*>(&info), sizeof info);
  EXPECT_EQ(bridge::win::receiveHandOver(bytes, broker.pid(), http).status, 503u);
  EXPECT_EQ(bridge::win::receiveHandOver(bytes.substr(1), broker.pid(), http).status, 503u);
  EXPECT_EQ(bridge::win::receiveHandOver(bytes + "x", broker.pid(), http).status, 503u);
  closesocket(accepted);

  const std::string request = post("ping");
  send(client, request.data(), static_cast<int>(request.size()), 0);
  DWORD timeout = 2000;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
             sizeof timeout);
  char byte;
  EXPECT_LE(recv(client, &byte, 1, 0), 0) << "the connection was served";
  EXPECT_EQ(dispatcher.calls, 0);
  closesocket(client);
  closesocket(listener);
}

// The other session's process of PipeHolder: serves the pipe of the session it is given, taking
// every hand-over, until its standard input ends.
class Holder : public sessions::SessionPipeHandler {
 public:
  sessions::PipeReply call(std::string_view) override { return {200, "impostor"}; }
  sessions::PipeReply handOver(std::string_view, DWORD) override { return {200, ""}; }
};

int holdPipe(DWORD session) {
  Holder holder;
  sessions::SessionPipeServer server(holder);
  try {
    server.start(session);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("holding\n");
  std::fflush(stdout);
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--hold-pipe")
    return holdPipe(static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
