// The date line of the debug log: now, in the user's short date and long time formats.
#pragma once

#include "control/call_host.h"

namespace control::win {

class LocalClock final : public control::HostClock {
 public:
  std::string localDateTimeText() override;
};

}  // namespace control::win
