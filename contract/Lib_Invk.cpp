#include "contract/Lib_Invk.h"

#include <utility>

namespace Lib {

using remoting::MessageReader;
using remoting::MessageWriter;
using remoting::RemotingError;

namespace {

MessageWriter replyTo(const MessageReader& request, std::string_view messageName) {
  return MessageWriter::call(request.clientId(), PBX_SERVICE_NAME, messageName);
}

}  // namespace

std::string TPBX_Invoker::invoke(std::string_view method, MessageReader& request) {
  // The service declares no roles, so every caller passes the roles check.
  using Operation = std::string (TPBX_Invoker::*)(MessageReader&);
  static constexpr std::pair<std::string_view, Operation> OPERATIONS[] = {
      {"Sum", &TPBX_Invoker::Invoke_Sum},
      {"GetServerTime", &TPBX_Invoker::Invoke_GetServerTime},
      {"Connect", &TPBX_Invoker::Invoke_Connect},
      {"SetAppServer", &TPBX_Invoker::Invoke_SetAppServer},
      {"IsConnected", &TPBX_Invoker::Invoke_IsConnected},
      {"AutoCallAfter", &TPBX_Invoker::Invoke_AutoCallAfter},
      {"AutoCallBack", &TPBX_Invoker::Invoke_AutoCallBack},
      {"SetGroup", &TPBX_Invoker::Invoke_SetGroup},
      {"GetStatus", &TPBX_Invoker::Invoke_GetStatus},
      {"UserON", &TPBX_Invoker::Invoke_UserON},
      {"Answer", &TPBX_Invoker::Invoke_Answer},
      {"Hangup", &TPBX_Invoker::Invoke_Hangup},
      {"Dial", &TPBX_Invoker::Invoke_Dial},
      {"Pickup", &TPBX_Invoker::Invoke_Pickup},
      {"Hold", &TPBX_Invoker::Invoke_Hold},
      {"Login", &TPBX_Invoker::Invoke_Login},
      {"Logout", &TPBX_Invoker::Invoke_Logout},
      {"Transfer", &TPBX_Invoker::Invoke_Transfer},
      {"Events", &TPBX_Invoker::Invoke_Events},
      {"Noti", &TPBX_Invoker::Invoke_Noti},
      {"DoDone", &TPBX_Invoker::Invoke_DoDone},
      {"DoObAfter", &TPBX_Invoker::Invoke_DoObAfter},
      {"DoRest", &TPBX_Invoker::Invoke_DoRest},
      {"DoEdu", &TPBX_Invoker::Invoke_DoEdu},
      {"DoMeal", &TPBX_Invoker::Invoke_DoMeal},
      {"DoMeet", &TPBX_Invoker::Invoke_DoMeet},
      {"DoEtc", &TPBX_Invoker::Invoke_DoEtc},
      {"DoAct", &TPBX_Invoker::Invoke_DoAct},
      {"DoNotAct", &TPBX_Invoker::Invoke_DoNotAct},
      {"IsEvent", &TPBX_Invoker::Invoke_IsEvent},
  };
  for (const auto& [name, operation] : OPERATIONS) {
    if (name == method) return (this->*operation)(request);
  }
  throw RemotingError(std::string(remoting::MESSAGE_ERROR_CLASS),
                      "Unknown method \"" + remoting::echoed(method) + "\" of service \"" +
                          std::string(PBX_SERVICE_NAME) + "\"");
}

// Parameters are read into locals first, one statement each: the order of a call's arguments
// is not the order they are evaluated in, and the wire order is the declaration order. Then the
// request must be at its end: bytes left over (a form's tail, a damaged message) are refused
// before the operation is called.

std::string TPBX_Invoker::Invoke_Sum(MessageReader& request) {
  const Integer A = request.readInteger("A");
  const Integer B = request.readInteger("B");
  request.expectEnd();
  const Integer result = service_->Sum(A, B);
  auto reply = replyTo(request, "SumResponse");
  reply.writeInteger("Result", result);
  return std::move(reply).take();
}

std::string TPBX_Invoker::Invoke_GetServerTime(MessageReader& request) {
  request.expectEnd();
  const DateTime result = service_->GetServerTime();
  auto reply = replyTo(request, "GetServerTimeResponse");
  reply.writeDateTime("Result", result);
  return std::move(reply).take();
}

std::string TPBX_Invoker::Invoke_Connect(MessageReader& request) {
  request.expectEnd();
  service_->Connect();
  return {};
}

std::string TPBX_Invoker::Invoke_SetAppServer(MessageReader& request) {
  const AnsiString Value = request.readAnsiString("Value");
  request.expectEnd();
  service_->SetAppServer(Value);
  return {};
}

std::string TPBX_Invoker::Invoke_IsConnected(MessageReader& request) {
  request.expectEnd();
  const bool result = service_->IsConnected();
  auto reply = replyTo(request, "IsConnectedResponse");
  reply.writeBoolean("Result", result);
  return std::move(reply).take();
}

std::string TPBX_Invoker::Invoke_AutoCallAfter(MessageReader& request) {
  const bool value = request.readBoolean("value");
  request.expectEnd();
  service_->AutoCallAfter(value);
  return {};
}

std::string TPBX_Invoker::Invoke_AutoCallBack(MessageReader& request) {
  const AnsiString value = request.readAnsiString("value");
  request.expectEnd();
  service_->AutoCallBack(value);
  return {};
}

std::string TPBX_Invoker::Invoke_SetGroup(MessageReader& request) {
  const AnsiString Value = request.readAnsiString("Value");
  request.expectEnd();
  service_->SetGroup(Value);
  return {};
}

std::string TPBX_Invoker::Invoke_GetStatus(MessageReader& request) {
  request.expectEnd();
  const AnsiString result = service_->GetStatus();
  auto reply = replyTo(request, "GetStatusResponse");
  reply.writeAnsiString("Result", result);
  return std::move(reply).take();
}

std::string TPBX_Invoker::Invoke_UserON(MessageReader& request) {
  request.expectEnd();
  const std::unique_ptr<TUsers> result = service_->UserON();
  auto reply = replyTo(request, "UserONResponse");
  const TUsers none;
  writeUsers(reply, "Result", result ? result.get() : &none);  // never nil on the wire
  return std::move(reply).take();  // the result is freed here, once written
}

std::string TPBX_Invoker::Invoke_Answer(MessageReader& request) {
  request.expectEnd();
  service_->Answer();
  return {};
}

std::string TPBX_Invoker::Invoke_Hangup(MessageReader& request) {
  request.expectEnd();
  service_->Hangup();
  return {};
}

std::string TPBX_Invoker::Invoke_Dial(MessageReader& request) {
  const AnsiString Value = request.readAnsiString("Value");
  request.expectEnd();
  service_->Dial(Value);
  return {};
}

std::string TPBX_Invoker::Invoke_Pickup(MessageReader& request) {
  const AnsiString Extension = request.readAnsiString("Extension");
  request.expectEnd();
  service_->Pickup(Extension);
  return {};
}

std::string TPBX_Invoker::Invoke_Hold(MessageReader& request) {
  request.expectEnd();
  service_->Hold();
  return {};
}

std::string TPBX_Invoker::Invoke_Login(MessageReader& request) {
  const AnsiString server_addr = request.readAnsiString("server_addr");
  const AnsiString username = request.readAnsiString("username");
  const AnsiString passwd = request.readAnsiString("passwd");
  request.expectEnd();
  service_->Login(server_addr, username, passwd);
  return {};
}

std::string TPBX_Invoker::Invoke_Logout(MessageReader& request) {
  request.expectEnd();
  service_->Logout();
  return {};
}

std::string TPBX_Invoker::Invoke_Transfer(MessageReader& request) {
  const AnsiString Value = request.readAnsiString("Value");
  request.expectEnd();
  service_->Transfer(Value);
  return {};
}

std::string TPBX_Invoker::Invoke_Events(MessageReader& request) {
  request.expectEnd();
  const std::unique_ptr<TItems> result = service_->Events();
  auto reply = replyTo(request, "EventsResponse");
  const TItems none;
  writeItems(reply, "Result", result ? result.get() : &none);  // never nil on the wire
  return std::move(reply).take();  // the result is freed here, once written
}

std::string TPBX_Invoker::Invoke_Noti(MessageReader& request) {
  const AnsiString CallID = request.readAnsiString("CallID");
  const AnsiString Msg = request.readAnsiString("Msg");
  request.expectEnd();
  service_->Noti(CallID, Msg);
  return {};
}

std::string TPBX_Invoker::Invoke_DoDone(MessageReader& request) {
  request.expectEnd();
  service_->DoDone();
  return {};
}

std::string TPBX_Invoker::Invoke_DoObAfter(MessageReader& request) {
  request.expectEnd();
  service_->DoObAfter();
  return {};
}

std::string TPBX_Invoker::Invoke_DoRest(MessageReader& request) {
  request.expectEnd();
  service_->DoRest();
  return {};
}

std::string TPBX_Invoker::Invoke_DoEdu(MessageReader& request) {
  request.expectEnd();
  service_->DoEdu();
  return {};
}

std::string TPBX_Invoker::Invoke_DoMeal(MessageReader& request) {
  request.expectEnd();
  service_->DoMeal();
  return {};
}

std::string TPBX_Invoker::Invoke_DoMeet(MessageReader& request) {
  request.expectEnd();
  service_->DoMeet();
  return {};
}

std::string TPBX_Invoker::Invoke_DoEtc(MessageReader& request) {
  request.expectEnd();
  service_->DoEtc();
  return {};
}

std::string TPBX_Invoker::Invoke_DoAct(MessageReader& request) {
  request.expectEnd();
  service_->DoAct();
  return {};
}

std::string TPBX_Invoker::Invoke_DoNotAct(MessageReader& request) {
  const AnsiString value = request.readAnsiString("value");
  request.expectEnd();
  service_->DoNotAct(value);
  return {};
}

std::string TPBX_Invoker::Invoke_IsEvent(MessageReader& request) {
  const bool value = request.readBoolean("value");
  request.expectEnd();
  service_->IsEvent(value);
  return {};
}

// ---- TEvn_Writer: one event message per call, parameters in declaration order ----

namespace {

MessageWriter eventMessage(const remoting::ClientId& clientId, std::string_view eventName) {
  return MessageWriter::call(clientId, EVN_SINK_NAME, eventName);
}

}  // namespace

void TEvn_Writer::CallAnswer(Integer call_idx, const AnsiString& caller_session_id,
                             const AnsiString& callee_session_id, const AnsiString& caller,
                             const AnsiString& callee, const AnsiString& caller_channel,
                             const AnsiString& callee_channel, const AnsiString& answer_time) {
  auto message = eventMessage(clientId_, "CallAnswer");
  message.writeInteger("call_idx", call_idx);
  message.writeAnsiString("caller_session_id", caller_session_id);
  message.writeAnsiString("callee_session_id", callee_session_id);
  message.writeAnsiString("caller", caller);
  message.writeAnsiString("callee", callee);
  message.writeAnsiString("caller_channel", caller_channel);
  message.writeAnsiString("callee_channel", callee_channel);
  message.writeAnsiString("answer_time", answer_time);
  store_(std::move(message).take());
}

void TEvn_Writer::CallDialing(Integer call_idx, const AnsiString& caller_session_id,
                              const AnsiString& callee_session_id, const AnsiString& caller,
                              const AnsiString& callee, const AnsiString& caller_channel,
                              const AnsiString& start_time, Integer status) {
  auto message = eventMessage(clientId_, "CallDialing");
  message.writeInteger("call_idx", call_idx);
  message.writeAnsiString("caller_session_id", caller_session_id);
  message.writeAnsiString("callee_session_id", callee_session_id);
  message.writeAnsiString("caller", caller);
  message.writeAnsiString("callee", callee);
  message.writeAnsiString("caller_channel", caller_channel);
  message.writeAnsiString("start_time", start_time);
  message.writeInteger("status", status);
  store_(std::move(message).take());
}

void TEvn_Writer::CallDisconnect(Integer call_idx, const AnsiString& caller_session_id,
                                 const AnsiString& callee_session_id, const AnsiString& caller,
                                 const AnsiString& callee, const AnsiString& caller_channel,
                                 const AnsiString& callee_channel, const AnsiString& end_time,
                                 Integer call_duration, Integer callee_only_disconnected,
                                 Integer status) {
  auto message = eventMessage(clientId_, "CallDisconnect");
  message.writeInteger("call_idx", call_idx);
  message.writeAnsiString("caller_session_id", caller_session_id);
  message.writeAnsiString("callee_session_id", callee_session_id);
  message.writeAnsiString("caller", caller);
  message.writeAnsiString("callee", callee);
  message.writeAnsiString("caller_channel", caller_channel);
  message.writeAnsiString("callee_channel", callee_channel);
  message.writeAnsiString("end_time", end_time);
  message.writeInteger("call_duration", call_duration);
  message.writeInteger("callee_only_disconnected", callee_only_disconnected);
  message.writeInteger("status", status);
  store_(std::move(message).take());
}

void TEvn_Writer::CallIncoming(Integer call_idx, const AnsiString& caller_session_id,
                               const AnsiString& callee_session_id, const AnsiString& caller,
                               const AnsiString& callee, const AnsiString& caller_channel,
                               const AnsiString& callee_channel, const AnsiString& start_time,
                               Integer status) {
  auto message = eventMessage(clientId_, "CallIncoming");
  message.writeInteger("call_idx", call_idx);
  message.writeAnsiString("caller_session_id", caller_session_id);
  message.writeAnsiString("callee_session_id", callee_session_id);
  message.writeAnsiString("caller", caller);
  message.writeAnsiString("callee", callee);
  message.writeAnsiString("caller_channel", caller_channel);
  message.writeAnsiString("callee_channel", callee_channel);
  message.writeAnsiString("start_time", start_time);
  message.writeInteger("status", status);
  store_(std::move(message).take());
}

void TEvn_Writer::CallRecorded(Integer call_idx, const AnsiString& caller_session_id,
                               const AnsiString& callee_session_id, const AnsiString& caller,
                               const AnsiString& callee, const AnsiString& caller_channel,
                               const AnsiString& callee_channel, const AnsiString& end_time,
                               Integer call_duration, const AnsiString& file_path,
                               Integer record_duration) {
  auto message = eventMessage(clientId_, "CallRecorded");
  message.writeInteger("call_idx", call_idx);
  message.writeAnsiString("caller_session_id", caller_session_id);
  message.writeAnsiString("callee_session_id", callee_session_id);
  message.writeAnsiString("caller", caller);
  message.writeAnsiString("callee", callee);
  message.writeAnsiString("caller_channel", caller_channel);
  message.writeAnsiString("callee_channel", callee_channel);
  message.writeAnsiString("end_time", end_time);
  message.writeInteger("call_duration", call_duration);
  message.writeAnsiString("file_path", file_path);
  message.writeInteger("record_duration", record_duration);
  store_(std::move(message).take());
}

void TEvn_Writer::CallRinging(Integer call_idx, const AnsiString& caller_session_id,
                              const AnsiString& callee_session_id, const AnsiString& caller,
                              const AnsiString& callee, const AnsiString& caller_channel,
                              const AnsiString& callee_channel, const AnsiString& service) {
  auto message = eventMessage(clientId_, "CallRinging");
  message.writeInteger("call_idx", call_idx);
  message.writeAnsiString("caller_session_id", caller_session_id);
  message.writeAnsiString("callee_session_id", callee_session_id);
  message.writeAnsiString("caller", caller);
  message.writeAnsiString("callee", callee);
  message.writeAnsiString("caller_channel", caller_channel);
  message.writeAnsiString("callee_channel", callee_channel);
  message.writeAnsiString("service", service);
  store_(std::move(message).take());
}

void TEvn_Writer::RequestResult(Integer value, const AnsiString& method, const AnsiString& param) {
  auto message = eventMessage(clientId_, "RequestResult");
  message.writeInteger("value", value);
  message.writeAnsiString("method", method);
  message.writeAnsiString("param", param);
  store_(std::move(message).take());
}

void TEvn_Writer::SessionResult(Integer value) {
  auto message = eventMessage(clientId_, "SessionResult");
  message.writeInteger("value", value);
  store_(std::move(message).take());
}

// ---- registrations ----

void registerLibServer(remoting::Registry& registry,
                       std::function<std::unique_ptr<IPBX>()> makeService) {
  registerLibClient(registry);
  registry.registerEventWriter(IEVN_ID, "TEvn_Writer");
  // One new service object per call, released with its invoker when the call is over.
  auto factory = [makeService = std::move(makeService)]() -> std::unique_ptr<remoting::Invoker> {
    std::unique_ptr<IPBX> service = makeService ? makeService() : nullptr;
    if (!service) {
      throw RemotingError(std::string(remoting::MESSAGE_ERROR_CLASS),
                          "The service object of \"PBX\" does not support IPBX");
    }
    return std::make_unique<TPBX_Invoker>(std::move(service));
  };
  registry.registerClassFactory(PBX_SERVICE_NAME, std::move(factory));
}

}  // namespace Lib
