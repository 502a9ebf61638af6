// A SOCKS5 relay that is a Windows process of a simulated session, for a browser (a Linux process
// the system's TCP table cannot name): the browser's connections to 127.0.0.1:8043 leave from
// this process, so the broker's owner lookup finds this process and its session (RD_TEST_SESSION,
// which the test resolver records as the program starts).
//
//   socks_relay.exe    prints "port <n>" once it listens on 127.0.0.1:<n>; runs until its
//                      standard input ends
//
// It speaks only what Chromium sends: no authentication, CONNECT to 127.0.0.1:8043 (as an
// address or as a name). Anything else is refused and closed.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

constexpr unsigned short BROKER_PORT = 8043;
constexpr int MAX_CONNECTIONS = 64;  // a page opens a handful
constexpr DWORD HANDSHAKE_MS = 10000;

std::atomic<int> connections{0};

bool readExactly(SOCKET s, char* into, int size) {
  while (size > 0) {
    const int n = recv(s, into, size, 0);
    if (n <= 0) return false;
    into += n;
    size -= n;
  }
  return true;
}

bool sendAll(SOCKET s, const char* data, int size) {
  while (size > 0) {
    const int n = send(s, data, size, 0);
    if (n <= 0) return false;
    data += n;
    size -= n;
  }
  return true;
}

void reply(SOCKET s, char code) {
  const char answer[10] = {5, code, 0, 1, 0, 0, 0, 0, 0, 0};
  sendAll(s, answer, sizeof answer);
}

// The greeting and the CONNECT request; true when it asks for 127.0.0.1:8043 without
// authentication.
bool handshake(SOCKET client) {
  unsigned char head[2];
  if (!readExactly(client, reinterpret_cast<char*>(head), 2) || head[0] != 5) return false;
  char methods[255];
  if (!readExactly(client, methods, head[1])) return false;
  if (!std::memchr(methods, 0, head[1])) {
    const char none[2] = {5, static_cast<char>(0xFF)};
    sendAll(client, none, 2);
    return false;
  }
  const char noAuthentication[2] = {5, 0};
  if (!sendAll(client, noAuthentication, 2)) return false;

  unsigned char request[4];
  if (!readExactly(client, reinterpret_cast<char*>(request), 4) || request[0] != 5) return false;
  bool loopback = false;
  if (request[3] == 1) {
    unsigned char address[4];
    if (!readExactly(client, reinterpret_cast<char*>(address), 4)) return false;
    loopback = address[0] == 127 && address[1] == 0 && address[2] == 0 && address[3] == 1;
  } else if (request[3] == 3) {
    unsigned char length = 0;
    char name[256];
    if (!readExactly(client, reinterpret_cast<char*>(&length), 1) ||
        !readExactly(client, name, length))
      return false;
    loopback = std::string(name, length) == "127.0.0.1";
  } else {
    reply(client, 8);  // address type not supported
    return false;
  }
  unsigned char port[2];
  if (!readExactly(client, reinterpret_cast<char*>(port), 2)) return false;
  if (request[1] != 1 || !loopback || (port[0] << 8 | port[1]) != BROKER_PORT) {
    reply(client, 2);  // not allowed by the rule set
    return false;
  }
  return true;
}

// Copies one direction until its end, then passes the end on.
void pump(SOCKET from, SOCKET to) {
  char buffer[16384];
  int n;
  while ((n = recv(from, buffer, sizeof buffer, 0)) > 0) {
    if (!sendAll(to, buffer, n)) break;
  }
  shutdown(to, SD_SEND);
}

void serve(SOCKET client) {
  DWORD timeout = HANDSHAKE_MS;
  setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
             sizeof timeout);
  SOCKET upstream = INVALID_SOCKET;
  if (handshake(client)) {
    upstream = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in broker{};
    broker.sin_family = AF_INET;
    broker.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    broker.sin_port = htons(BROKER_PORT);
    if (connect(upstream, reinterpret_cast<sockaddr*>(&broker), sizeof broker) == 0) {
      reply(client, 0);
      timeout = 0;  // an events stream is idle for long
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                 sizeof timeout);
      std::thread back(pump, upstream, client);
      pump(client, upstream);
      back.join();
    } else {
      reply(client, 5);  // connection refused
    }
  }
  if (upstream != INVALID_SOCKET) closesocket(upstream);
  closesocket(client);
  --connections;
}

}  // namespace

int wmain() {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 1;
  const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 16) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::fprintf(stderr, "socks_relay: cannot listen (%d)\n", WSAGetLastError());
    return 1;
  }
  std::thread([listener] {
    for (;;) {
      const SOCKET client = accept(listener, nullptr, nullptr);
      if (client == INVALID_SOCKET) return;
      if (++connections > MAX_CONNECTIONS) {
        closesocket(client);
        --connections;
        continue;
      }
      std::thread(serve, client).detach();
    }
  }).detach();
  std::printf("port %u\n", ntohs(address.sin_port));
  std::fflush(stdout);
  char buffer[64];
  DWORD got = 0;
  while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) &&
         got > 0) {
  }
  closesocket(listener);
  return 0;
}
