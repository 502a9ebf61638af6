// The browser road in the multi-session mode beside today's: one JSON call as a listed site's
// page sends it, through the broker to this session's Ringdesk, and the same call straight to a
// Ringdesk listening on a port, interleaved in one run under Wine. Prints the medians and 99th
// percentiles, their ratio, the cost of one look-up in the system's TCP table (which the broker
// makes for each connection) with the table's size, and RESULT lines for bench/run.
//
// The broker is its test variant, ringdesk-broker_sessiontest.exe, run as its test runs it: the
// service RingdeskBroker of a prefix of its own, made and started by the service manager, owning
// port 8043 and finding each client with the real owner look-up. This process is the session's
// client and its Ringdesk (its pipe and an HTTP server that takes the hand-overs), as in that
// test; the simulated sessions' map is the file RD_TEST_SESSION_MAP names, which
// tests/win/broker/prepare-broker-prefix has named to the service manager too.
//
// Each call is a new connection, as a browser opens one without keep-alive. Ringdesk closes each
// connection after its reply, so a browser with keep-alive opens a new one per call as well: the
// run checks that the replies say so.
//
//   broker_roundtrip --broker PATH [--quick] [--samples N]
//     PATH the broker's program (a Unix path); N calls of each road, default 1,000; quick 200.
//     Run with the port's lock held: flock /tmp/rd-port-8043.lock.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/platform.h"
#include "bench/result_line.h"
#include "bench/roundtrip_stack.h"
#include "bridge/win/hand_over_receiver.h"
#include "broker/win/tcp_table.h"
#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "remoting/http_server.h"
#include "remoting/json_dispatcher.h"
#include "remoting/message_dispatcher.h"
#include "sessions/win/session_pipe_server.h"
#include "testkit/recording_pbx.h"
#include "testkit/win/wine_support.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int DEFAULT_SAMPLES = 1000;
constexpr int QUICK_SAMPLES = 200;
constexpr int WARM_UP = 20;
constexpr int TABLE_LOOK_UPS = 50;
constexpr DWORD SESSION = 4301;  // far from Wine's own (1) and the broker test's
constexpr wchar_t SERVICE[] = L"RingdeskBroker";
constexpr char SITE[] = "https://crm.example.com";  // the one site AllowedSites lists here
constexpr int BROKER_PORT = 8043;

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

std::wstring ownImage() {
  std::vector<wchar_t> path(32768);
  const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  return std::wstring(path.data(), size);
}

std::wstring environment(const wchar_t* name) {
  wchar_t value[4096];
  const DWORD size = GetEnvironmentVariableW(name, value, 4096);
  return size > 0 && size < 4096 ? std::wstring(value, size) : std::wstring();
}

// This process in the simulated session, the only line of the map.
void placeSelfInSession() {
  const std::wstring map = environment(L"RD_TEST_SESSION_MAP");
  if (map.empty()) throw std::runtime_error("RD_TEST_SESSION_MAP names no sessions map");
  std::ofstream out(map.c_str(), std::ios::trunc);
  out << GetCurrentProcessId() << " " << SESSION << "\n";
  if (!out) throw std::runtime_error("the sessions map cannot be written");
}

void setInstalled(const wchar_t* value, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\ROREV\\CALL", 0, nullptr, 0, KEY_SET_VALUE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS)
    throw std::runtime_error("HKLM\\Software\\ROREV\\CALL cannot be written");
  RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                 static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
}

// The broker's service, made, started, stopped and removed through the service manager.
class BrokerService {
 public:
  explicit BrokerService(const std::wstring& image) {
    scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!scm_) throw std::runtime_error("no service manager");
    removeStale();
    const std::wstring command = L"\"" + image + L"\"";
    service_ = CreateServiceW(scm_, SERVICE, L"Ringdesk broker", SERVICE_ALL_ACCESS,
                              SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                              command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!service_) {
      CloseServiceHandle(scm_);
      throw std::runtime_error("the broker's service cannot be made: " +
                               std::to_string(GetLastError()));
    }
    if (!StartServiceW(service_, 0, nullptr) || !waitFor(SERVICE_RUNNING)) {
      remove();
      throw std::runtime_error("the broker's service did not start (is port 8043 taken?)");
    }
  }
  ~BrokerService() { remove(); }
  BrokerService(const BrokerService&) = delete;
  BrokerService& operator=(const BrokerService&) = delete;

 private:
  SC_HANDLE scm_ = nullptr;
  SC_HANDLE service_ = nullptr;

  void remove() {
    if (!service_) return;
    SERVICE_STATUS status;
    ControlService(service_, SERVICE_CONTROL_STOP, &status);
    if (!waitFor(SERVICE_STOPPED))
      std::fprintf(stderr, "broker_roundtrip: the broker did not stop\n");
    DeleteService(service_);
    CloseServiceHandle(service_);
    CloseServiceHandle(scm_);
    service_ = nullptr;
  }
  void removeStale() {  // of a run that did not end
    SC_HANDLE stale = OpenServiceW(scm_, SERVICE, SERVICE_ALL_ACCESS);
    if (!stale) return;
    service_ = stale;
    remove();
    scm_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
  }
  bool waitFor(DWORD state) {
    for (auto until = Clock::now() + 20s; Clock::now() < until; std::this_thread::sleep_for(50ms)) {
      SERVICE_STATUS_PROCESS status{};
      DWORD needed = 0;
      if (!QueryServiceStatusEx(service_, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                sizeof status, &needed))
        return false;
      if (status.dwCurrentState == state) return true;
    }
    return false;
  }
};

