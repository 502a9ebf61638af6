#include "bridge/port_holder.h"

namespace bridge {

namespace {

bool isRingdesk(const std::string& name) {
  std::string lower;
  for (char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return lower == "ringdesk.exe";
}

}  // namespace

std::string portInUseMessage(int port, const PortHolder& holder, const std::string& error) {
  const std::string portText = std::to_string(port);
  std::string text = "포트 " + portText + "을(를) 다른 프로그램이 사용하고 있습니다";
  if (holder.pid != 0) {
    text += ": " + (holder.name.empty() ? std::string("알 수 없는 프로그램") : holder.name) +
            " (PID " + std::to_string(holder.pid) + ")";
  }
  if (holder.otherSession) text += ", 다른 사용자의 세션";
  text += ".\n\n";
  if (isRingdesk(holder.name) && holder.otherSession) {
    // A terminal server: the port on 127.0.0.1 is one for the whole machine.
    text +=
        "이 PC의 다른 세션에서 Ringdesk가 실행 중입니다. 포트는 PC 하나에 하나뿐이므로 한 PC에서는 "
        "한 사람의 세션에서만 Ringdesk를 사용할 수 있습니다. 그 세션의 Ringdesk를 종료하십시오.";
  } else {
    text +=
        "그 프로그램을 종료한 뒤 \"시작\"을 누르거나, \"포트\"에 다른 번호를 입력하고 \"시작\"을 "
        "누른 뒤 페이지의 Port를 같은 번호로 바꾸십시오.";
  }
  if (!error.empty()) text += "\n\n(" + error + ")";
  return text;
}

}  // namespace bridge
