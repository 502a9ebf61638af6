// A Windows program's GET on the loopback, for the package test: under Wine its connection has
// an owner the broker can name (a Linux client's has none).
//
//   loopback_get PORT PATH ORIGIN    prints the status line of the answer, or "no answer"
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: loopback_get PORT PATH ORIGIN\n");
    return 2;
  }
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 3;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  DWORD timeout = 15000;
  setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
  std::string answer;
  if (connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    const std::string request = std::string("GET ") + argv[2] +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + argv[1] +
                                "\r\nOrigin: " + argv[3] + "\r\nConnection: close\r\n\r\n";
    send(s, request.data(), static_cast<int>(request.size()), 0);
    char chunk[512];
    // The status line is enough; the rest is not read.
    for (int got;
         answer.find("\r\n") == std::string::npos && (got = recv(s, chunk, sizeof chunk, 0)) > 0;) {
      answer.append(chunk, got);
    }
  }
  closesocket(s);
  const auto end = answer.find("\r\n");
  std::printf("%s\n", end == std::string::npos ? "no answer" : answer.substr(0, end).c_str());
  return 0;
}
