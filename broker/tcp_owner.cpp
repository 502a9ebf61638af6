#include "broker/tcp_owner.h"

namespace broker {

std::optional<std::uint32_t> clientOwner(const std::vector<TcpRow>& rows, const AcceptedEnds& ends,
                                         std::uint32_t brokerPid) {
  std::optional<std::uint32_t> owner;
  for (const TcpRow& row : rows) {
    // A closed connection of the same four numbers lingers in TIME_WAIT with no owner.
    if (row.state == TCP_STATE_LISTEN || row.state == TCP_STATE_TIME_WAIT) continue;
    if (row.local != ends.peer || row.remote != ends.listener) continue;
    if (owner && *owner != row.ownerPid) return std::nullopt;  // two claims: trust neither
    owner = row.ownerPid;
  }
  if (!owner || *owner == 0 || *owner == brokerPid) return std::nullopt;
  return owner;
}

}  // namespace broker