// The session's Ringdesk as the mode runs it: its HTTP server has no listener and serves the
// connections that the broker hands over on the session pipe.
class PipeRingdesk : public sessions::SessionPipeHandler {
 public:
  PipeRingdesk(remoting::HttpDispatcher& binary, remoting::BrowserRoad road) : http("Bin", binary) {
    http.setBrowserRoad(std::move(road));
    http.startWithoutListener();
    pipe.start(SESSION);
  }
  sessions::PipeReply call(std::string_view) override { return {501, ""}; }
  sessions::PipeReply handOver(std::string_view bytes, DWORD clientPid) override {
    return bridge::win::receiveHandOver(bytes, clientPid, http);
  }
  remoting::HttpServer http;
  sessions::SessionPipeServer pipe{*this};  // last: stops first
};

// The page's call as its fetch() sends it once the preflight is behind it (the browser keeps the
// preflight's answer): a POST of JSON from the listed site's origin, cross-site.
std::string pageCall(int port) {
  const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"Sum","params":{"A":2,"B":3}})";
  return "POST /json HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nConnection: keep-alive\r\nContent-Type: application/json\r\nOrigin: " + SITE +
         "\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: cors\r\nSec-Fetch-Dest: empty\r\n"
         "Content-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// One call on a new connection, read until the server closes; the reply's text, "" on failure.
std::string roundTrip(int port, const std::string& request) {
  const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return "";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  DWORD timeout = 10000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  std::string got;
  if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(s, request.data(), static_cast<int>(request.size()), 0) ==
          static_cast<int>(request.size())) {
    char buffer[4096];
    int n;
    while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) got.append(buffer, n);
    if (n < 0 && WSAGetLastError() != WSAECONNRESET) got.clear();
  }
  closesocket(s);
  return got;
}

// What a right answer to pageCall is: 200, the listed site named, the sum, and the close.
std::string wrongIn(const std::string& reply) {
  if (reply.rfind("HTTP/1.1 200 ", 0) != 0) {
    const auto end = reply.find("\r\n\r\n");
    return reply.empty() ? "no reply"
                         : reply.substr(0, reply.find("\r\n")) +
                               (end == std::string::npos ? "" : ": " + reply.substr(end + 4));
  }
  if (reply.find(std::string("\r\nAccess-Control-Allow-Origin: ") + SITE + "\r\n") ==
      std::string::npos)
    return "the reply does not name the site";
  if (reply.find("\"result\":5") == std::string::npos) return "a wrong result";
  if (reply.find("\r\nConnection: close\r\n") == std::string::npos)
    return "the server keeps the connection: a browser's keep-alive needs a figure of its own";
  return "";
}

// A loopback connection of this process's own, both ends open while it lives.
class HeldConnection {
 public:
  HeldConnection() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 1) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        connect(client_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (accepted_ = accept(listener_, nullptr, nullptr)) == INVALID_SOCKET) {
      close();
      throw std::runtime_error("no loopback connection of its own");
    }
  }
  ~HeldConnection() { close(); }
  HeldConnection(const HeldConnection&) = delete;
  HeldConnection& operator=(const HeldConnection&) = delete;

 private:
  SOCKET listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  SOCKET client_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  SOCKET accepted_ = INVALID_SOCKET;

  void close() {
    for (const SOCKET s : {accepted_, client_, listener_})
      if (s != INVALID_SOCKET) closesocket(s);
  }
};

