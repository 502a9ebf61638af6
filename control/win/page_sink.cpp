#include "control/win/page_sink.h"

#include "com/dispatch_call.h"

namespace control::win {

void PageSink::fire(DISPID id, const std::vector<com::Variant>& args) {
  if (!target_) return;
  com::ComPtr<IDispatch> target = target_;  // a handler may disconnect the page meanwhile
  com::callMethod(*target.get(), id, args);
}

}  // namespace control::win
