#include "contract/Lib_Intf.h"

#include <algorithm>
#include <array>
#include <optional>
#include <type_traits>

namespace Lib {

using remoting::MessageReader;
using remoting::MessageWriter;
using remoting::RemotingError;

namespace {

RemotingError rangeError(std::string text) {
  return RemotingError(std::string(remoting::RANGE_ERROR_CLASS), text);
}

}  // namespace

// ---- TItem, TUser: fields travel in name order (small letters taken as capitals) ----

// On the wire a structure's fields go in the order of their names compared letter by letter with
// small letters taken as capitals, so that "_" sorts after every letter.
constexpr bool wireNameBefore(std::string_view a, std::string_view b) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return upper(a[i]) < upper(b[i]);
  }
  return a.size() < b.size();
}

// One field of a structure: its name, and how it is read from and written to a message.
template <class S>
struct FieldIo {
  std::string_view name;
  void (*read)(S&, MessageReader&);
  void (*write)(const S&, MessageWriter&);
};

template <class S, std::size_t N>
constexpr std::array<FieldIo<S>, N> inWireOrder(const FieldIo<S> (&fields)[N]) {
  std::array<FieldIo<S>, N> sorted{};
  std::copy(std::begin(fields), std::end(fields), sorted.begin());
  std::sort(sorted.begin(), sorted.end(), [](const FieldIo<S>& a, const FieldIo<S>& b) {
    return wireNameBefore(a.name, b.name);
  });
  return sorted;
}

// The fields of TItem and TUser in declaration order, made from their field tables; a friend of
// both, to reach their members.
struct StructureFields {
#define LIB_FIELD_IO(S, type, name)                                                         \
  FieldIo<S>{#name,                                                                         \
             [](S& s, MessageReader& r) { s.f##name = WireValue<type>::read(r, #name); },   \
             [](const S& s, MessageWriter& w) { WireValue<type>::write(w, #name, s.f##name); }},
#define LIB_ITEM_FIELD_IO(type, name) LIB_FIELD_IO(TItem, type, name)
#define LIB_USER_FIELD_IO(type, name) LIB_FIELD_IO(TUser, type, name)
  static constexpr FieldIo<TItem> ITEM[] = {LIB_TITEM_FIELDS(LIB_ITEM_FIELD_IO)};
  static constexpr FieldIo<TUser> USER[] = {LIB_TUSER_FIELDS(LIB_USER_FIELD_IO)};
};

constexpr auto ITEM_WIRE_ORDER = inWireOrder(StructureFields::ITEM);
constexpr auto USER_WIRE_ORDER = inWireOrder(StructureFields::USER);

// Filled aside: a read that fails half-way leaves the target as it was.
template <class S, std::size_t N>
void readFields(S& target, MessageReader& reader, const std::array<FieldIo<S>, N>& fields) {
  S next;
  for (const auto& field : fields) field.read(next, reader);
  target = std::move(next);
}

template <class S, std::size_t N>
void writeFields(const S& source, MessageWriter& writer,
                 const std::array<FieldIo<S>, N>& fields) {
  for (const auto& field : fields) field.write(source, writer);
}

void TItem::Assign(const TItem& source) { *this = source; }
void TItem::ReadComplex(MessageReader& reader) { readFields(*this, reader, ITEM_WIRE_ORDER); }
void TItem::WriteComplex(MessageWriter& writer) const {
  writeFields(*this, writer, ITEM_WIRE_ORDER);
}

void TUser::Assign(const TUser& source) { *this = source; }
void TUser::ReadComplex(MessageReader& reader) { readFields(*this, reader, USER_WIRE_ORDER); }
void TUser::WriteComplex(MessageWriter& writer) const {
  writeFields(*this, writer, USER_WIRE_ORDER);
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

// The result of an operation, read from its reply; an operation without one reads nothing.
template <class R>
Out<R> resultOf(std::optional<MessageReader> reply, std::string_view operation) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else {
    if (!reply) {
      throw RemotingError(std::string(remoting::MESSAGE_ERROR_CLASS),
                          "The reply of \"" + std::string(operation) + "\" carries no result");
    }
    return WireValue<R>::read(*reply, "Result");
  }
}

}  // namespace

#define LIB_WRITE_PARAMETER(type, name) WireValue<type>::write(request, #name, name);
#define LIB_PROXY_OPERATION(operation, result, documentation, ...)                         \
  Out<result> TPBX_Proxy::operation(RD_PP_LIST(LIB_IN_PARAMETER, __VA_ARGS__)) {          \
    auto request = message_.startRequest(PBX_SERVICE_NAME, #operation);                   \
    RD_PP_EACH(LIB_WRITE_PARAMETER, __VA_ARGS__)                                          \
    return resultOf<result>(message_.dispatch(channel_, std::move(request)), #operation); \
  }
LIB_PBX_OPERATIONS(LIB_PROXY_OPERATION)

// ---- TEvn_Invoker: the parameters of one event, in declaration order ----

void TEvn_Invoker::invoke(std::string_view eventName, MessageReader& message, IEvn& target) {
  using Method = void (TEvn_Invoker::*)(MessageReader&, IEvn&);
#define LIB_EVN_INVOKE_ENTRY(kind, event, ...) {#event, &TEvn_Invoker::Invoke_##event},
  static constexpr std::pair<std::string_view, Method> EVENTS[] = {
      LIB_TELEPHONY_EVENTS(LIB_EVN_INVOKE_ENTRY)};
  for (const auto& [name, method] : EVENTS) {
    if (name == eventName) return (this->*method)(message, target);
  }
  throw RemotingError(std::string(remoting::MESSAGE_ERROR_CLASS),
                      "Unknown event \"" + std::string(eventName) + "\" of \"Evn\"");
}

// Parameters are read into locals first, in declaration order.
#define LIB_READ_EVENT_PARAMETER(field) \
  const LIB_FIELD_TYPE(field) field = WireValue<LIB_FIELD_TYPE(field)>::read(m, #field);
#define LIB_EVN_INVOKE(kind, event, componentDispid, pageEvent, pageDispid, ...) \
  void TEvn_Invoker::Invoke_##event(MessageReader& m, IEvn& target) {            \
    RD_PP_EACH_NAMES(LIB_READ_EVENT_PARAMETER, __VA_ARGS__)                      \
    target.event(__VA_ARGS__);                                                   \
  }
LIB_TELEPHONY_EVENTS(LIB_EVN_INVOKE)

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
