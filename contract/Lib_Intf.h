// The Lib library: the structures, arrays and the PBX service interface that Ringdesk and
// Phonelet share, with the client proxy.
//
// Texts are UTF-8 inside the program; they travel as AnsiString (the machine's ANSI code page).
//
// Declared by the library and never used by the system, kept as the library has them: the Evn
// event sink IEvn with its client-side TEvn_Invoker (here) and its server-side TEvn_Writer
// (Lib_Invk.h), which nothing raises, and the control's handler of asynchronous channel failures,
// TCALL::ChannelAsyncException (control/CallU.h), since the control makes no asynchronous call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "contract/lib_events.h"
#include "contract/lib_identity.h"
#include "contract/lib_structures.h"
#include "contract/lib_types.h"
#include "contract/pbx_operations.h"
#include "contract/pp_each.h"
#include "remoting/message_codec.h"
#include "remoting/bin_message.h"
#include "remoting/registry.h"

namespace Lib {

#define LIB_FIELD_ACCESSORS(type, name)        \
  In<type> name() const { return f##name; }    \
  void set_##name(type v) { f##name = std::move(v); }
#define LIB_FIELD_MEMBER(type, name) type f##name{};

// One queued telephony event; its ID is the event kind. Fields, accessors (named after the
// fields; setters are set_<field>) and members (f<field>) come from LIB_TITEM_FIELDS.
class TItem {
 public:
  LIB_TITEM_FIELDS(LIB_FIELD_ACCESSORS)

  void Assign(const TItem& source);  // copies every field
  void ReadComplex(remoting::MessageReader& reader);          // the fields, in name order
  void WriteComplex(remoting::MessageWriter& writer) const;   // the fields, in name order
  bool operator==(const TItem&) const = default;

  static constexpr std::string_view TYPE_NAME = "TItem";

 private:
  friend struct StructureFields;
  LIB_TITEM_FIELDS(LIB_FIELD_MEMBER)
};

class TUser {
 public:
  LIB_TUSER_FIELDS(LIB_FIELD_ACCESSORS)

  void Assign(const TUser& source);
  void ReadComplex(remoting::MessageReader& reader);
  void WriteComplex(remoting::MessageWriter& writer) const;
  bool operator==(const TUser&) const = default;

  static constexpr std::string_view TYPE_NAME = "TUser";

 private:
  friend struct StructureFields;
  LIB_TUSER_FIELDS(LIB_FIELD_MEMBER)
};

// One maker of a queued item per event: make<event>Item(fields...) sets the kind and the event's
// fields, in the order of LIB_TELEPHONY_EVENTS (makeCallDialingItem(call_idx, ..., status)).
#define LIB_SET_ITEM_FIELD(field) item->set_##field(field);
#define LIB_DEFINE_ITEM_MAKER(kind, event, componentDispid, pageEvent, pageDispid, ...) \
  inline std::unique_ptr<TItem> make##event##Item(                                       \
      RD_PP_LIST_NAMES(LIB_EVENT_PARAMETER, __VA_ARGS__)) {                              \
    auto item = std::make_unique<TItem>();                                               \
    item->set_ID(kind);                                                                  \
    RD_PP_EACH_NAMES(LIB_SET_ITEM_FIELD, __VA_ARGS__)                                    \
    return item;                                                                         \
  }
LIB_TELEPHONY_EVENTS(LIB_DEFINE_ITEM_MAKER)

template <class T>
class TArray {
 public:
  // An ordered list that owns its elements. A slot may be empty (a nil element on the wire).
  int Count() const { return static_cast<int>(items_.size()); }

  // Raise "Array index out of bounds (%d)." for an index outside 0..Count-1; nothing changes.
  T* operator[](int index) const;                 // the element, or nullptr for an empty slot
  void set(int index, std::unique_ptr<T> value);  // replaces and frees the old element

  int Add(std::unique_ptr<T> value);  // appends, returns the index
  T& Add();                           // appends a new empty element
  void Delete(int index);             // "Invalid index %d" outside 0..Count-1
  void Clear();
  void Assign(const TArray& source);  // clears, then appends a copy of each element

  auto begin() const { return items_.begin(); }  // iterates std::unique_ptr<T>, in index order
  auto end() const { return items_.end(); }

  void ReadComplex(remoting::MessageReader& reader, std::int32_t count);
  void WriteComplex(remoting::MessageWriter& writer) const;

