// The single-instance check: one Ringdesk per logon session, held by a named mutex.
#pragma once

#include <string>

namespace bridge::win {

enum class InstanceClaim { Claimed, AlreadyRunning };

// Opens the mutex `name`; when it exists another copy runs. Otherwise creates it with this
// process as its owner and leaves its handle open for the rest of the process: the mutex goes
// when the process ends. A copy that finds the mutex appear while it was about to create it
// counts as a second copy too.
InstanceClaim claimInstanceMutex(const std::wstring& name);

}  // namespace bridge::win
