// TCALL, the Phonelet control's own class: its settings and session state, the members that page
// scripts call (each one remote call of the PBX service to Ringdesk on 127.0.0.1), the 300 ms
// event pump that turns Ringdesk's queued event items into page events, the session results and
// the handlers of failed calls.
//
// Portable: it talks to its host through CallHost (timer, debug log view, error box, clock) and
// to the page through ICALLEvents. The Windows layer wraps it in the ActiveX object, owns the
// form's standard properties (visibility, colour, active, double buffering, enabled), turns a
// member's exception into E_UNEXPECTED with error info, and calls TimerTimer on each tick.
//
// Everything runs on the page's thread; nothing here takes a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "contract/Lib_Intf.h"
#include "contract/lib_codes.h"
#include "control/call_host.h"
#include "control/ICALLEvents.h"
#include "remoting/message_codec.h"
#include "remoting/bin_message.h"
#include "remoting/errors.h"

namespace control {

inline constexpr std::int32_t DEFAULT_PORT = 8080;  // not Ringdesk's: the page sets Port

// Session result codes that the control acts on itself.
inline constexpr std::int32_t SESSION_LOGIN = Lib::SESSION_LOGGED_IN;    // keeps the poll running
inline constexpr std::int32_t SESSION_LOGOUT = Lib::SESSION_LOGGED_OUT;  // also after a failed call

std::string targetUrlFor(std::int32_t port);  // "http://127.0.0.1:<port>/bin"

class TCALL {
 public:
  using Integer = std::int32_t;
  using SetTargetUrl = std::function<void(const std::string& url)>;

  // With its own HTTP client channel, targeting targetUrlFor(DEFAULT_PORT).
  explicit TCALL(CallHost host);
  // Over `channel`, which outlives the control; `setTargetUrl` points it at a new URL (the Port
  // writer). The channel's onException is wired to ChannelException and unwired again on
  // destruction.
  TCALL(CallHost host, remoting::ClientChannel& channel, SetTargetUrl setTargetUrl);
  ~TCALL();
  TCALL(const TCALL&) = delete;
  TCALL& operator=(const TCALL&) = delete;

  // A new client proxy bound to the control's channel and message, for exactly one call.
  std::unique_ptr<Lib::IPBX> Svr();

  // The page's event sink, or nullptr when the page disconnects it; not owned.
  void setSink(ICALLEvents* events) { FEvents = events; }
  ICALLEvents* sink() const { return FEvents; }

  // The scripting members. A member that calls Ringdesk does its local work first, then one
  // remote call through a fresh Svr; a failed call runs the failure handlers below and then
  // throws to the caller (the local work stays done).
  void DoAnswer();
  void DoHangup();
  void DoDial();  // nothing when the trimmed number is empty; sends the number untrimmed
  const std::string& PBXServer() const { return FPBXServer; }
  void setPBXServer(const std::string& value) { FPBXServer = value; }
  std::string DialNum() const;  // without leading and trailing characters <= U+0020
  void setDialNum(const std::string& value) { FDialNum = value; }
  void DoLogon(const std::string& userid, const std::string& password);
  void DoLogout();
  bool IsConnected() const { return FIsConnected; }
  const std::string& Group() const { return FGroup; }
  void setGroup(const std::string& value);  // stored even when the call fails
  const std::string& AppServer() const { return FAppServer; }
  void setAppServer(const std::string& value) { FAppServer = value; }  // never sent
  const std::string& Status() const { return FStatus; }
  void DoDone();
  void DoObAfter();
  void setAutoCallAfter(bool value);  // write only
  void DoRest();
  void DoEdu();
  void DoMeal();
  void DoMeet();
  void DoEtc();
  void DoTransfer(const std::string& Value);
  const std::string& ErrMsg() const { return FErrMsg; }
  Integer Port() const { return FPort; }
  void setPort(Integer value);  // stores, then retargets the channel
  void DoHold();
  void Noti(const std::string& CallID, const std::string& Msg);
  void DoPickup(const std::string& Value);
  void DoAct();  // empties Status first
  bool IsDebug() const { return FIsDebug; }
  void setIsDebug(bool value);              // clears the log view, then shows or hides it
  void DoNotAct(const std::string& Value);  // stores Value into Status first
  void setIsEvent(bool value);              // write only

  // Applies a session result: logged out and the poll stopped, except 12292 (logged in, poll
  // running); then OnSessionResult with the code's text, if a sink is held.
  void SessionResult(Integer value);

  // One poll pass: fetches Ringdesk's queued items and fires one page event per item, in list
  // order. Never throws: a failure ends the pass and is shown in the error box. A tick that
  // arrives while a pass is running (a page handler waiting in a modal dialog pumps messages) is
  // skipped, so the page never sees a newer item before an older one; the items wait in
  // Ringdesk's queue for the next tick.
  void TimerTimer();

  // The failure handlers of the channel and the message. Each stores the message into ErrMsg
  // and applies the logout session result; the failure then goes on to the caller.
  void ChannelException(const remoting::RemotingError& anException, bool& aRetry);
  void MessageServerException(const remoting::ServerException& anException, bool& RaiseException);
  void ChannelAsyncException(const remoting::RemotingError& anException);  // no async calls made

  // Forwarders of the form's own events to the page (nothing without a sink). The form's
  // creation event is never forwarded: it is over before the forwarders are bound.
  void ActivateEvent();
  void AfterMonitorDpiChangedEvent(Integer OldDPI, Integer NewDPI);
  void BeforeMonitorDpiChangedEvent(Integer OldDPI, Integer NewDPI);
  void DeactivateEvent();
  void DestroyEvent();
  void PaintEvent();

 private:
  void wire();
  void deliver(const Lib::TItem& item);  // fires one item's event and writes its log lines
  void log(const std::string& line);     // only while the log view is visible

  CallHost host_;
  std::unique_ptr<remoting::ClientChannel> ownChannel_;  // null when the channel was handed in
  remoting::ClientChannel& channel_;
  SetTargetUrl setTargetUrl_;
  remoting::BinMessage message_;
  bool inPass_ = false;  // a timer pass is running

  Integer FPort = DEFAULT_PORT;
  std::string FPBXServer;
  std::string FDialNum;
  std::string FGroup;
  std::string FAppServer;
  std::string FStatus;
  bool FIsConnected = false;
  std::string FErrMsg;  // only the next failure replaces it
  ICALLEvents* FEvents = nullptr;
  bool FIsDebug = false;
};

}  // namespace control
