#include "contract/Lib_Intf.h"

#include <optional>

namespace Lib {

using remoting::MessageReader;
using remoting::MessageWriter;
using remoting::RemotingError;

namespace {

RemotingError rangeError(std::string text) {
  return RemotingError(std::string(remoting::RANGE_ERROR_CLASS), text);
}

// The reply of an operation with a result; an empty reply there means the peer broke the call.
MessageReader& resultOf(std::optional<MessageReader>& reply, std::string_view operation) {
  if (!reply) {
    throw RemotingError(std::string(remoting::MESSAGE_ERROR_CLASS),
                        "The reply of \"" + std::string(operation) + "\" carries no result");
  }
  return *reply;
}

}  // namespace

// ---- TItem, TUser: fields travel in name order (small letters taken as capitals) ----

void TItem::Assign(const TItem& source) { *this = source; }

void TItem::ReadComplex(MessageReader& reader) {
  TItem next;  // filled aside: a read that fails half-way leaves this one as it was
  next.fanswer_time = reader.readAnsiString("answer_time");
  next.fcallee = reader.readAnsiString("callee");
  next.fcallee_channel = reader.readAnsiString("callee_channel");
  next.fcallee_only_disconnected = reader.readInteger("callee_only_disconnected");
  next.fcallee_session_id = reader.readAnsiString("callee_session_id");
  next.fcaller = reader.readAnsiString("caller");
  next.fcaller_channel = reader.readAnsiString("caller_channel");
  next.fcaller_session_id = reader.readAnsiString("caller_session_id");
  next.fcall_duration = reader.readInteger("call_duration");
  next.fcall_idx = reader.readInteger("call_idx");
  next.fend_time = reader.readAnsiString("end_time");
  next.ffile_path = reader.readAnsiString("file_path");
  next.fID = reader.readInteger("ID");
  next.fmethod = reader.readAnsiString("method");
  next.fparam = reader.readAnsiString("param");
  next.frecord_duration = reader.readInteger("record_duration");
  next.fservice = reader.readAnsiString("service");
  next.fstart_time = reader.readAnsiString("start_time");
  next.fstatus = reader.readInteger("status");
  next.fvalue = reader.readInteger("value");
  *this = std::move(next);
}

void TItem::WriteComplex(MessageWriter& writer) const {
  writer.writeAnsiString("answer_time", fanswer_time);
  writer.writeAnsiString("callee", fcallee);
  writer.writeAnsiString("callee_channel", fcallee_channel);
  writer.writeInteger("callee_only_disconnected", fcallee_only_disconnected);
  writer.writeAnsiString("callee_session_id", fcallee_session_id);
  writer.writeAnsiString("caller", fcaller);
  writer.writeAnsiString("caller_channel", fcaller_channel);
  writer.writeAnsiString("caller_session_id", fcaller_session_id);
  writer.writeInteger("call_duration", fcall_duration);
  writer.writeInteger("call_idx", fcall_idx);
  writer.writeAnsiString("end_time", fend_time);
  writer.writeAnsiString("file_path", ffile_path);
  writer.writeInteger("ID", fID);
  writer.writeAnsiString("method", fmethod);
  writer.writeAnsiString("param", fparam);
  writer.writeInteger("record_duration", frecord_duration);
  writer.writeAnsiString("service", fservice);
  writer.writeAnsiString("start_time", fstart_time);
  writer.writeInteger("status", fstatus);
  writer.writeInteger("value", fvalue);
}

void TUser::Assign(const TUser& source) { *this = source; }

void TUser::ReadComplex(MessageReader& reader) {
  TUser next;  // filled aside: a read that fails half-way leaves this one as it was
  next.fCallID = reader.readAnsiString("CallID");
  next.fGroup = reader.readInteger("Group");
  next.fName = reader.readAnsiString("Name");
  *this = std::move(next);
}

void TUser::WriteComplex(MessageWriter& writer) const {
  writer.writeAnsiString("CallID", fCallID);
  writer.writeInteger("Group", fGroup);
  writer.writeAnsiString("Name", fName);
}

// ---- TArray ----

template <class T>
T* TArray<T>::operator[](int index) const {
  if (index < 0 || index >= Count()) {
    throw rangeError("Array index out of bounds (" + std::to_string(index) + ").");
  }
  return items_[static_cast<std::size_t>(index)].get();
}

template <class T>
void TArray<T>::set(int index, std::unique_ptr<T> value) {
  if (index < 0 || index >= Count()) {
    throw rangeError("Array index out of bounds (" + std::to_string(index) + ").");
  }
  items_[static_cast<std::size_t>(index)] = std::move(value);
}

template <class T>
int TArray<T>::Add(std::unique_ptr<T> value) {
  items_.push_back(std::move(value));
  return Count() - 1;
}

template <class T>
T& TArray<T>::Add() {
  items_.push_back(std::make_unique<T>());
  return *items_.back();
}

template <class T>
void TArray<T>::Delete(int index) {
  if (index < 0 || index >= Count()) throw rangeError("Invalid index " + std::to_string(index));
  items_.erase(items_.begin() + index);
}

template <class T>
void TArray<T>::Clear() {
  items_.clear();
}

template <class T>
void TArray<T>::Assign(const TArray& source) {
  if (&source == this) return;  // clearing first would lose the very elements to copy
  std::vector<std::unique_ptr<T>> copy;
  copy.reserve(source.items_.size());
  for (const auto& element : source.items_) {
    if (!element) {
      copy.push_back(nullptr);
      continue;
    }
    auto twin = std::make_unique<T>();
    twin->Assign(*element);
    copy.push_back(std::move(twin));
  }
  items_ = std::move(copy);
}

template <class T>
void TArray<T>::ReadComplex(MessageReader& reader, std::int32_t count) {
  // Filled aside and swapped in at the end: a message that fails half-way leaves the list as
  // it was. Each element takes at least one byte, which the caller's count check relies on.
  std::vector<std::unique_ptr<T>> read;
  for (std::int32_t i = 0; i < count; ++i) {
    if (reader.readStructBegin(T::TYPE_NAME, T::TYPE_NAME)) {
      auto element = std::make_unique<T>();
      element->ReadComplex(reader);
      read.push_back(std::move(element));
    } else {
      read.push_back(nullptr);
    }
  }
  items_ = std::move(read);
}

template <class T>
void TArray<T>::WriteComplex(MessageWriter& writer) const {
  for (const auto& element : items_) {
    if (!element) {
      writer.writeNil(T::TYPE_NAME);
      continue;
    }
    writer.writeStructBegin(T::TYPE_NAME, T::TYPE_NAME);
    element->WriteComplex(writer);
  }
}

template class TArray<TItem>;
template class TArray<TUser>;

namespace {

template <class A>
void writeArray(MessageWriter& writer, std::string_view name, const A* array) {
  if (array == nullptr) {
    writer.writeNil(name);
    return;
  }
  writer.writeArrayBegin(name, array->Count());
  array->WriteComplex(writer);
}

template <class A>
std::unique_ptr<A> readArray(MessageReader& reader, std::string_view name) {
  // A nil structure element is a single byte, the least an element can take.
  const auto count = reader.readArrayBegin(name, 1);
  if (!count) return nullptr;
  auto array = std::make_unique<A>();
  array->ReadComplex(reader, *count);
  return array;
}

}  // namespace

void writeItems(MessageWriter& writer, std::string_view name, const TItems* items) {
  writeArray(writer, name, items);
}

std::unique_ptr<TItems> readItems(MessageReader& reader, std::string_view name) {
  return readArray<TItems>(reader, name);
}

void writeUsers(MessageWriter& writer, std::string_view name, const TUsers* users) {
  writeArray(writer, name, users);
}

std::unique_ptr<TUsers> readUsers(MessageReader& reader, std::string_view name) {
  return readArray<TUsers>(reader, name);
}

// ---- TPBX_Proxy: one remote call per operation, parameters in declaration order ----

namespace {

// One remote call of an operation that has neither parameters nor a result.
void callWithoutValues(remoting::BinMessage& message, remoting::ClientChannel& channel,
                       std::string_view operation) {
  message.dispatch(channel, message.startRequest(PBX_SERVICE_NAME, operation));
}

}  // namespace

Integer TPBX_Proxy::Sum(Integer A, Integer B) {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "Sum");
  req.writeInteger("A", A);
  req.writeInteger("B", B);
  auto reply = message_.dispatch(channel_, std::move(req));
  return resultOf(reply, "Sum").readInteger("Result");
}

