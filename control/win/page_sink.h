// The page's ICALLEvents sink as the control fires into it: one IDispatch::Invoke per event, by
// its dispatch id, as a method call with positional arguments (integers VT_I4, strings VT_BSTR,
// the Boolean VT_BOOL; control/win/page_event_dispatch.h, made from contract/lib.def). A failed
// Invoke raises com::ComError out of the event.
//
// The object lives as long as the control; connecting and disconnecting only change its target,
// so an event fired after the page disconnected inside a handler reaches nobody.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <vector>

#include "com/com_ptr.h"
#include "com/variant.h"
#include "control/win/page_event_dispatch.h"

namespace control::win {

class PageSink final : public PageEventDispatch {
 public:
  void connect(com::ComPtr<IDispatch> target) { target_ = std::move(target); }
  void disconnect() { target_.reset(); }
  bool connected() const { return static_cast<bool>(target_); }

 private:
  void fire(DISPID id, const std::vector<com::Variant>& args) override;
  com::ComPtr<IDispatch> target_;
};

}  // namespace control::win
