#include "bridge/win/port_owner.h"

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <tlhelp32.h>

#include <string>
#include <vector>

#include "com/wide.h"

namespace bridge::win {

namespace {

// A process's file name from a snapshot of all processes: unlike opening the process, it needs
// no rights on another user's process.
std::string processName(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return {};
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  std::string name;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == pid) {
      name = com::toUtf8(std::wstring_view(entry.szExeFile));
      break;
    }
  }
  CloseHandle(snapshot);
  return name;
}

}  // namespace

std::optional<PortHolder> findPortHolder(int port) {
  if (port <= 0 || port > 65535) return std::nullopt;
  std::vector<unsigned char> buffer(16 * 1024);
  DWORD size = static_cast<DWORD>(buffer.size());
  DWORD result = ERROR_INSUFFICIENT_BUFFER;
  // The table grows between the calls when sockets open meanwhile: ask again a few times.
  for (int attempt = 0; attempt < 4 && result == ERROR_INSUFFICIENT_BUFFER; ++attempt) {
    buffer.resize(size);
    result =
        GetExtendedTcpTable(buffer.data(), &size, FALSE, AF_INET, TCP_TABLE_OWNER_PID_LISTENER, 0);
  }
  if (result != NO_ERROR) return std::nullopt;
  const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer.data());
  const DWORD loopback = htonl(INADDR_LOOPBACK);
  for (DWORD i = 0; i < table->dwNumEntries; ++i) {
    const MIB_TCPROW_OWNER_PID& row = table->table[i];
    if (ntohs(static_cast<u_short>(row.dwLocalPort)) != port) continue;
    if (row.dwLocalAddr != loopback && row.dwLocalAddr != INADDR_ANY) continue;
    if (row.dwOwningPid == GetCurrentProcessId()) continue;
    PortHolder holder;
    holder.pid = row.dwOwningPid;
    if (holder.pid == 0) return holder;  // Wine reports no owner for another process's socket
    holder.name = processName(row.dwOwningPid);
    DWORD theirs = 0;
    DWORD ours = 0;
    holder.otherSession = ProcessIdToSessionId(row.dwOwningPid, &theirs) &&
                          ProcessIdToSessionId(GetCurrentProcessId(), &ours) && theirs != ours;
    return holder;
  }
  return std::nullopt;
}

}  // namespace bridge::win
