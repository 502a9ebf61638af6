// TfrmMain, its bridge part (rd_bridge): the bridge state, the event queue, the handlers of the
// PBX API component's events and the texts of their codes. The rest of TfrmMain, the host (the
// window's handlers and the server they start and stop), is in frmMainU_host.cpp.
#include "bridge/frmMainU.h"

#include <exception>
#include <string_view>
#include <utility>

#include "bridge/line_format.h"

namespace bridge {

using namespace Lib::codes;  // the PBX's codes, as the component gives them

namespace {

// The feature codes that the bridge dials itself: their calls stay out of the queue unless
// IsEvent.
bool isFeaturePrefix(std::string_view prefix) {
  return prefix == Lib::AGENT_NOT_ACTIVE_CODE || prefix == Lib::AGENT_ACTIVE_CODE;
}

// A dialled call is a feature-code call when callee has at least three characters and they
// begin with a code; a disconnect only when callee has at least four. "*73" alone therefore
// counts when dialled and not when it ends.
bool isFeatureDial(std::string_view callee) {
  return callee.size() >= 3 && isFeaturePrefix(callee.substr(0, 3));
}
bool isFeatureDisconnect(std::string_view callee) {
  return callee.size() >= 4 && isFeaturePrefix(callee.substr(0, 3));
}

std::string callStatusLine(Lib::Integer status) {
  return "콜상태 : " + TfrmMain::CallStatus(status);
}

}  // namespace

TfrmMain::TfrmMain(pbxapi::PbxApi& api)
    : FAPI(api), FEvents(std::make_unique<ApiEventForwarder>(*this)) {
  FAPI.setEventSink(FEvents.get());
}

TfrmMain::~TfrmMain() { FAPI.setEventSink(nullptr); }

std::string TfrmMain::Group() const {
  std::lock_guard lock(FLock);
  return FGroup;
}

void TfrmMain::setGroup(std::string value) {
  std::lock_guard lock(FLock);
  FGroup = std::move(value);
}

std::string TfrmMain::Status() const {
  std::lock_guard lock(FLock);
  return FStatus;
}

void TfrmMain::setStatus(std::string value) {
  std::lock_guard lock(FLock);
  FStatus = std::move(value);
}

bool TfrmMain::IsConnected() const {
  std::lock_guard lock(FLock);
  return FIsConnected;
}

Lib::Integer TfrmMain::CallIdx() const {
  std::lock_guard lock(FLock);
  return FCallIdx;
}

bool TfrmMain::IsEvent() const {
  std::lock_guard lock(FLock);
  return FIsEvent;
}

void TfrmMain::setIsEvent(bool value) {
  std::lock_guard lock(FLock);
  FIsEvent = value;
}

std::unique_ptr<Lib::TItems> TfrmMain::Items() const {
  auto copy = std::make_unique<Lib::TItems>();
  FItems.copyTo(*copy);
  return copy;
}

std::unique_ptr<Lib::TItems> TfrmMain::takeItems() {
  // The queue's own items are handed over, not copies: the caller owns them from now on.
  auto batch = std::make_unique<Lib::TItems>();
  FItems.takeBatch(*batch, EVENTS_BATCH_BYTES);
  return batch;
}

void TfrmMain::clearItems() {
  EventLog::Dropped old;
  {
    std::lock_guard lock(FLock);
    old = FItems.dropPending();
  }
  // the old items are freed here, without the lock
}

int TfrmMain::itemCount() const { return FItems.waitingCount(); }

void TfrmMain::appendLocked(QueuedItem queued) { FItems.append(std::move(queued)); }

QueuedItem TfrmMain::queueable(std::unique_ptr<Lib::TItem> item) {
  const ItemCut cut = fitItem(*item, EVENTS_BATCH_BYTES);
  if (cut.encodedAfter != cut.encodedBefore) {
    logEntry().write({"Event texts cut to fit one Events reply: ID " + std::to_string(item->ID()) +
                      ", " + std::to_string(cut.encodedBefore) + " -> " +
                      std::to_string(cut.encodedAfter) + " bytes"});
  }
  return {std::move(item), cut.encodedAfter};
}

void TfrmMain::APISessionResult(Lib::Integer value) {
  const std::string text(Lib::sessionResultText(value));
  std::string dialFailure;
  if (value == SESSION_LOGGED_IN) {
    {
      std::lock_guard lock(FLock);
      FIsConnected = true;
    }
    // The agent is made active at once. Should the dial fail, the login result must still reach
    // the client, so the failure is logged and the handler goes on.
    try {
      FAPI.Dial(std::string(Lib::AGENT_ACTIVE_CODE));
    } catch (const std::exception& e) {
      dialFailure = std::string("*73 Dial failed: ") + e.what();
    } catch (...) {
      dialFailure = "*73 Dial failed";
    }
  }

  auto entry = logEntry();
  if (dialFailure.empty()) {
    entry.write({"SessionResult Event", text});
  } else {
    entry.write({"SessionResult Event", text, dialFailure});
  }

  auto item = Lib::makeSessionResultItem(value);
  QueuedItem queued = queueable(std::move(item));
  const bool clears = value == SESSION_LOGGED_IN || value == SESSION_LOGGED_OUT;
  EventLog::Dropped old;
  {
    // Emptying and queueing are one step, so the item is the first of the new session even
    // while other events are being queued.
    std::lock_guard lock(FLock);
    if (clears) old = FItems.dropPending(value == SESSION_LOGGED_OUT);
    appendLocked(std::move(queued));
  }
}

void TfrmMain::APIRequestResult(Lib::Integer value, const Lib::AnsiString& method,
                                const Lib::AnsiString& param) {
  logEntry().write(
      {"RequestResult Event", formatLine("result : %d:%s, method : %s, param : %s",
                                         {value, RequestStatus(value), method, param})});
  auto item = Lib::makeRequestResultItem(value, method, param);
  QueuedItem queued = queueable(std::move(item));
  std::lock_guard lock(FLock);
  appendLocked(std::move(queued));
}

void TfrmMain::APICallDialing(Lib::Integer call_idx, const Lib::AnsiString& caller_session_id,
                              const Lib::AnsiString& callee_session_id,
                              const Lib::AnsiString& caller, const Lib::AnsiString& callee,
                              const Lib::AnsiString& caller_channel,
                              const Lib::AnsiString& start_time, Lib::Integer status) {
  logEntry().write(
      {"CallDialing Event", callStatusLine(status),
       formatLine("call_idx:%d, caller_session_id:%s, callee_session_id:%s, caller:%s, "
                  "callee:%s, caller_channel:%s, start_time:%s, status:%d",
                  {call_idx, caller_session_id, callee_session_id, caller, callee, caller_channel,
                   start_time, status})});
  auto item = Lib::makeCallDialingItem(call_idx, caller_session_id, callee_session_id, caller,
                                       callee, caller_channel, start_time, status);
  const bool feature = isFeatureDial(callee);
  QueuedItem queued = queueable(std::move(item));
  std::lock_guard lock(FLock);
  FCallIdx = feature ? 0 : call_idx;
  if (!feature || FIsEvent) appendLocked(std::move(queued));
}

void TfrmMain::APICallRinging(Lib::Integer call_idx, const Lib::AnsiString& caller_session_id,
                              const Lib::AnsiString& callee_session_id,
                              const Lib::AnsiString& caller, const Lib::AnsiString& callee,
                              const Lib::AnsiString& caller_channel,
                              const Lib::AnsiString& callee_channel,
                              const Lib::AnsiString& service) {
  logEntry().write(
      {"CallRinging Event",
       formatLine("call_idx: %d, caller_session_id : %s, callee_session_id : %s, caller : %s, "
                  "callee : %s, caller_channel : %s, callee_channel : %s, service : %s",
                  {call_idx, caller_session_id, callee_session_id, caller, callee, caller_channel,
                   callee_channel, service})});
  auto item = Lib::makeCallRingingItem(call_idx, caller_session_id, callee_session_id, caller,
                                       callee, caller_channel, callee_channel, service);
  QueuedItem queued = queueable(std::move(item));
  std::lock_guard lock(FLock);
  FCallIdx = call_idx;
  appendLocked(std::move(queued));
}

void TfrmMain::APICallIncoming(Lib::Integer call_idx, const Lib::AnsiString& caller_session_id,
                               const Lib::AnsiString& callee_session_id,
                               const Lib::AnsiString& caller, const Lib::AnsiString& callee,
                               const Lib::AnsiString& caller_channel,
                               const Lib::AnsiString& callee_channel,
                               const Lib::AnsiString& start_time, Lib::Integer status) {
  logEntry().write(
      {"CallIncoming Event", callStatusLine(status),
       formatLine("call_idx: %d, caller_session_id:%s, callee_session_id:%s, caller:%s, "
                  "callee:%s, caller_channel:%s, callee_channel:%s, start_time:%s, status:%d",
                  {call_idx, caller_session_id, callee_session_id, caller, callee, caller_channel,
                   callee_channel, start_time, status})});
  auto item = Lib::makeCallIncomingItem(call_idx, caller_session_id, callee_session_id, caller,
                                        callee, caller_channel, callee_channel, start_time, status);
  QueuedItem queued = queueable(std::move(item));
  std::lock_guard lock(FLock);
  FCallIdx = call_idx;
  appendLocked(std::move(queued));
}

void TfrmMain::APICallAnswer(Lib::Integer call_idx, const Lib::AnsiString& caller_session_id,
                             const Lib::AnsiString& callee_session_id,
                             const Lib::AnsiString& caller, const Lib::AnsiString& callee,
                             const Lib::AnsiString& caller_channel,
                             const Lib::AnsiString& callee_channel,
                             const Lib::AnsiString& answer_time) {
  logEntry().write(
      {"CallAnswer Event",
       formatLine("call_idx:%d, caller_session_id:%s, callee_session_id:%s, caller:%s, "
                  "callee:%s, caller_channel:%s, callee_channel:%s, answer_time:%s",
                  {call_idx, caller_session_id, callee_session_id, caller, callee, caller_channel,
                   callee_channel, answer_time})});
  auto item = Lib::makeCallAnswerItem(call_idx, caller_session_id, callee_session_id, caller,
                                      callee, caller_channel, callee_channel, answer_time);
  QueuedItem queued = queueable(std::move(item));
  std::lock_guard lock(FLock);
  FCallIdx = call_idx;
  appendLocked(std::move(queued));
}

void TfrmMain::APICallDisconnect(Lib::Integer call_idx, const Lib::AnsiString& caller_session_id,
                                 const Lib::AnsiString& callee_session_id,
                                 const Lib::AnsiString& caller, const Lib::AnsiString& callee,
                                 const Lib::AnsiString& caller_channel,
                                 const Lib::AnsiString& callee_channel,
                                 const Lib::AnsiString& end_time, Lib::Integer call_duration,
                                 Lib::Integer callee_only_disconnected, Lib::Integer status) {
  logEntry().write(
      {"CallDisconnect Event", callStatusLine(status),
       formatLine("call_idx:%d, caller_session_id:%s, callee_session_id:%s, caller:%s, "
                  "callee:%s, caller_channel:%s, callee_channel:%s, end_time:%s, "
                  "call_duration:%d, callee_only_disconnected:%d, status:%d",
                  {call_idx, caller_session_id, callee_session_id, caller, callee, caller_channel,
                   callee_channel, end_time, call_duration, callee_only_disconnected, status})});
  auto item = Lib::makeCallDisconnectItem(call_idx, caller_session_id, callee_session_id, caller,
                                          callee, caller_channel, callee_channel, end_time,
                                          call_duration, callee_only_disconnected, status);
  const bool feature = isFeatureDisconnect(callee);
  QueuedItem queued = queueable(std::move(item));
  std::lock_guard lock(FLock);
  if (FCallIdx == call_idx) FCallIdx = 0;  // another call's end leaves the agent's current call
  if (!feature || FIsEvent) appendLocked(std::move(queued));
}

void TfrmMain::APICallRecorded(Lib::Integer call_idx, const Lib::AnsiString& caller_session_id,
                               const Lib::AnsiString& callee_session_id,
                               const Lib::AnsiString& caller, const Lib::AnsiString& callee,
                               const Lib::AnsiString& caller_channel,
                               const Lib::AnsiString& callee_channel,
                               const Lib::AnsiString& end_time, Lib::Integer call_duration,
                               const Lib::AnsiString& file_path, Lib::Integer record_duration) {
  logEntry().write(
      {"CallRecorded Event",
       formatLine("call_idx: %d, caller_session_id : %s, callee_session_id : %s, caller : %s, "
                  "callee : %s, caller_channel : %s, callee_channel : %s, end_time: %s; "
                  "call_duration: %d, file_path: %s; record_duration: %d",
                  {call_idx, caller_session_id, callee_session_id, caller, callee, caller_channel,
                   callee_channel, end_time, call_duration, file_path, record_duration})});
  auto item = Lib::makeCallRecordedItem(call_idx, caller_session_id, callee_session_id, caller,
                                        callee, caller_channel, callee_channel, end_time,
                                        call_duration, file_path, record_duration);
  QueuedItem queued = queueable(std::move(item));
  std::lock_guard lock(FLock);
  appendLocked(std::move(queued));
}

std::string TfrmMain::CallStatus(Lib::Integer Value) {
  return std::string(Lib::callStateText(Value));
}

std::string TfrmMain::RequestStatus(Lib::Integer Value) {
  return std::string(Lib::requestResultText(Value));
}

}  // namespace bridge
