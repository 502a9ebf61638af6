// The names that the two published event interfaces give the fields of an event, where a
// parameter is not named after the field that carries it: the PBX component's _IPBX_APIEvents
// and the page's ICALLEvents (for the item events, LIB_ITEM_EVENTS). Every other parameter of
// those events is its field's name. Their type libraries have always published these names;
// page scripts and sinks that bind by name rely on them.
//
//   X(event, field, parameter name)
#pragma once

// The component calls an event's value its `result`.
#define LIB_COMPONENT_PARAMETER_NAMES(X) \
  X(SessionResult, value, result)        \
  X(RequestResult, value, result)

#define LIB_PAGE_PARAMETER_NAMES(X)                 \
  X(RequestResult, value, result)                   \
  X(CallDialing, status, Status)                    \
  X(CallIncoming, status, Status)                   \
  X(CallDisconnect, status, Status)                 \
  X(CallRinging, callee_session_id, callee_session)
