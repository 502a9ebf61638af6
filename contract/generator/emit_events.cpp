// The telephony events as each room sees them: the component's event interface and its dispids
// (pbxapi), the bridge's handlers and the forwarder that calls them (bridge), the reader of the
// component's events from IDispatch (bridge/win) and the raiser of them into it (pbxsim/win),
// the page's event interface with the item's page events (control) and its firing into the
// page's IDispatch (control/win), and an empty page sink for tests (testkit).
#include <cstdio>
#include <stdexcept>

#include "contract/generator/emit.h"

namespace generator {

namespace {

std::string variantOf(const std::string& type) {
  if (type == "Integer") return "com::Variant::integer";
  if (type == "AnsiString") return "com::Variant::string";
  if (type == "Boolean") return "com::Variant::boolean";
  throw std::runtime_error("no Automation argument carries the type " + type);
}

// The C++ parameters of a dispatch event: an item's fields by their field names, else its own.
std::vector<Typed> parametersOf(const DispatchEvent& d) {
  return d.item ? fieldParameters(*d.item) : d.arguments;
}

std::string componentEvents(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the EVENT and COMPONENT_EVENT rows")
    << R"(// The PBX API component's events as the bridge and the simulator see them, one method per event
// of its event interface in dispid order. The events that items carry take the item's fields,
// named after them (the component's `result` is the field `value`). The component calls them on
// a thread of its own choosing, possibly while one of its methods is still running on another.
#pragma once

#include "contract/lib_types.h"

namespace pbxapi {

class PbxApiEvents {
 public:
  virtual ~PbxApiEvents() = default;

)";
  for (const auto& d : c.componentEvents) {
    o << "  virtual void " << d.name << "(" << parameterList(parametersOf(d), "Lib::")
      << ") = 0;  // " << d.dispid << "\n";
  }
  o << "};\n\n}  // namespace pbxapi\n";
  return o.str();
}

std::string componentDispids(const Contract& c) {
  std::ostringstream o;
  o << "/* Made by the contract generator (contract/generator/) from the EVENT and "
       "COMPONENT_EVENT\n"
       " * rows of contract/lib.def. Do not edit.\n *\n"
       " * The dispatch ids of the PBX API component's events, for its IDL and for the C++ that\n"
       " * raises or receives them. */\n#ifndef PBXAPI_DISPIDS_H\n#define PBXAPI_DISPIDS_H\n\n";
  for (const auto& d : c.componentEvents)
    o << "#define DISPID_" << d.name << " " << d.dispid << "\n";
  o << "\n#endif\n";
  return o.str();
}

std::string bridgeHandlers(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the EVENT and COMPONENT_EVENT rows")
    << R"(// The bridge's handlers of the component's events that items carry, and the forwarder that the
// bridge attaches to the component: it calls the handler of each such event with its fields and
// drops the component's other events, which the bridge has no use for.
#pragma once

#include "contract/lib_structures.h"
#include "contract/lib_types.h"
#include "pbxapi/pbxapi_events.h"

namespace bridge {

class ApiEventHandlers {
 public:
  virtual ~ApiEventHandlers() = default;

)";
  for (const auto& e : c.events) {
    o << "  virtual void API" << e.name << "(" << parameterList(fieldParameters(e), "Lib::")
      << ") = 0;\n";
  }
  o << R"(};

class ApiEventForwarder final : public pbxapi::PbxApiEvents {
 public:
  explicit ApiEventForwarder(ApiEventHandlers& handlers) : handlers_(handlers) {}

)";
  for (const auto& d : c.componentEvents) {
    if (d.item) {
      o << "  void " << d.name << "(" << parameterList(parametersOf(d), "Lib::")
        << ") override {\n    handlers_.API" << d.item->name << "(" << argumentList(parametersOf(d))
        << ");\n  }\n";
    } else {
      std::vector<Typed> unnamed = d.arguments;
      std::string list;
      for (const auto& a : unnamed) list += (list.empty() ? "" : ", ") + inType(a.type, "Lib::");
      o << "  void " << d.name << "(" << list << ") override {}\n";
    }
  }
  o << "\n private:\n  ApiEventHandlers& handlers_;\n};\n\n"
    << "// Calls the handler of the event that `item` stands for, with the item's fields, as the\n"
       "// component's event that queues such an item would; false, and nothing called, for a "
       "kind\n"
       "// no event queues.\n"
       "inline bool raiseItemEvent(ApiEventHandlers& handlers, const Lib::TItem& item) {\n"
       "  switch (item.ID()) {\n";
  for (const auto& e : c.events) {
    o << "    case " << e.kind << ":\n      handlers.API" << e.name << "(";
    for (std::size_t i = 0; i < e.fields.size(); ++i) {
      o << (i ? ", " : "") << "item." << e.fields[i].field << "()";
    }
    o << ");\n      return true;\n";
  }
  o << "    default:\n      return false;\n  }\n}\n\n}  // namespace bridge\n";
  return o.str();
}

std::string componentReader(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the EVENT rows")
    << R"(// Reading the component's events that items carry from an IDispatch::Invoke: the arguments of
// the event `id`, in order, with the types of their fields.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "contract/lib_types.h"
#include "pbxapi/pbxapi_events.h"

namespace bridge::win {

// `Args(params, count)` checks the count and `args.template get<T>(position)` reads one
// argument (both raise for what the component must not send). Once all are read, `deliver` is
// called with a function that raises the event on a pbxapi::PbxApiEvents. False, and nothing
// read, for any other dispid.
template <class Args, class Deliver>
bool relayItemEvent(DISPID id, const DISPPARAMS& params, Deliver&& deliver) {
  switch (id) {
)";
  for (const auto& d : c.componentEvents) {
    if (!d.item) continue;
    const auto parameters = parametersOf(d);
    o << "    case " << d.dispid << ": {  // " << d.name << "\n"
      << "      Args args(params, " << parameters.size() << ");\n";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      o << "      const Lib::" << parameters[i].type << " " << parameters[i].name
        << " = args.template get<Lib::" << parameters[i].type << ">(" << i << ");\n";
    }
    o << "      deliver([&](pbxapi::PbxApiEvents& events) { events." << d.name << "("
      << argumentList(parameters) << "); });\n      return true;\n    }\n";
  }
  o << "    default:\n      return false;\n  }\n}\n\n}  // namespace bridge::win\n";
  return o.str();
}

std::string componentRaiser(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the EVENT and COMPONENT_EVENT rows")
    << R"(// The component's events raised into its event interface: each event becomes its dispatch id
// with its arguments in order (integers VT_I4, texts VT_BSTR), handed to raise().
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <vector>

#include "com/variant.h"
#include "contract/lib_types.h"
#include "pbxapi/pbxapi_events.h"

namespace pbxsim::win {

class PbxApiEventRaiser : public pbxapi::PbxApiEvents {
 public:
)";
  for (const auto& d : c.componentEvents) {
    const auto parameters = parametersOf(d);
    o << "  void " << d.name << "(" << parameterList(parameters, "Lib::") << ") override {\n"
      << "    raise(" << d.dispid << ", {";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      o << (i ? ", " : "") << variantOf(parameters[i].type) << "(" << parameters[i].name << ")";
    }
    o << "});\n  }\n";
  }
  o << R"(
 protected:
  virtual void raise(DISPID id, std::vector<com::Variant> arguments) = 0;
};

}  // namespace pbxsim::win
)";
  return o.str();
}

std::string pageEvents(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the PAGE_EVENT, PAGE_ITEM_EVENT and EVENT rows")
    << R"(// The page's event sink ICALLEvents, as the control's portable class fires into it: one method per
// page event in declaration order, with its dispid. An item's page event takes the item's
// fields, named after them. The Windows layer implements it over the page's IDispatch; a failed
// Invoke raises an exception out of the method.
#pragma once

#include <cstdint>
#include <string>

#include "contract/lib_types.h"

namespace control {

class ICALLEvents {
 public:
  using Integer = Lib::Integer;
  using Str = const Lib::AnsiString&;  // UTF-8

  virtual ~ICALLEvents() = default;

)";
  for (const auto& d : c.pageEvents) {
    o << "  virtual void " << d.name << "(" << parameterList(parametersOf(d), "Lib::")
      << ") = 0;  // " << d.dispid << "\n";
  }
  o << "};\n\n}  // namespace control\n";
  return o.str();
}

std::string itemPageEvents(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the EVENT and PAGE_ITEM_EVENT rows")
    << R"(// The page event of a queued item: for each kind whose page event takes the item's fields, the
// event fired with them, and the fields as the control's log shows them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "contract/lib_structures.h"
#include "control/ICALLEvents.h"

namespace control {

struct FiredItemEvent {
  std::string_view pageEvent;
  std::vector<std::pair<std::string_view, std::string>> fields;  // name, value as text
};

// Fires the page event of `item` into `events` (when there is a sink) and returns it with the
// item's fields, read after the event; nullopt, and nothing fired, for a kind without one.
inline std::optional<FiredItemEvent> fireItemPageEvent(const Lib::TItem& item,
                                                       ICALLEvents* events) {
  switch (item.ID()) {
)";
  for (const auto& d : c.pageEvents) {
    if (!d.item) continue;
    const Event& e = *d.item;
    o << "    case " << e.kind << ":  // " << e.name << "\n      if (events) events->" << d.name
      << "(";
    for (std::size_t i = 0; i < e.fields.size(); ++i) {
      o << (i ? ", " : "") << "item." << e.fields[i].field << "()";
    }
    o << ");\n      return FiredItemEvent{\"" << d.name << "\", {";
    for (std::size_t i = 0; i < e.fields.size(); ++i) {
      const std::string value = "item." + e.fields[i].field + "()";
      o << (i ? ", " : "") << "{\"" << e.fields[i].field << "\", "
        << (e.fields[i].type == "AnsiString" ? value : "std::to_string(" + value + ")") << "}";
    }
    o << "}};\n";
  }
  o << "    default:\n      return std::nullopt;\n  }\n}\n\n}  // namespace control\n";
  return o.str();
}

std::string pageDispatch(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the PAGE_EVENT, PAGE_ITEM_EVENT and EVENT rows")
    << R"(// The page's events fired into its IDispatch: each becomes its dispatch id with its arguments in
// order (integers VT_I4, strings VT_BSTR, the Boolean VT_BOOL), handed to fire().
#pragma once

#include <windows.h>
#include <oaidl.h>

#include <vector>

#include "com/variant.h"
#include "control/ICALLEvents.h"

namespace control::win {

class PageEventDispatch : public control::ICALLEvents {
 public:
)";
  for (const auto& d : c.pageEvents) {
    const auto parameters = parametersOf(d);
    o << "  void " << d.name << "(" << parameterList(parameters, "Lib::") << ") override {\n"
      << "    fire(" << d.dispid << ", {";
    for (std::size_t i = 0; i < parameters.size(); ++i) {
      o << (i ? ", " : "") << variantOf(parameters[i].type) << "(" << parameters[i].name << ")";
    }
    o << "});\n  }\n";
  }
  o << R"(
 protected:
  virtual void fire(DISPID id, const std::vector<com::Variant>& arguments) = 0;
};

}  // namespace control::win
)";
  return o.str();
}

std::string controlDispids(const Contract& c) {
  std::ostringstream o;
  o << "/* Made by the contract generator (contract/generator/) from the PAGE_EVENT, READER,\n"
       " * WRITER and METHOD rows of contract/lib.def. Do not edit.\n *\n"
       " * The dispatch ids of the control's ICALL members and ICALLEvents, for its IDL and for "
       "the\n"
       " * C++ that calls or fires them. */\n#ifndef ROREV_DISPIDS_H\n#define ROREV_DISPIDS_H\n\n";
  std::vector<std::string> seen;
  for (const auto& m : c.members) {
    bool already = false;
    for (const auto& s : seen) already = already || s == m.name;
    if (already) continue;
    seen.push_back(m.name);
    char number[16];
    std::snprintf(number, sizeof number, m.dispid >= 0x80000000u ? "(%d)" : "%d",
                  static_cast<int>(m.dispid));
    o << "#define DISPID_ICALL_" << m.name << " " << number << "\n";
  }
  o << "\n";
  for (const auto& d : c.pageEvents)
    o << "#define DISPID_ICALLEVENTS_" << d.name << " " << d.dispid << "\n";
  o << "\n#endif\n";
  return o.str();
}

std::string nullPageEvents(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the PAGE_EVENT, PAGE_ITEM_EVENT and EVENT rows")
    << R"(// A page sink that takes every page event and does nothing: a test's sink overrides the events
// it looks at.
#pragma once

#include "control/ICALLEvents.h"

namespace testkit {

class NullPageEvents : public control::ICALLEvents {
 public:
)";
  for (const auto& d : c.pageEvents) {
    std::string list;
    for (const auto& p : parametersOf(d))
      list += (list.empty() ? "" : ", ") + inType(p.type, "Lib::");
    o << "  void " << d.name << "(" << list << ") override {}\n";
  }
  o << "};\n\n}  // namespace testkit\n";
  return o.str();
}

}  // namespace

void writeEventSides(const Contract& c, Outputs& out) {
  out.push_back({"pbxapi/pbxapi_events.h", componentEvents(c)});
  out.push_back({"pbxapi/win/pbxapi_dispids.h", componentDispids(c)});
  out.push_back({"bridge/api_event_handlers.h", bridgeHandlers(c)});
  out.push_back({"bridge/win/pbxapi_event_reader.h", componentReader(c)});
  out.push_back({"pbxsim/win/pbxapi_event_raiser.h", componentRaiser(c)});
  out.push_back({"control/ICALLEvents.h", pageEvents(c)});
  out.push_back({"control/item_page_events.h", itemPageEvents(c)});
  out.push_back({"control/win/page_event_dispatch.h", pageDispatch(c)});
  out.push_back({"control/win/rorev_dispids.h", controlDispids(c)});
  out.push_back({"testkit/null_page_events.h", nullPageEvents(c)});
}

}  // namespace generator
