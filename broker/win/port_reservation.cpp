#include "broker/win/port_reservation.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdint>

#include "broker/win/broker_server.h"

namespace broker {

namespace {

// Looked up at run time: a system without them (Wine has neither) still runs the broker, and
// the package's custom action reports the failure.
using CreateReservation = ULONG(WINAPI*)(USHORT, USHORT, PULONG64);
using DeleteReservation = ULONG(WINAPI*)(USHORT, USHORT);

FARPROC iphlpapi(const char* name) {
  HMODULE module = LoadLibraryW(L"iphlpapi.dll");
  return module ? GetProcAddress(module, name) : nullptr;
}

std::string shownPort() { return "TCP port " + std::to_string(BROKER_PORT); }

}  // namespace

ReservationResult reservePort() {
  const auto create = reinterpret_cast<CreateReservation>(
      reinterpret_cast<void*>(iphlpapi("CreatePersistentTcpPortReservation")));
  if (!create)
    return {false, "This system has no CreatePersistentTcpPortReservation: " + shownPort() +
                       " cannot be reserved"};
  ULONG64 token = 0;
  // The port in network byte order, as the function takes it.
  const ULONG result = create(htons(BROKER_PORT), 1, &token);
  if (result == ERROR_SHARING_VIOLATION) return {true, shownPort() + " is reserved already"};
  if (result != NO_ERROR)
    return {false, "Reserving " + shownPort() + " failed (error " + std::to_string(result) + ")"};
  return {true, shownPort() + " is reserved"};
}

ReservationResult releasePort() {
  const auto remove = reinterpret_cast<DeleteReservation>(
      reinterpret_cast<void*>(iphlpapi("DeletePersistentTcpPortReservation")));
  if (!remove)
    return {false, "This system has no DeletePersistentTcpPortReservation: " + shownPort() +
                       " cannot be released"};
  const ULONG result = remove(htons(BROKER_PORT), 1);
  if (result == ERROR_NOT_FOUND) return {true, shownPort() + " was not reserved"};
  if (result != NO_ERROR)
    return {false, "Releasing " + shownPort() + " failed (error " + std::to_string(result) + ")"};
  return {true, shownPort() + " is released"};
}

}  // namespace broker
