// The process that listens on a TCP port of this PC, found in the system's table of listening
// sockets with their owners.
#pragma once

#include <optional>

#include "bridge/port_holder.h"

namespace bridge::win {

// The listener on 127.0.0.1:<port> or on every address at <port>, other than this process.
std::optional<PortHolder> findPortHolder(int port);

}  // namespace bridge::win
