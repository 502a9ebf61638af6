// The Lib library: the structures, arrays and the PBX service interface that Ringdesk and
// Phonelet share, with the client proxy.
//
// Texts are UTF-8 inside the program; they travel as AnsiString (the machine's ANSI code page).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "remoting/binmessage.h"
#include "remoting/channel.h"
#include "remoting/invoker.h"

namespace Lib {

inline constexpr std::string_view LIBRARY_NAME = "Lib";
inline constexpr std::string_view PBX_SERVICE_NAME = "PBX";
inline constexpr std::string_view EVN_SINK_NAME = "Evn";
inline constexpr std::string_view LIBRARY_ID = "{B99060A8-7D4E-4111-B789-3B05B6373EF7}";
inline constexpr std::string_view PBX_SERVICE_ID = "{DE528478-CAC2-4109-9545-62D908EC1ED4}";
inline constexpr std::string_view IPBX_ID = "{87789876-15A6-48CA-8FA8-70AB634C9276}";
inline constexpr std::string_view EVN_SINK_ID = "{0B8F0874-4217-4AF7-9BBE-6C3A90BA8D5B}";
inline constexpr std::string_view IEVN_ID = "{9C58104B-9A0F-4ACD-9475-1A105CEB4183}";
inline constexpr std::string_view TITEM_ID = "{018D690D-7C5F-4D02-BF32-6A11FB0F594E}";
inline constexpr std::string_view TUSER_ID = "{3C0AD0A8-EF01-41BD-84EB-681FE420E116}";
inline constexpr std::string_view TITEMS_ID = "{F71ED9F2-390B-40B9-B7BB-3E5F78945A63}";
inline constexpr std::string_view TUSERS_ID = "{CABBC457-13DF-4D40-BB83-0B035E81DA10}";

using Integer = std::int32_t;
using AnsiString = std::string;  // UTF-8 inside the program
using DateTime = double;         // OLE date, local time

class TItem {
 public:
  // Field accessors, named after the fields; setters are set_<field>.
  Integer ID() const { return fID; }
  void set_ID(Integer v) { fID = v; }
  Integer call_idx() const { return fcall_idx; }
  void set_call_idx(Integer v) { fcall_idx = v; }
  const AnsiString& caller_session_id() const { return fcaller_session_id; }
  void set_caller_session_id(AnsiString v) { fcaller_session_id = std::move(v); }
  const AnsiString& callee_session_id() const { return fcallee_session_id; }
  void set_callee_session_id(AnsiString v) { fcallee_session_id = std::move(v); }
  const AnsiString& caller() const { return fcaller; }
  void set_caller(AnsiString v) { fcaller = std::move(v); }
  const AnsiString& callee() const { return fcallee; }
  void set_callee(AnsiString v) { fcallee = std::move(v); }
  const AnsiString& caller_channel() const { return fcaller_channel; }
  void set_caller_channel(AnsiString v) { fcaller_channel = std::move(v); }
  const AnsiString& callee_channel() const { return fcallee_channel; }
  void set_callee_channel(AnsiString v) { fcallee_channel = std::move(v); }
  const AnsiString& answer_time() const { return fanswer_time; }
  void set_answer_time(AnsiString v) { fanswer_time = std::move(v); }
  const AnsiString& start_time() const { return fstart_time; }
  void set_start_time(AnsiString v) { fstart_time = std::move(v); }
  const AnsiString& end_time() const { return fend_time; }
  void set_end_time(AnsiString v) { fend_time = std::move(v); }
  Integer call_duration() const { return fcall_duration; }
  void set_call_duration(Integer v) { fcall_duration = v; }
  const AnsiString& file_path() const { return ffile_path; }
  void set_file_path(AnsiString v) { ffile_path = std::move(v); }
  Integer record_duration() const { return frecord_duration; }
  void set_record_duration(Integer v) { frecord_duration = v; }
  Integer callee_only_disconnected() const { return fcallee_only_disconnected; }
  void set_callee_only_disconnected(Integer v) { fcallee_only_disconnected = v; }
  Integer status() const { return fstatus; }
  void set_status(Integer v) { fstatus = v; }
  const AnsiString& service() const { return fservice; }
  void set_service(AnsiString v) { fservice = std::move(v); }
  Integer value() const { return fvalue; }
  void set_value(Integer v) { fvalue = v; }
  const AnsiString& method() const { return fmethod; }
  void set_method(AnsiString v) { fmethod = std::move(v); }
  const AnsiString& param() const { return fparam; }
  void set_param(AnsiString v) { fparam = std::move(v); }