DateTime TPBX_Proxy::GetServerTime() {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "GetServerTime");
  auto reply = message_.dispatch(channel_, std::move(req));
  return resultOf(reply, "GetServerTime").readDateTime("Result");
}

void TPBX_Proxy::Connect() {
  callWithoutValues(message_, channel_, "Connect");
}

void TPBX_Proxy::SetAppServer(const AnsiString& Value) {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "SetAppServer");
  req.writeAnsiString("Value", Value);
  message_.dispatch(channel_, std::move(req));
}

bool TPBX_Proxy::IsConnected() {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "IsConnected");
  auto reply = message_.dispatch(channel_, std::move(req));
  return resultOf(reply, "IsConnected").readBoolean("Result");
}

void TPBX_Proxy::AutoCallAfter(bool value) {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "AutoCallAfter");
  req.writeBoolean("value", value);
  message_.dispatch(channel_, std::move(req));
}

void TPBX_Proxy::AutoCallBack(const AnsiString& value) {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "AutoCallBack");
  req.writeAnsiString("value", value);
  message_.dispatch(channel_, std::move(req));
}

void TPBX_Proxy::SetGroup(const AnsiString& Value) {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "SetGroup");
  req.writeAnsiString("Value", Value);
  message_.dispatch(channel_, std::move(req));
}

