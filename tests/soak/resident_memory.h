// The process's resident memory, for checking that a long run gives its memory back.
#pragma once

#include <cstdint>

namespace soak {

// Bytes of this process now in RAM: the resident set on Linux, the working set on Windows;
// 0 when the system does not tell.
std::uint64_t residentBytes();

// Bytes the C heap has handed out and not had back (glibc's mallinfo2); 0 where it is not known.
// Unlike the resident set it does not count memory the allocator keeps for reuse, such as the
// arenas of threads that have ended.
std::uint64_t heapInUseBytes();

}  // namespace soak