  void Assign(const TItem& source);  // copies all twenty fields
  void ReadComplex(remoting::MessageReader& reader);          // the fields, in name order
  void WriteComplex(remoting::MessageWriter& writer) const;   // the fields, in name order
  bool operator==(const TItem&) const = default;

  static constexpr std::string_view TYPE_NAME = "TItem";

 private:
  Integer fID = 0;
  Integer fcall_idx = 0;
  AnsiString fcaller_session_id;
  AnsiString fcallee_session_id;
  AnsiString fcaller;
  AnsiString fcallee;
  AnsiString fcaller_channel;
  AnsiString fcallee_channel;
  AnsiString fanswer_time;
  AnsiString fstart_time;
  AnsiString fend_time;
  Integer fcall_duration = 0;
  AnsiString ffile_path;
  Integer frecord_duration = 0;
  Integer fcallee_only_disconnected = 0;
  Integer fstatus = 0;
  AnsiString fservice;
  Integer fvalue = 0;
  AnsiString fmethod;
  AnsiString fparam;
};
// One queued telephony event; its ID is the event kind.

class TUser {
 public:
  const AnsiString& Name() const { return fName; }
  void set_Name(AnsiString v) { fName = std::move(v); }
  const AnsiString& CallID() const { return fCallID; }
  void set_CallID(AnsiString v) { fCallID = std::move(v); }
  Integer Group() const { return fGroup; }
  void set_Group(Integer v) { fGroup = v; }

  void Assign(const TUser& source);
  void ReadComplex(remoting::MessageReader& reader);
  void WriteComplex(remoting::MessageWriter& writer) const;
  bool operator==(const TUser&) const = default;

  static constexpr std::string_view TYPE_NAME = "TUser";

 private:
  AnsiString fName;
  AnsiString fCallID;
  Integer fGroup = 0;
};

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

// Reading and writing whole arrays as values: present (0x01, count, elements) or nil.
void writeItems(remoting::MessageWriter& writer, std::string_view name, const TItems* items);
std::unique_ptr<TItems> readItems(remoting::MessageReader& reader, std::string_view name);  // nullptr for nil
void writeUsers(remoting::MessageWriter& writer, std::string_view name, const TUsers* users);
std::unique_ptr<TUsers> readUsers(remoting::MessageReader& reader, std::string_view name);

class IPBX {
 public:
  virtual ~IPBX() = default;
  virtual Integer Sum(Integer A, Integer B) = 0;
  virtual DateTime GetServerTime() = 0;
  virtual void Connect() = 0;
  virtual void SetAppServer(const AnsiString& Value) = 0;
  virtual bool IsConnected() = 0;
  virtual void AutoCallAfter(bool value) = 0;
  virtual void AutoCallBack(const AnsiString& value) = 0;
  virtual void SetGroup(const AnsiString& Value) = 0;
  virtual AnsiString GetStatus() = 0;
  virtual std::unique_ptr<TUsers> UserON() = 0;
  virtual void Answer() = 0;
  virtual void Hangup() = 0;
  virtual void Dial(const AnsiString& Value) = 0;
  virtual void Pickup(const AnsiString& Extension) = 0;
  virtual void Hold() = 0;
  virtual void Login(const AnsiString& server_addr, const AnsiString& username,
                     const AnsiString& passwd) = 0;
  virtual void Logout() = 0;
  virtual void Transfer(const AnsiString& Value) = 0;
  virtual std::unique_ptr<TItems> Events() = 0;
  virtual void Noti(const AnsiString& CallID, const AnsiString& Msg) = 0;
  virtual void DoDone() = 0;
  virtual void DoObAfter() = 0;
  virtual void DoRest() = 0;
  virtual void DoEdu() = 0;
  virtual void DoMeal() = 0;
  virtual void DoMeet() = 0;
  virtual void DoEtc() = 0;
  virtual void DoAct() = 0;
  virtual void DoNotAct(const AnsiString& value) = 0;
  virtual void IsEvent(bool value) = 0;
};
// The PBX service: thirty operations in declaration order. The returned arrays belong to the
// caller; through TPBX_Proxy an array the peer sent as nil arrives as nullptr.

class TPBX_Proxy : public IPBX {
 public:
  // Each method makes one remote call through `channel` with `message`; both outlive the proxy.
  TPBX_Proxy(remoting::BinMessage& message, remoting::ClientChannel& channel)
      : message_(message), channel_(channel) {}

