#include "control/CallU.h"

#include <exception>
#include <string_view>
#include <utility>

#include "control/item_page_events.h"  // fireItemPageEvent, made from contract/lib.def

#include "remoting/http_client.h"

namespace control {

namespace {

std::string str(std::int32_t value) { return std::to_string(value); }

bool isBlank(char c) { return static_cast<unsigned char>(c) <= 0x20; }
// Blanks and control characters: every code point up to U+0020. In UTF-8 these are exactly the
// bytes up to 0x20, since every byte of a longer sequence is 0x80 or above.

std::string trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

}  // namespace

std::string targetUrlFor(std::int32_t port) { return "http://127.0.0.1:" + str(port) + "/bin"; }

TCALL::TCALL(CallHost host)
    : host_(host),
      ownChannel_(std::make_unique<remoting::HttpClientChannel>()),
      channel_(*ownChannel_),
      setTargetUrl_([channel = static_cast<remoting::HttpClientChannel*>(ownChannel_.get())](
                        const std::string& url) { channel->setTargetUrl(url); }) {
  setTargetUrl_(targetUrlFor(FPort));
  wire();
}

TCALL::TCALL(CallHost host, remoting::ClientChannel& channel, SetTargetUrl setTargetUrl)
    : host_(host), channel_(channel), setTargetUrl_(std::move(setTargetUrl)) {
  setTargetUrl_(targetUrlFor(FPort));
  wire();
}

TCALL::~TCALL() {
  if (!ownChannel_) channel_.onException = nullptr;  // the channel outlives us
}

void TCALL::wire() {
  channel_.onException = [this](const remoting::RemotingError& error, bool& retry) {
    ChannelException(error, retry);
  };
  message_.onServerException = [this](const remoting::ServerException& error, bool& raise) {
    MessageServerException(error, raise);
  };
}

std::unique_ptr<Lib::IPBX> TCALL::Svr() {
  return std::make_unique<Lib::TPBX_Proxy>(message_, channel_);
}

// ---- Members -------------------------------------------------------------------------------

void TCALL::DoAnswer() { Svr()->Answer(); }
void TCALL::DoHangup() { Svr()->Hangup(); }

void TCALL::DoDial() {
  if (trimmed(FDialNum).empty()) return;
  Svr()->Dial(FDialNum);
}

std::string TCALL::DialNum() const { return trimmed(FDialNum); }

void TCALL::DoLogon(const std::string& userid, const std::string& password) {
  if (FPBXServer.empty()) return;
  host_.timer.enable();
  Svr()->Login(FPBXServer, userid, password);
}

void TCALL::DoLogout() {
  host_.timer.disable();
  Svr()->Logout();
}

void TCALL::setGroup(const std::string& value) {
  FGroup = value;
  Svr()->SetGroup(value);
}

void TCALL::DoDone() { Svr()->DoDone(); }
void TCALL::DoObAfter() { Svr()->DoObAfter(); }
void TCALL::setAutoCallAfter(bool value) { Svr()->AutoCallAfter(value); }
void TCALL::DoRest() { Svr()->DoRest(); }
void TCALL::DoEdu() { Svr()->DoEdu(); }
void TCALL::DoMeal() { Svr()->DoMeal(); }
void TCALL::DoMeet() { Svr()->DoMeet(); }
void TCALL::DoEtc() { Svr()->DoEtc(); }
void TCALL::DoTransfer(const std::string& Value) { Svr()->Transfer(Value); }

void TCALL::setPort(Integer value) {
  FPort = value;
  setTargetUrl_(targetUrlFor(value));
}

void TCALL::DoHold() { Svr()->Hold(); }
void TCALL::Noti(const std::string& CallID, const std::string& Msg) { Svr()->Noti(CallID, Msg); }
void TCALL::DoPickup(const std::string& Value) { Svr()->Pickup(Value); }

void TCALL::DoAct() {
  FStatus.clear();
  Svr()->DoAct();
}

void TCALL::setIsDebug(bool value) {
  host_.memo.clear();
  FIsDebug = value;
  if (value) {
    host_.memo.show();
  } else {
    host_.memo.hide();
  }
}

void TCALL::DoNotAct(const std::string& Value) {
  FStatus = Value;
  Svr()->DoNotAct(Value);
}

void TCALL::setIsEvent(bool value) { Svr()->IsEvent(value); }

// ---- Session results and failures ----------------------------------------------------------

void TCALL::SessionResult(Integer value) {
  FStatus.clear();
  FIsConnected = false;
  host_.timer.disable();
  const std::string text(Lib::sessionResultText(value));
  if (value == SESSION_LOGIN) {
    FIsConnected = true;
    host_.timer.enable();
  }
  if (FEvents) FEvents->OnSessionResult(value, text);
}

void TCALL::ChannelException(const remoting::RemotingError& anException, bool& aRetry) {
  aRetry = false;
  FErrMsg = anException.what();
  SessionResult(SESSION_LOGOUT);
}

void TCALL::MessageServerException(const remoting::ServerException& anException,
                                   bool& RaiseException) {
  RaiseException = true;
  host_.timer.disable();
  FErrMsg = anException.what();
  SessionResult(SESSION_LOGOUT);
}

void TCALL::ChannelAsyncException(const remoting::RemotingError& anException) {
  FErrMsg = anException.what();
  SessionResult(SESSION_LOGOUT);
}

// ---- Form events ---------------------------------------------------------------------------

void TCALL::ActivateEvent() {
  if (FEvents) FEvents->OnActivate();
}
void TCALL::AfterMonitorDpiChangedEvent(Integer OldDPI, Integer NewDPI) {
  if (FEvents) FEvents->OnAfterMonitorDpiChanged(OldDPI, NewDPI);
}
void TCALL::BeforeMonitorDpiChangedEvent(Integer OldDPI, Integer NewDPI) {
  if (FEvents) FEvents->OnBeforeMonitorDpiChanged(OldDPI, NewDPI);
}
void TCALL::DeactivateEvent() {
  if (FEvents) FEvents->OnDeactivate();
}
void TCALL::DestroyEvent() {
  if (FEvents) FEvents->OnDestroy();
}
void TCALL::PaintEvent() {
  if (FEvents) FEvents->OnPaint();
}

// ---- The poll ------------------------------------------------------------------------------

void TCALL::log(const std::string& line) {
  if (host_.memo.visible()) host_.memo.append(line);
}

namespace {

// "name:value, name:value, ...": an item's fields as its log line shows them.
std::string fieldList(const std::vector<std::pair<std::string_view, std::string>>& fields) {
  std::string line;
  for (const auto& [name, value] : fields) {
    if (!line.empty()) line += ", ";
    line.append(name).append(":").append(value);
  }
  return line;
}

}  // namespace

void TCALL::deliver(const Lib::TItem& i) {
  // Each event goes to the sink held at that moment: a page handler may disconnect it mid-pass.
  // A call event (kinds 1 to 6) logs "[OnCallAnswer]" and then its fields; a request result
  // one line, "OnRequestResult : " followed by its fields.
  if (const auto fired = control::fireItemPageEvent(i, FEvents)) {
    const std::string fields = fieldList(fired->fields);
    if (i.ID() <= Lib::ITEM_CALL_RINGING) {
      log("[" + std::string(fired->pageEvent) + "]");
      log(fields);
    } else {
      log(std::string(fired->pageEvent) + " : " + fields);
    }
    return;
  }
  switch (i.ID()) {
    case Lib::ITEM_SESSION_RESULT:
      SessionResult(i.value());
      log("OnSessionResult : value:" + str(i.value()));
      break;
    case Lib::ITEM_CALL_STATUS:
      if (FEvents) FEvents->OnCallStatus(i.caller_session_id(), i.status() == 1);
      log("OnCallStatus : status:" + i.caller_session_id() + ", value:" + str(i.status()) + ")");
      break;
    case Lib::ITEM_NOTICE:
      if (FEvents) FEvents->OnNoti(i.caller_session_id(), i.callee_session_id(), i.param());
      break;
    default: break;  // no such kind: skipped
  }
}

void TCALL::TimerTimer() {
  if (inPass_) return;
  if (!FEvents) return;  // without a sink Ringdesk's queue is left alone
  inPass_ = true;
  struct PassEnd {
    bool& flag;
    ~PassEnd() { flag = false; }
  } passEnd{inPass_};

  try {
    // The list belongs to this pass and is released when it ends, also by a failure.
    const std::unique_ptr<Lib::TItems> items = Svr()->Events();
    if (!items) return;
    const int count = items->Count();  // items queued meanwhile come with a later pass
    for (int index = 0; index < count; ++index) {
      const Lib::TItem* item = (*items)[index];
      if (!item) continue;  // a nil element carries no event
      log("[" + host_.clock.localDateTimeText() + "]");
      deliver(*item);
    }
  } catch (const std::exception& error) {
    host_.errorBox.showError(error.what());
  } catch (...) {
    host_.errorBox.showError("Unknown error");
  }
}

}  // namespace control