 private:
  std::vector<std::unique_ptr<T>> items_;
};

using TItems = TArray<TItem>;
using TUsers = TArray<TUser>;
template <>
struct Passing<TItems> {
  using Out = std::unique_ptr<TItems>;
};
template <>
struct Passing<TUsers> {
  using Out = std::unique_ptr<TUsers>;
};

// Reading and writing whole arrays as values: present (0x01, count, elements) or nil.
void writeItems(remoting::MessageWriter& writer, std::string_view name, const TItems* items);
std::unique_ptr<TItems> readItems(remoting::MessageReader& reader, std::string_view name);  // nullptr for nil
void writeUsers(remoting::MessageWriter& writer, std::string_view name, const TUsers* users);
std::unique_ptr<TUsers> readUsers(remoting::MessageReader& reader, std::string_view name);

// Reading and writing one named value of each library type, as a parameter or a result. An
// array result is never sent as nil: a missing list goes out empty.
template <class T>
struct WireValue;
template <>
struct WireValue<Integer> {
  static Integer read(remoting::MessageReader& r, std::string_view n) { return r.readInteger(n); }
  static void write(remoting::MessageWriter& w, std::string_view n, Integer v) {
    w.writeInteger(n, v);
  }
};
template <>
struct WireValue<Boolean> {
  static Boolean read(remoting::MessageReader& r, std::string_view n) { return r.readBoolean(n); }
  static void write(remoting::MessageWriter& w, std::string_view n, Boolean v) {
    w.writeBoolean(n, v);
  }
};
template <>
struct WireValue<DateTime> {
  static DateTime read(remoting::MessageReader& r, std::string_view n) {
    return r.readDateTime(n);
  }
  static void write(remoting::MessageWriter& w, std::string_view n, DateTime v) {
    w.writeDateTime(n, v);
  }
};
template <>
struct WireValue<AnsiString> {
  static AnsiString read(remoting::MessageReader& r, std::string_view n) {
    return r.readAnsiString(n);
  }
  static void write(remoting::MessageWriter& w, std::string_view n, const AnsiString& v) {
    w.writeAnsiString(n, v);
  }
};
template <>
struct WireValue<TItems> {
  static std::unique_ptr<TItems> read(remoting::MessageReader& r, std::string_view n) {
    return readItems(r, n);
  }
  static void write(remoting::MessageWriter& w, std::string_view n,
                    const std::unique_ptr<TItems>& v) {
    const TItems none;
    writeItems(w, n, v ? v.get() : &none);
  }
};
template <>
struct WireValue<TUsers> {
  static std::unique_ptr<TUsers> read(remoting::MessageReader& r, std::string_view n) {
    return readUsers(r, n);
  }
  static void write(remoting::MessageWriter& w, std::string_view n,
                    const std::unique_ptr<TUsers>& v) {
    const TUsers none;
    writeUsers(w, n, v ? v.get() : &none);
  }
};

#define LIB_IN_PARAMETER(type, name) In<type> name
#define LIB_DECLARE_OPERATION(operation, result, documentation, ...) \
  virtual Out<result> operation(RD_PP_LIST(LIB_IN_PARAMETER, __VA_ARGS__)) = 0;
#define LIB_OVERRIDE_OPERATION(operation, result, documentation, ...) \
  Out<result> operation(RD_PP_LIST(LIB_IN_PARAMETER, __VA_ARGS__)) override;

// The PBX service: the thirty operations of LIB_PBX_OPERATIONS, in declaration order, such as
// `Integer Sum(Integer A, Integer B)` and `void Dial(const AnsiString& Value)`. The returned
// arrays belong to the caller.
class IPBX {
 public:
  virtual ~IPBX() = default;
  LIB_PBX_OPERATIONS(LIB_DECLARE_OPERATION)
};

// The client side: each method makes one remote call; through it an array the peer sent as nil
// arrives as nullptr.
class TPBX_Proxy : public IPBX {
 public:
  // Each method makes one remote call through `channel` with `message`; both outlive the proxy.
  TPBX_Proxy(remoting::BinMessage& message, remoting::ClientChannel& channel)
      : message_(message), channel_(channel) {}

  LIB_PBX_OPERATIONS(LIB_OVERRIDE_OPERATION)

 private:
  remoting::BinMessage& message_;
  remoting::ClientChannel& channel_;
};

// The Evn event sink: one method per event of LIB_TELEPHONY_EVENTS, such as
// `void CallDialing(Integer call_idx, ..., const AnsiString& start_time, Integer status)`. It
// belongs to the library, but no part of the system raises its events: event items reach the
// control only through Events. (TEvn_Invoker and TEvn_Writer, which would carry them, are kept
// with it and unused.)
#define LIB_DECLARE_EVN_EVENT(kind, event, componentDispid, pageEvent, pageDispid, ...) \
  virtual void event(RD_PP_LIST_NAMES(LIB_EVENT_PARAMETER, __VA_ARGS__)) = 0;
class IEvn {
 public:
  virtual ~IEvn() = default;
  LIB_TELEPHONY_EVENTS(LIB_DECLARE_EVN_EVENT)
};

class TEvn_Invoker {
 public:
  // Reads the parameters of the event `eventName` from `message` (positioned after its two
  // names) and calls the matching method of `target`; an unknown event raises RemotingError.
  void invoke(std::string_view eventName, remoting::MessageReader& message, IEvn& target);

#define LIB_DECLARE_EVN_INVOKE(kind, event, ...) \
  void Invoke_##event(remoting::MessageReader& message, IEvn& target);
  LIB_TELEPHONY_EVENTS(LIB_DECLARE_EVN_INVOKE)
};
// The client side of Evn; nothing in the system uses it.

// Client-side registrations, in the library's order: the four types under "Lib", TPBX_Proxy
// under IPBX_ID, TEvn_Invoker under "Evn".
void registerLibClient(remoting::Registry& registry);

}  // namespace Lib