  Integer Sum(Integer A, Integer B) override;
  DateTime GetServerTime() override;
  void Connect() override;
  void SetAppServer(const AnsiString& Value) override;
  bool IsConnected() override;
  void AutoCallAfter(bool value) override;
  void AutoCallBack(const AnsiString& value) override;
  void SetGroup(const AnsiString& Value) override;
  AnsiString GetStatus() override;
  std::unique_ptr<TUsers> UserON() override;
  void Answer() override;
  void Hangup() override;
  void Dial(const AnsiString& Value) override;
  void Pickup(const AnsiString& Extension) override;
  void Hold() override;
  void Login(const AnsiString& server_addr, const AnsiString& username,
             const AnsiString& passwd) override;
  void Logout() override;
  void Transfer(const AnsiString& Value) override;
  std::unique_ptr<TItems> Events() override;
  void Noti(const AnsiString& CallID, const AnsiString& Msg) override;
  void DoDone() override;
  void DoObAfter() override;
  void DoRest() override;
  void DoEdu() override;
  void DoMeal() override;
  void DoMeet() override;
  void DoEtc() override;
  void DoAct() override;
  void DoNotAct(const AnsiString& value) override;
  void IsEvent(bool value) override;

 private:
  remoting::BinMessage& message_;
  remoting::ClientChannel& channel_;
};

class IEvn {
 public:
  virtual ~IEvn() = default;
  virtual void CallAnswer(Integer call_idx, const AnsiString& caller_session_id,
                          const AnsiString& callee_session_id, const AnsiString& caller,
                          const AnsiString& callee, const AnsiString& caller_channel,
                          const AnsiString& callee_channel, const AnsiString& answer_time) = 0;
  virtual void CallDialing(Integer call_idx, const AnsiString& caller_session_id,
                           const AnsiString& callee_session_id, const AnsiString& caller,
                           const AnsiString& callee, const AnsiString& caller_channel,
                           const AnsiString& start_time, Integer status) = 0;
  virtual void CallDisconnect(Integer call_idx, const AnsiString& caller_session_id,
                              const AnsiString& callee_session_id, const AnsiString& caller,
                              const AnsiString& callee, const AnsiString& caller_channel,
                              const AnsiString& callee_channel, const AnsiString& end_time,
                              Integer call_duration, Integer callee_only_disconnected,
                              Integer status) = 0;
  virtual void CallIncoming(Integer call_idx, const AnsiString& caller_session_id,
                            const AnsiString& callee_session_id, const AnsiString& caller,
                            const AnsiString& callee, const AnsiString& caller_channel,
                            const AnsiString& callee_channel, const AnsiString& start_time,
                            Integer status) = 0;
  virtual void CallRecorded(Integer call_idx, const AnsiString& caller_session_id,
                            const AnsiString& callee_session_id, const AnsiString& caller,
                            const AnsiString& callee, const AnsiString& caller_channel,
                            const AnsiString& callee_channel, const AnsiString& end_time,
                            Integer call_duration, const AnsiString& file_path,
                            Integer record_duration) = 0;
  virtual void CallRinging(Integer call_idx, const AnsiString& caller_session_id,
                           const AnsiString& callee_session_id, const AnsiString& caller,
                           const AnsiString& callee, const AnsiString& caller_channel,
                           const AnsiString& callee_channel, const AnsiString& service) = 0;
  virtual void RequestResult(Integer value, const AnsiString& method, const AnsiString& param) = 0;
  virtual void SessionResult(Integer value) = 0;
};
// The Evn event sink. It belongs to the library, but no part of the system raises its events:
// event items reach the control only through Events.

class TEvn_Invoker {
 public:
  // Reads the parameters of the event `eventName` from `message` (positioned after its two
  // names) and calls the matching method of `target`; an unknown event raises RemotingError.
  void invoke(std::string_view eventName, remoting::MessageReader& message, IEvn& target);

  void Invoke_CallAnswer(remoting::MessageReader& message, IEvn& target);
  void Invoke_CallDialing(remoting::MessageReader& message, IEvn& target);
  void Invoke_CallDisconnect(remoting::MessageReader& message, IEvn& target);
  void Invoke_CallIncoming(remoting::MessageReader& message, IEvn& target);
  void Invoke_CallRecorded(remoting::MessageReader& message, IEvn& target);
  void Invoke_CallRinging(remoting::MessageReader& message, IEvn& target);
  void Invoke_RequestResult(remoting::MessageReader& message, IEvn& target);
  void Invoke_SessionResult(remoting::MessageReader& message, IEvn& target);
};
// The client side of Evn; nothing in the system uses it.

// Client-side registrations, in the library's order: the four types under "Lib", TPBX_Proxy
// under IPBX_ID, TEvn_Invoker under "Evn".
void registerLibClient(remoting::Registry& registry);

}  // namespace Lib
