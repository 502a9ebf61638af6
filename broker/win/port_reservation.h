// The persistent reservation of the broker's port (CreatePersistentTcpPortReservation), made by
// the package at install and removed at uninstall: while the broker is down, no user's program
// can bind the port in its place.
#pragma once

#include <string>

namespace broker {

struct ReservationResult {
  bool ok = false;
  std::string message;  // what was done, or why not, in English
};

ReservationResult reservePort();
ReservationResult releasePort();

}  // namespace broker
