// TPBX: the service object of the PBX service. The server makes one for every call and releases
// it afterwards, so it keeps nothing of its own: every operation works on the main window's
// bridge state and its PBX API component.
//
// Each operation writes its log entry first and then changes the state or calls the component.
// Login and Logout empty the event queue before they call the component: each begins or ends a
// session, and nothing queued before belongs to the next one.
// A failing component call ends the operation with its error, after the log entry, which then
// ends with the line "<call> failed: <the error's text>" ("Dial failed: ...", "*72301 Dial
// failed: ..." for a status command's dial); whatever the operation changed before the call
// stays changed.
#pragma once

#include "bridge/frmMainU.h"
#include "contract/Lib_Intf.h"

namespace bridge {

inline constexpr std::string_view PASSWORD_MASK = "********";
// Written in place of the password in the Login line, whatever the password is.

class TPBX : public Lib::IPBX {
 public:
  explicit TPBX(TfrmMain& frm) : frmMain(frm) {}

  Lib::Integer Sum(Lib::Integer A, Lib::Integer B) override;
  Lib::DateTime GetServerTime() override;
  void Connect() override;
  void SetAppServer(const Lib::AnsiString& Value) override;
  bool IsConnected() override;
  void AutoCallAfter(bool value) override;
  void AutoCallBack(const Lib::AnsiString& value) override;
  void SetGroup(const Lib::AnsiString& Value) override;
  Lib::AnsiString GetStatus() override;
  std::unique_ptr<Lib::TUsers> UserON() override;
  void Answer() override;
  void Hangup() override;
  void Dial(const Lib::AnsiString& Value) override;
  void Pickup(const Lib::AnsiString& Extension) override;
  void Hold() override;
  void Login(const Lib::AnsiString& server_addr, const Lib::AnsiString& username,
             const Lib::AnsiString& passwd) override;
  void Logout() override;
  void Transfer(const Lib::AnsiString& Value) override;
  std::unique_ptr<Lib::TItems> Events() override;
  void Noti(const Lib::AnsiString& CallID, const Lib::AnsiString& Msg) override;

  // The agent status commands: break, after-call work and back to work, dialled as the PBX's
  // feature codes "*72" + group number (not active in the group) and "*73" (active again).
  void DoDone() override;
  void DoObAfter() override;
  void DoRest() override;
  void DoEdu() override;
  void DoMeal() override;
  void DoMeet() override;
  void DoEtc() override;
  void DoAct() override;
  void DoNotAct(const Lib::AnsiString& value) override;
  void IsEvent(bool value) override;

 private:
  struct BreakTexts;
  void breakCommand(const BreakTexts& texts);

  TfrmMain& frmMain;
};

}  // namespace bridge
