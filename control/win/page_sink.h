// The page's ICALLEvents sink as the control fires into it: one IDispatch::Invoke per event, by
// its dispatch id, as a method call with positional arguments (integers VT_I4, strings VT_BSTR,
// the Boolean VT_BOOL). A failed Invoke raises com::ComError out of the event.
//
// The object lives as long as the control; connecting and disconnecting only change its target,
// so an event fired after the page disconnected inside a handler reaches nobody.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <vector>

#include "com/com_ptr.h"
#include "com/variant.h"
#include "control/ICALLEvents.h"

namespace control::win {

class PageSink final : public control::ICALLEvents {
 public:
  void connect(com::ComPtr<IDispatch> target) { target_ = std::move(target); }
  void disconnect() { target_.reset(); }
  bool connected() const { return static_cast<bool>(target_); }

  void OnActivate() override;
  void OnAfterMonitorDpiChanged(Integer OldDPI, Integer NewDPI) override;
  void OnBeforeMonitorDpiChanged(Integer OldDPI, Integer NewDPI) override;
  void OnCreate() override;
  void OnDestroy() override;
  void OnDeactivate() override;
  void OnPaint() override;
#define PAGE_SINK_DECLARE(kind, event, componentDispid, pageEvent, pageDispid, ...) \
  void pageEvent(RD_PP_LIST_NAMES(LIB_EVENT_PARAMETER, __VA_ARGS__)) override;
  LIB_ITEM_EVENTS(PAGE_SINK_DECLARE)
  void OnSessionResult(Integer result, Str result_msg) override;
  void OnCallRecordFailed(Integer call_idx, Integer response) override;
  void OnBLFNotified(Str extension, Str etc, Integer blf_event) override;
  void OnNoti(Str Send, Str CallID, Str Msg) override;
  void OnCallStatus(Str Status, bool Value) override;

 private:
  void fire(DISPID id, const std::vector<com::Variant>& args);
  com::ComPtr<IDispatch> target_;
};

}  // namespace control::win