AnsiString TPBX_Proxy::GetStatus() {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "GetStatus");
  auto reply = message_.dispatch(channel_, std::move(req));
  return resultOf(reply, "GetStatus").readAnsiString("Result");
}

std::unique_ptr<TUsers> TPBX_Proxy::UserON() {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "UserON");
  auto reply = message_.dispatch(channel_, std::move(req));
  return readUsers(resultOf(reply, "UserON"), "Result");
}

void TPBX_Proxy::Answer() {
  callWithoutValues(message_, channel_, "Answer");
}

void TPBX_Proxy::Hangup() {
  callWithoutValues(message_, channel_, "Hangup");
}

void TPBX_Proxy::Dial(const AnsiString& Value) {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "Dial");
  req.writeAnsiString("Value", Value);
  message_.dispatch(channel_, std::move(req));
}

void TPBX_Proxy::Pickup(const AnsiString& Extension) {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "Pickup");
  req.writeAnsiString("Extension", Extension);
  message_.dispatch(channel_, std::move(req));
}

void TPBX_Proxy::Hold() {
  callWithoutValues(message_, channel_, "Hold");
}

void TPBX_Proxy::Login(const AnsiString& server_addr, const AnsiString& username,
                       const AnsiString& passwd) {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "Login");
  req.writeAnsiString("server_addr", server_addr);
  req.writeAnsiString("username", username);
  req.writeAnsiString("passwd", passwd);
  message_.dispatch(channel_, std::move(req));
}

void TPBX_Proxy::Logout() {
  callWithoutValues(message_, channel_, "Logout");
}

void TPBX_Proxy::Transfer(const AnsiString& Value) {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "Transfer");
  req.writeAnsiString("Value", Value);
  message_.dispatch(channel_, std::move(req));
}

std::unique_ptr<TItems> TPBX_Proxy::Events() {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "Events");
  auto reply = message_.dispatch(channel_, std::move(req));
  return readItems(resultOf(reply, "Events"), "Result");
}

void TPBX_Proxy::Noti(const AnsiString& CallID, const AnsiString& Msg) {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "Noti");
  req.writeAnsiString("CallID", CallID);
  req.writeAnsiString("Msg", Msg);
  message_.dispatch(channel_, std::move(req));
}

void TPBX_Proxy::DoDone() {
  callWithoutValues(message_, channel_, "DoDone");
}

void TPBX_Proxy::DoObAfter() {
  callWithoutValues(message_, channel_, "DoObAfter");
}

void TPBX_Proxy::DoRest() {
  callWithoutValues(message_, channel_, "DoRest");
}

void TPBX_Proxy::DoEdu() {
  callWithoutValues(message_, channel_, "DoEdu");
}

