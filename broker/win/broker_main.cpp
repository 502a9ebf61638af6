// ringdesk-broker.exe: the service RingdeskBroker, started by the system (no arguments), and the
// package's custom actions for the port's reservation (--reserve, --release). --console runs
// the same broker in the console until its standard input ends (for tests and diagnosis).
#include <winsock2.h>
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

#include "broker/win/broker_server.h"
#include "broker/win/port_reservation.h"

namespace {

constexpr wchar_t SERVICE_NAME[] = L"RingdeskBroker";

SERVICE_STATUS_HANDLE statusHandle = nullptr;
HANDLE stopEvent = nullptr;

void report(DWORD state, DWORD exitCode = NO_ERROR) {
  SERVICE_STATUS status{};
  status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
  status.dwCurrentState = state;
  status.dwControlsAccepted =
      state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
  status.dwWin32ExitCode = exitCode;
  status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 10000;
  SetServiceStatus(statusHandle, &status);
}

DWORD WINAPI control(DWORD code, DWORD, void*, void*) {
  if (code == SERVICE_CONTROL_STOP || code == SERVICE_CONTROL_SHUTDOWN) {
    report(SERVICE_STOP_PENDING);
    SetEvent(stopEvent);
    return NO_ERROR;
  }
  return code == SERVICE_CONTROL_INTERROGATE ? NO_ERROR : ERROR_CALL_NOT_IMPLEMENTED;
}

void logToStderr(const std::string& line) {
  std::fprintf(stderr, "ringdesk-broker: %s\n", line.c_str());
  std::fflush(stderr);
}

void WINAPI serviceMain(DWORD, wchar_t**) {
  statusHandle = RegisterServiceCtrlHandlerExW(SERVICE_NAME, control, nullptr);
  if (!statusHandle) return;
  stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  report(SERVICE_START_PENDING);
  broker::BrokerServer server;
  try {
    server.start();
  } catch (const broker::BrokerStartError&) {
    report(SERVICE_STOPPED, ERROR_ADDRESS_ALREADY_ASSOCIATED);
    return;
  }
  report(SERVICE_RUNNING);
  WaitForSingleObject(stopEvent, INFINITE);
  server.stop();
  report(SERVICE_STOPPED);
}

int runInConsole() {
  broker::BrokerServer server(logToStderr);
  try {
    server.start();
  } catch (const broker::BrokerStartError& e) {
    logToStderr(e.what());
    return 2;
  }
  std::printf("listening %u\n", broker::BROKER_PORT);
  std::fflush(stdout);
  char buffer[256];
  DWORD got = 0;
  HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(input, buffer, sizeof buffer, &got, nullptr) && got > 0) {
  }
  server.stop();
  return 0;
}

int reservation(const broker::ReservationResult& result) {
  std::fprintf(result.ok ? stdout : stderr, "ringdesk-broker: %s\n", result.message.c_str());
  return result.ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 3;
  const std::wstring option = argc > 1 ? argv[1] : L"";
  if (option == L"--reserve") return reservation(broker::reservePort());
  if (option == L"--release") return reservation(broker::releasePort());
  if (option == L"--console") return runInConsole();
  if (!option.empty()) {
    std::fprintf(stderr, "ringdesk-broker: unknown option (--reserve, --release, --console)\n");
    return 1;
  }
  const SERVICE_TABLE_ENTRYW services[] = {{const_cast<wchar_t*>(SERVICE_NAME), serviceMain},
                                           {nullptr, nullptr}};
  if (!StartServiceCtrlDispatcherW(services)) {
    std::fprintf(stderr,
                 "ringdesk-broker: the service RingdeskBroker is started by the system "
                 "(error %lu); --console runs it here\n",
                 GetLastError());
    return 1;
  }
  return 0;
}
