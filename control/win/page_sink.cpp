#include "control/win/page_sink.h"

#include "com/dispatch_call.h"

namespace control::win {

namespace {

// The dispatch ids of ICALLEvents, as ROREV.idl declares them; the items' events take theirs
// from LIB_ITEM_EVENTS.
enum : DISPID {
  ID_ON_ACTIVATE = 201,
  ID_ON_AFTER_MONITOR_DPI_CHANGED = 202,
  ID_ON_BEFORE_MONITOR_DPI_CHANGED = 203,
  ID_ON_CREATE = 205,
  ID_ON_DESTROY = 207,
  ID_ON_DEACTIVATE = 208,
  ID_ON_PAINT = 212,
  ID_ON_SESSION_RESULT = 214,
  ID_ON_CALL_RECORD_FAILED = 221,
  ID_ON_BLF_NOTIFIED = 222,
  ID_ON_NOTI = 223,
  ID_ON_CALL_STATUS = 224,
};

using com::Variant;
Variant i4(std::int32_t v) { return Variant::integer(v); }
Variant s(const std::string& v) { return Variant::string(v); }
Variant pageArgument(std::int32_t v) { return i4(v); }
Variant pageArgument(const std::string& v) { return s(v); }

}  // namespace

void PageSink::fire(DISPID id, const std::vector<Variant>& args) {
  if (!target_) return;
  com::ComPtr<IDispatch> target = target_;  // a handler may disconnect the page meanwhile
  com::callMethod(*target.get(), id, args);
}

void PageSink::OnActivate() { fire(ID_ON_ACTIVATE, {}); }

void PageSink::OnAfterMonitorDpiChanged(Integer OldDPI, Integer NewDPI) {
  fire(ID_ON_AFTER_MONITOR_DPI_CHANGED, {i4(OldDPI), i4(NewDPI)});
}

void PageSink::OnBeforeMonitorDpiChanged(Integer OldDPI, Integer NewDPI) {
  fire(ID_ON_BEFORE_MONITOR_DPI_CHANGED, {i4(OldDPI), i4(NewDPI)});
}

void PageSink::OnCreate() { fire(ID_ON_CREATE, {}); }
void PageSink::OnDestroy() { fire(ID_ON_DESTROY, {}); }
void PageSink::OnDeactivate() { fire(ID_ON_DEACTIVATE, {}); }
void PageSink::OnPaint() { fire(ID_ON_PAINT, {}); }

void PageSink::OnSessionResult(Integer result, Str result_msg) {
  fire(ID_ON_SESSION_RESULT, {i4(result), s(result_msg)});
}

// The events of the items: each fires its dispatch id with the item's fields in order.
#define PAGE_SINK_ARGUMENT(field) pageArgument(field)
#define PAGE_SINK_FIRE(kind, event, componentDispid, pageEvent, pageDispid, ...)   \
  void PageSink::pageEvent(RD_PP_LIST_NAMES(LIB_EVENT_PARAMETER, __VA_ARGS__)) {   \
    fire(pageDispid, {RD_PP_LIST_NAMES(PAGE_SINK_ARGUMENT, __VA_ARGS__)});         \
  }
LIB_ITEM_EVENTS(PAGE_SINK_FIRE)

void PageSink::OnCallRecordFailed(Integer call_idx, Integer response) {
  fire(ID_ON_CALL_RECORD_FAILED, {i4(call_idx), i4(response)});
}

void PageSink::OnBLFNotified(Str extension, Str etc, Integer blf_event) {
  fire(ID_ON_BLF_NOTIFIED, {s(extension), s(etc), i4(blf_event)});
}

void PageSink::OnNoti(Str Send, Str CallID, Str Msg) {
  fire(ID_ON_NOTI, {s(Send), s(CallID), s(Msg)});
}

void PageSink::OnCallStatus(Str Status, bool Value) {
  fire(ID_ON_CALL_STATUS, {s(Status), Variant::boolean(Value)});
}

}  // namespace control::win
