// Items for the contract's tests.
#pragma once

#include "contract/Lib_Intf.h"

namespace Lib {

// A TItem whose twenty fields all hold different values.
inline TItem distinctItem() {
  TItem item;
  item.set_ID(1);
  item.set_call_idx(2);
  item.set_caller_session_id("caller_session_id-3");
  item.set_callee_session_id("callee_session_id-4");
  item.set_caller("caller-5");
  item.set_callee("callee-6");
  item.set_caller_channel("caller_channel-7");
  item.set_callee_channel("callee_channel-8");
  item.set_answer_time("answer_time-9");
  item.set_start_time("start_time-10");
  item.set_end_time("end_time-11");
  item.set_call_duration(12);
  item.set_file_path("file_path-13");
  item.set_record_duration(14);
  item.set_callee_only_disconnected(15);
  item.set_status(16);
  item.set_service("service-17");
  item.set_value(18);
  item.set_method("method-19");
  item.set_param("param-20");
  return item;
}

}  // namespace Lib
