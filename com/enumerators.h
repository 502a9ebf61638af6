// The enumerators of connection points and of their connections: snapshots taken when the
// enumerator is made, holding their own references.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <vector>

#include "com/com_ptr.h"

namespace com {

struct Connection {
  DWORD cookie = 0;
  ComPtr<IUnknown> sink;
};

ComPtr<IEnumConnections> enumerateConnections(const std::vector<Connection>& connections);
ComPtr<IEnumConnectionPoints> enumerateConnectionPoints(
    const std::vector<ComPtr<IConnectionPoint>>& points);

}  // namespace com