void TPBX_Proxy::DoMeal() {
  callWithoutValues(message_, channel_, "DoMeal");
}

void TPBX_Proxy::DoMeet() {
  callWithoutValues(message_, channel_, "DoMeet");
}

void TPBX_Proxy::DoEtc() {
  callWithoutValues(message_, channel_, "DoEtc");
}

void TPBX_Proxy::DoAct() {
  callWithoutValues(message_, channel_, "DoAct");
}

void TPBX_Proxy::DoNotAct(const AnsiString& value) {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "DoNotAct");
  req.writeAnsiString("value", value);
  message_.dispatch(channel_, std::move(req));
}

void TPBX_Proxy::IsEvent(bool value) {
  auto req = message_.startRequest(PBX_SERVICE_NAME, "IsEvent");
  req.writeBoolean("value", value);
  message_.dispatch(channel_, std::move(req));
}

// ---- TEvn_Invoker: the parameters of one event, in declaration order ----

void TEvn_Invoker::invoke(std::string_view eventName, MessageReader& message, IEvn& target) {
  using Method = void (TEvn_Invoker::*)(MessageReader&, IEvn&);
  static constexpr std::pair<std::string_view, Method> EVENTS[] = {
      {"CallAnswer", &TEvn_Invoker::Invoke_CallAnswer},
      {"CallDialing", &TEvn_Invoker::Invoke_CallDialing},
      {"CallDisconnect", &TEvn_Invoker::Invoke_CallDisconnect},
      {"CallIncoming", &TEvn_Invoker::Invoke_CallIncoming},
      {"CallRecorded", &TEvn_Invoker::Invoke_CallRecorded},
      {"CallRinging", &TEvn_Invoker::Invoke_CallRinging},
      {"RequestResult", &TEvn_Invoker::Invoke_RequestResult},
      {"SessionResult", &TEvn_Invoker::Invoke_SessionResult},
  };
  for (const auto& [name, method] : EVENTS) {
    if (name == eventName) return (this->*method)(message, target);
  }
  throw RemotingError(std::string(remoting::MESSAGE_ERROR_CLASS),
                      "Unknown event \"" + std::string(eventName) + "\" of \"Evn\"");
}

void TEvn_Invoker::Invoke_CallAnswer(MessageReader& m, IEvn& target) {
  const Integer call_idx = m.readInteger("call_idx");
  const AnsiString caller_session_id = m.readAnsiString("caller_session_id");
  const AnsiString callee_session_id = m.readAnsiString("callee_session_id");
  const AnsiString caller = m.readAnsiString("caller");
  const AnsiString callee = m.readAnsiString("callee");
  const AnsiString caller_channel = m.readAnsiString("caller_channel");
  const AnsiString callee_channel = m.readAnsiString("callee_channel");
  const AnsiString answer_time = m.readAnsiString("answer_time");
  target.CallAnswer(call_idx, caller_session_id, callee_session_id, caller, callee,
                    caller_channel, callee_channel, answer_time);
}

void TEvn_Invoker::Invoke_CallDialing(MessageReader& m, IEvn& target) {
  const Integer call_idx = m.readInteger("call_idx");
  const AnsiString caller_session_id = m.readAnsiString("caller_session_id");
  const AnsiString callee_session_id = m.readAnsiString("callee_session_id");
  const AnsiString caller = m.readAnsiString("caller");
  const AnsiString callee = m.readAnsiString("callee");
  const AnsiString caller_channel = m.readAnsiString("caller_channel");
  const AnsiString start_time = m.readAnsiString("start_time");
  const Integer status = m.readInteger("status");
  target.CallDialing(call_idx, caller_session_id, callee_session_id, caller, callee,
                     caller_channel, start_time, status);
}

