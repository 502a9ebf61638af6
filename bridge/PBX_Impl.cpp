#include "bridge/PBX_Impl.h"

#include <cstdint>
#include <exception>
#include <string>

#include "bridge/line_format.h"
#include "remoting/oledate.h"

namespace bridge {

namespace {

// The status words that DoDone and DoObAfter look for.
constexpr std::string_view INBOUND_STATUS = "INBOUND";
constexpr std::string_view OUTBOUND_STATUS = "OUTBOUND";

// Makes one component call. Should it fail, "<what> failed: <the component's text>" goes into
// the operation's entry, as the *73 dial at login logs its failure, so that the agent's saved log
// keeps what the page only got in its error; the error then goes on to the caller unchanged.
template <class Call>
void callComponent(BridgeLog::Entry& entry, std::string_view what, Call call) {
  try {
    call();
  } catch (const std::exception& e) {
    entry.write({std::string(what) + " failed: " + e.what()});
    throw;
  } catch (...) {
    entry.write({std::string(what) + " failed"});
    throw;
  }
}

std::string featureDial(std::string_view code) { return std::string(code) + " Dial"; }

}  // namespace

Lib::Integer TPBX::Sum(Lib::Integer A, Lib::Integer B) {
  // wraps around on overflow
  return static_cast<Lib::Integer>(static_cast<std::uint32_t>(A) + static_cast<std::uint32_t>(B));
}

Lib::DateTime TPBX::GetServerTime() { return remoting::oleDateNow(); }

void TPBX::Connect() { frmMain.logEntry().write({"Server Connect"}); }

void TPBX::SetAppServer(const Lib::AnsiString&) {}  // accepted and dropped

bool TPBX::IsConnected() { return frmMain.IsConnected(); }

void TPBX::AutoCallAfter(bool value) {
  frmMain.logEntry().write(
      {value ? "자동 후처리 옵션 명령어 실행 : True" : "자동 후처리 옵션 명령어 실행 : False"});
}

void TPBX::AutoCallBack(const Lib::AnsiString& value) {
  auto entry = frmMain.logEntry();
  entry.write({formatLine("AutoCallBack Method : %s", {value})});
  callComponent(entry, "AutoCallback", [&] { frmMain.API().AutoCallback(value); });
}

void TPBX::SetGroup(const Lib::AnsiString& Value) {
  frmMain.logEntry().write({"그룹 번호 설정 명령어 실행 : " + Value});
  frmMain.setGroup(Value);
}

Lib::AnsiString TPBX::GetStatus() { return frmMain.Status(); }

std::unique_ptr<Lib::TUsers> TPBX::UserON() { return std::make_unique<Lib::TUsers>(); }

void TPBX::Answer() {
  auto entry = frmMain.logEntry();
  entry.write({"Answer Method"});
  callComponent(entry, "Answer", [&] { frmMain.API().Answer(frmMain.CallIdx()); });
}

void TPBX::Hangup() {
  auto entry = frmMain.logEntry();
  entry.write({"Hangup Method"});
  callComponent(entry, "Hangup", [&] { frmMain.API().Hangup(frmMain.CallIdx()); });
}

void TPBX::Dial(const Lib::AnsiString& Value) {
  auto entry = frmMain.logEntry();
  entry.write({formatLine("Dial Method : %s", {Value})});
  callComponent(entry, "Dial", [&] { frmMain.API().Dial(Value); });
}

void TPBX::Pickup(const Lib::AnsiString& Extension) {
  auto entry = frmMain.logEntry();
  entry.write({formatLine("Pickup Method : %s", {Extension})});
  callComponent(entry, "Pickup", [&] { frmMain.API().Pickup(Extension); });
}

void TPBX::Hold() {
  // One read of the current call index serves both the log line and the component.
  const Lib::Integer callIdx = frmMain.CallIdx();
  auto entry = frmMain.logEntry();
  entry.write({formatLine("Hold Method : %d", {callIdx})});
  callComponent(entry, "Hold", [&] { frmMain.API().Hold(callIdx); });
}

void TPBX::Login(const Lib::AnsiString& server_addr, const Lib::AnsiString& username,
                 const Lib::AnsiString& passwd) {
  auto entry = frmMain.logEntry();
  entry.write({"Login Method", formatLine("server_addr : %s, username:%s, passwd:%s",
                                          {server_addr, username, PASSWORD_MASK})});
  // A login begins a new session. What is still queued belongs to the one before, above all
  // the logout result that the PBX reported after the control had stopped polling: a poll of
  // the new session that came before its login result would take that for its own and stop.
  frmMain.clearItems();
  callComponent(entry, "OpenSession",
                [&] { frmMain.API().OpenSession(server_addr, username, passwd); });
}

void TPBX::Logout() {
  auto entry = frmMain.logEntry();
  entry.write({"Logout Method"});
  frmMain.clearItems();
  callComponent(entry, "CloseSession", [&] { frmMain.API().CloseSession(); });
}

void TPBX::Transfer(const Lib::AnsiString& Value) {
  auto entry = frmMain.logEntry();
  entry.write({formatLine("Transfer Method : %s", {Value})});
  callComponent(entry, "Transfer", [&] { frmMain.API().Transfer(frmMain.CallIdx(), Value); });
}

std::unique_ptr<Lib::TItems> TPBX::Events() { return frmMain.takeItems(); }

void TPBX::Noti(const Lib::AnsiString&, const Lib::AnsiString&) {
  frmMain.logEntry().write({"Noti Method"});
}

void TPBX::IsEvent(bool value) { frmMain.setIsEvent(value); }

struct TPBX::BreakTexts {
  std::string_view statusWord;
  std::string_view startLine;
  std::string_view noGroupLine;
  std::string_view donePrefix;  // followed by the group number and "명령어 실행"
};

void TPBX::breakCommand(const BreakTexts& texts) {
  auto entry = frmMain.logEntry();
  entry.write({texts.startLine});
  const std::string group = frmMain.Group();
  if (group.empty()) {
    entry.write({texts.noGroupLine});
    return;
  }
  frmMain.setStatus(std::string(texts.statusWord));
  const std::string code = std::string(Lib::AGENT_NOT_ACTIVE_CODE) + group;
  callComponent(entry, featureDial(code), [&] { frmMain.API().Dial(code); });
  entry.write({std::string(texts.donePrefix) + group + "명령어 실행"});
}

void TPBX::DoRest() {
  breakCommand({"REST", "휴식 명령어 실행 : DoRest", "그룹번호가 없어서 휴식 명령어 실행 중지",
                "휴식 상태로 설정후 *72"});
}

void TPBX::DoEdu() {
  breakCommand({"EDU", "교육 명령어 실행 : DoEdu", "그룹번호가 없어서 교육 명령어 실행 중지",
                "교육 상태로 설정후 *72"});
}

void TPBX::DoMeal() {
  breakCommand({"MEAL", "식사 명령어 실행 : DoMeal", "그룹번호가 없어서 식사 명령어 실행 중지",
                "식사 상태로 설정후 *72"});
}

void TPBX::DoMeet() {
  breakCommand({"MEET", "미팅 명령어 실행 : DoMeet", "그룹번호가 없어서 미팅 명령어 실행 중지",
                "미팅 상태로 설정후 *72"});
}

void TPBX::DoEtc() {
  breakCommand({"ETC", "기타 명령어 실행 : DoEtc", "그룹번호가 없어서 기타 명령어 실행 중지",
                "기타 상태로 설정후 *72"});
}

void TPBX::DoNotAct(const Lib::AnsiString& value) {
  // The status word is recorded before the group check, unlike the break commands.
  frmMain.setStatus(value);
  auto entry = frmMain.logEntry();
  entry.write({formatLine("후처리 명령어 실행 : DoNotAct(%s)", {value})});
  const std::string group = frmMain.Group();
  if (group.empty()) {
    entry.write({"그룹번호가 없어서 후처리 명령어 실행 중지"});
    return;
  }
  const std::string code = std::string(Lib::AGENT_NOT_ACTIVE_CODE) + group;
  callComponent(entry, featureDial(code), [&] { frmMain.API().Dial(code); });
  entry.write({group + "그룹번호로 후처리 실행"});
}

void TPBX::DoAct() {
  // No entry of its own: its failure is the entry's one line.
  auto entry = frmMain.logEntry();
  callComponent(entry, featureDial(Lib::AGENT_ACTIVE_CODE),
                [&] { frmMain.API().Dial(std::string(Lib::AGENT_ACTIVE_CODE)); });
}

void TPBX::DoDone() {
  auto entry = frmMain.logEntry();
  entry.write({"인바운드 명령어 실행 : 인바운드 후처리 명령"});
  if (frmMain.Status() != INBOUND_STATUS) {
    entry.write({"인바운드 상태가 아니라 명령어 취소"});
    return;
  }
  callComponent(entry, featureDial(Lib::AGENT_ACTIVE_CODE),
                [&] { frmMain.API().Dial(std::string(Lib::AGENT_ACTIVE_CODE)); });
  entry.write({"인바운드 상태로 아니라 *73 명령어 실행으로 인바운드 상태 해제 시작"});
}

void TPBX::DoObAfter() {
  auto entry = frmMain.logEntry();
  entry.write({"아웃바운드 명령어 실행 : 아웃바운드 후처리 명령"});
  if (frmMain.Status() != OUTBOUND_STATUS) {
    entry.write({"아웃바운드 상태가 아니라 명령어 취소"});
    return;
  }
  callComponent(entry, featureDial(Lib::AGENT_ACTIVE_CODE),
                [&] { frmMain.API().Dial(std::string(Lib::AGENT_ACTIVE_CODE)); });
  entry.write({"아웃바운드 상태라 *73 명령어로 아웃바운드 후처리 완료 실행"});
}

}  // namespace bridge