void row(const char* name, const std::string& median, const std::string& p99) {
  std::printf("  %-8s%14s%14s\n", name, median.c_str(), p99.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  int samples = DEFAULT_SAMPLES;
  std::string broker;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      samples = QUICK_SAMPLES;
    } else if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
      samples = std::atoi(argv[++i]);
      if (samples < 4) return 2;
    } else if (std::strcmp(argv[i], "--broker") == 0 && i + 1 < argc) {
      broker = argv[++i];
    } else {
      broker.clear();
      break;
    }
  }
  if (broker.empty()) {
    std::fprintf(stderr, "usage: broker_roundtrip --broker PATH [--quick] [--samples N]\n");
    return 2;
  }
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
  try {
    placeSelfInSession();
    const std::wstring brokerImage = testkit::win::windowsPath(broker);
    setInstalled(L"RingdeskPath", ownImage());
    setInstalled(L"BrokerPath", brokerImage);

    remoting::Registry registry;
    Lib::registerLibServer(registry, [log = std::make_shared<testkit::PbxCallLog>()] {
      auto pbx = std::make_unique<testkit::RecordingPbx>(log);
      pbx->setRecording(false);
      pbx->answers.Sum = [](Lib::Integer a, Lib::Integer b) { return a + b; };
      return pbx;
    });
    remoting::MessageDispatcher binary(registry);
    remoting::JsonDispatcher json(registry, std::string(Lib::PBX_SERVICE_NAME));
    const remoting::BrowserRoad road{&json, nullptr, std::string(), [] { return SITE; }};

    // Today's Ringdesk, on a port of its own: 8043 is the broker's.
    remoting::HttpServer direct("Bin", binary);
    direct.setBrowserRoad(road);
    direct.setPort(0);
    direct.start();
    PipeRingdesk piped(binary, road);
    BrokerService service(brokerImage);

    const std::string viaBroker = pageCall(BROKER_PORT);
    const std::string straight = pageCall(direct.boundPort());
    for (const auto& [name, port, request] :
         {std::tuple("the broker", BROKER_PORT, &viaBroker),
          std::tuple("Ringdesk", direct.boundPort(), &straight)}) {
      const std::string wrong = wrongIn(roundTrip(port, *request));
      if (!wrong.empty()) throw std::runtime_error(std::string(name) + ": " + wrong);
    }
    for (int i = 0; i < WARM_UP; ++i) {
      roundTrip(BROKER_PORT, viaBroker);
      roundTrip(direct.boundPort(), straight);
    }

    // Blocks in the order direct, broker, broker, direct, twice, as bench/roundtrip.cpp does.
    const int block = samples / 4;
    std::vector<double> brokerTimes, directTimes;
    int wrong = 0;
    std::string firstWrong;
    for (int i = 0; i < 8 * block; ++i) {
      const int turn = i / block % 4;
      const bool brokerTurn = turn == 1 || turn == 2;
      const auto start = Clock::now();
      const std::string reply =
          brokerTurn ? roundTrip(BROKER_PORT, viaBroker) : roundTrip(direct.boundPort(), straight);
      (brokerTurn ? brokerTimes : directTimes).push_back(micros(Clock::now() - start));
      const std::string fault = wrongIn(reply);
      if (!fault.empty() && wrong++ == 0) firstWrong = fault;
    }

    // The broker's own look-up, as it makes it for each connection: in the table as it is now,
    // with one connection of this process's open, as the client's is then.
    const HeldConnection held;
    std::vector<double> lookUps;
    std::size_t rows = 0;
    for (int i = 0; i < TABLE_LOOK_UPS; ++i) {
      const auto start = Clock::now();
      const auto table = broker::tcpConnectionRows(AF_INET);
      lookUps.push_back(micros(Clock::now() - start));
      if (!table) throw std::runtime_error("the system gives no TCP table");
      rows = table->size();
    }
    direct.stop();
    if (wrong != 0) {
      std::fprintf(stderr, "broker_roundtrip: %d wrong answers, the first: %s\n", wrong,
                   firstWrong.c_str());
      return 1;
    }

    const auto b = bench::percentiles(std::move(brokerTimes));
    const auto d = bench::percentiles(std::move(directTimes));
    const auto l = bench::percentiles(std::move(lookUps));
    const double ratio = d.median > 0 ? b.median / d.median : 0;
    const std::string section = "page's JSON call, broker vs direct (" + bench::platform() + ")";
    std::printf("%s: %d calls on each road, interleaved, a new connection each\n", section.c_str(),
                4 * block);
    const auto us = [](double v) { return bench::figure(v, "µs"); };
    row("", "median", "p99");
    row("broker", us(b.median), us(b.p99));
    row("direct", us(d.median), us(d.p99));
    std::printf("  one TCP table look-up (%zu IPv4 rows): median %s, p99 %s\n", rows,
                us(l.median).c_str(), us(l.p99).c_str());
    bench::printResult(section, "broker median", us(b.median));
    bench::printResult(section, "broker p99", us(b.p99));
    bench::printResult(section, "direct median", us(d.median));
    bench::printResult(section, "direct p99", us(d.p99));
    bench::printResult(section, "ratio median", bench::figure(ratio, "×"));
    bench::printResult(section, "TCP table look-up median (" + bench::grouped(rows) + " rows)",
                       us(l.median));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "broker_roundtrip: %s\n", e.what());
    return 1;
  }
  return 0;
}
