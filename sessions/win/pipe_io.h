// Overlapped reads and writes on a pipe, each bounded by a deadline and ended by a stop event:
// what lets the pipe's server and client keep their limits against a peer that stalls.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstddef>
#include <string_view>

namespace sessions {

using PipeClock = std::chrono::steady_clock;

enum class IoResult { DONE, CLOSED, TIMED_OUT, STOPPED, FAILED };
// CLOSED: the peer closed its end (or disconnected); FAILED: another error of the system.

struct IoStop {
  HANDLE event = nullptr;  // signalled to end the operation; none when nullptr
  // When the event is signalled, the operation may still go on for this long (a reply under way
  // gets a moment to be taken), within its deadline; zero: it ends at once.
  std::chrono::milliseconds grace{0};
};

// Reads what is there, up to `size` bytes, waiting for at least one; `got` is how many came.
IoResult readSome(HANDLE pipe, char* buffer, std::size_t size, std::size_t& got,
                  PipeClock::time_point deadline, IoStop stop = {});
// Writes all of `bytes`.
IoResult writeAll(HANDLE pipe, std::string_view bytes, PipeClock::time_point deadline,
                  IoStop stop = {});

// Waits for an overlapped operation started on `pipe` with `overlapped` (its event set): on the
// deadline or the stop it is cancelled, and its end awaited, before this returns.
IoResult awaitIo(HANDLE pipe, OVERLAPPED& overlapped, DWORD& transferred,
                 PipeClock::time_point deadline, IoStop stop);

}  // namespace sessions