void TEvn_Invoker::Invoke_CallDisconnect(MessageReader& m, IEvn& target) {
  const Integer call_idx = m.readInteger("call_idx");
  const AnsiString caller_session_id = m.readAnsiString("caller_session_id");
  const AnsiString callee_session_id = m.readAnsiString("callee_session_id");
  const AnsiString caller = m.readAnsiString("caller");
  const AnsiString callee = m.readAnsiString("callee");
  const AnsiString caller_channel = m.readAnsiString("caller_channel");
  const AnsiString callee_channel = m.readAnsiString("callee_channel");
  const AnsiString end_time = m.readAnsiString("end_time");
  const Integer call_duration = m.readInteger("call_duration");
  const Integer callee_only_disconnected = m.readInteger("callee_only_disconnected");
  const Integer status = m.readInteger("status");
  target.CallDisconnect(call_idx, caller_session_id, callee_session_id, caller, callee,
                        caller_channel, callee_channel, end_time, call_duration,
                        callee_only_disconnected, status);
}

void TEvn_Invoker::Invoke_CallIncoming(MessageReader& m, IEvn& target) {
  const Integer call_idx = m.readInteger("call_idx");
  const AnsiString caller_session_id = m.readAnsiString("caller_session_id");
  const AnsiString callee_session_id = m.readAnsiString("callee_session_id");
  const AnsiString caller = m.readAnsiString("caller");
  const AnsiString callee = m.readAnsiString("callee");
  const AnsiString caller_channel = m.readAnsiString("caller_channel");
  const AnsiString callee_channel = m.readAnsiString("callee_channel");
  const AnsiString start_time = m.readAnsiString("start_time");
  const Integer status = m.readInteger("status");
  target.CallIncoming(call_idx, caller_session_id, callee_session_id, caller, callee,
                      caller_channel, callee_channel, start_time, status);
}

void TEvn_Invoker::Invoke_CallRecorded(MessageReader& m, IEvn& target) {
  const Integer call_idx = m.readInteger("call_idx");
  const AnsiString caller_session_id = m.readAnsiString("caller_session_id");
  const AnsiString callee_session_id = m.readAnsiString("callee_session_id");
  const AnsiString caller = m.readAnsiString("caller");
  const AnsiString callee = m.readAnsiString("callee");
  const AnsiString caller_channel = m.readAnsiString("caller_channel");
  const AnsiString callee_channel = m.readAnsiString("callee_channel");
  const AnsiString end_time = m.readAnsiString("end_time");
  const Integer call_duration = m.readInteger("call_duration");
  const AnsiString file_path = m.readAnsiString("file_path");
  const Integer record_duration = m.readInteger("record_duration");
  target.CallRecorded(call_idx, caller_session_id, callee_session_id, caller, callee,
                      caller_channel, callee_channel, end_time, call_duration, file_path,
                      record_duration);
}

void TEvn_Invoker::Invoke_CallRinging(MessageReader& m, IEvn& target) {
  const Integer call_idx = m.readInteger("call_idx");
  const AnsiString caller_session_id = m.readAnsiString("caller_session_id");
  const AnsiString callee_session_id = m.readAnsiString("callee_session_id");
  const AnsiString caller = m.readAnsiString("caller");
  const AnsiString callee = m.readAnsiString("callee");
  const AnsiString caller_channel = m.readAnsiString("caller_channel");
  const AnsiString callee_channel = m.readAnsiString("callee_channel");
  const AnsiString service = m.readAnsiString("service");
  target.CallRinging(call_idx, caller_session_id, callee_session_id, caller, callee,
                     caller_channel, callee_channel, service);
}

void TEvn_Invoker::Invoke_RequestResult(MessageReader& m, IEvn& target) {
  const Integer value = m.readInteger("value");
  const AnsiString method = m.readAnsiString("method");
  const AnsiString param = m.readAnsiString("param");
  target.RequestResult(value, method, param);
}

void TEvn_Invoker::Invoke_SessionResult(MessageReader& m, IEvn& target) {
  target.SessionResult(m.readInteger("value"));
}

// ---- registrations ----

void registerLibClient(remoting::Registry& registry) {
  registry.registerType(LIBRARY_NAME, TItem::TYPE_NAME);
  registry.registerType(LIBRARY_NAME, TUser::TYPE_NAME);
  registry.registerType(LIBRARY_NAME, "TItems");
  registry.registerType(LIBRARY_NAME, "TUsers");
  registry.registerProxy(IPBX_ID, "TPBX_Proxy");
  registry.registerEventInvoker(EVN_SINK_NAME, "TEvn_Invoker");
}

}  // namespace Lib
