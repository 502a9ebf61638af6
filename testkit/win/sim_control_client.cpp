#include "testkit/win/sim_control_client.h"

#include <winsock2.h>
#include <windows.h>

#include <charconv>

namespace testkit::win {

namespace {

constexpr DWORD REPLY_GUARD_MS = 10000;  // a reply comes at once; only a fault waits this long
constexpr std::size_t MAX_REPLY_BYTES = 512;

std::optional<std::int32_t> numberAfterOk(const std::string& reply) {
  if (reply.rfind("ok ", 0) != 0) return std::nullopt;
  std::int32_t value = 0;
  const char* begin = reply.data() + 3;
  const char* end = reply.data() + reply.size();
  auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

SimControlClient::SimControlClient(int port) : port_(port) {
  WSADATA wsa;
  WSAStartup(MAKEWORD(2, 2), &wsa);
}

SimControlClient::~SimControlClient() { WSACleanup(); }

std::string SimControlClient::send(const std::string& command) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return "error transport: no socket";
  const DWORD guard = REPLY_GUARD_MS;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&guard), sizeof guard);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<u_short>(port_));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string reply;
  if (connect(s, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
    reply = "error transport: nothing listens on 127.0.0.1:" + std::to_string(port_);
  } else {
    const std::string line = command + "\n";
    if (::send(s, line.data(), static_cast<int>(line.size()), 0) != static_cast<int>(line.size())) {
      reply = "error transport: the command was not sent";
    } else {
      std::string got;
      char buffer[128];
      while (got.find('\n') == std::string::npos && got.size() < MAX_REPLY_BYTES) {
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        got.append(buffer, static_cast<std::size_t>(n));
      }
      const std::size_t end = got.find('\n');
      if (end == std::string::npos) {
        reply = "error transport: no reply line";
      } else {
        reply = got.substr(0, end);
        if (!reply.empty() && reply.back() == '\r') reply.pop_back();
      }
    }
  }
  closesocket(s);
  return reply;
}

std::optional<std::int32_t> SimControlClient::callAgent(const std::string& caller) {
  const auto idx = numberAfterOk(send("call-agent " + caller));
  if (!idx || *idx == 0) return std::nullopt;
  return idx;
}

std::optional<bool> SimControlClient::loggedIn() {
  const auto answer = numberAfterOk(send("logged-in"));
  if (!answer) return std::nullopt;
  return *answer != 0;
}

std::optional<int> controlPortFromEnvironment() {
  char text[16] = {};
  const DWORD n = GetEnvironmentVariableA("PBXSIM_CONTROL_PORT", text, sizeof text);
  if (n == 0 || n >= sizeof text) return std::nullopt;
  int port = 0;
  auto [stop, error] = std::from_chars(text, text + n, port);
  if (error != std::errc() || stop != text + n || port < 1 || port > 65535) return std::nullopt;
  return port;
}

}  // namespace testkit::win
