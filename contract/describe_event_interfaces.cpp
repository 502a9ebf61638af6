// Writes the IDL declarations of the events that the contract's tables describe, for one of the
// two published event dispinterfaces: the PBX component's _IPBX_APIEvents (every event of
// LIB_TELEPHONY_EVENTS, as On<event>, with the component's dispid) or the page's ICALLEvents
// (the item events of LIB_ITEM_EVENTS, with the page's name and dispid). Each event becomes one
// macro, which the interface's IDL places among its hand-written methods, so that the IDL keeps
// the order of the methods:
//
//   #define PBXAPI_EVENT_OnCallDialing [id(3)] void OnCallDialing([in] long call_idx, ...);
//
// The parameters are the event's fields in order, with the types of TItem's fields and the names
// of lib_event_names.h where the interface does not name a parameter after its field. The tables
// cannot be expanded by the IDL itself: widl's preprocessor has no variadic macros (it leaves
// __VA_ARGS__ unexpanded and refuses a call with more arguments than parameter names). So this
// program, built and run on the build machine like describe_library, expands them instead.
//
//   describe_event_interfaces component|page OUTPUT
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "contract/lib_event_names.h"
#include "contract/lib_events.h"
#include "contract/lib_structures.h"
#include "contract/pp_each.h"

namespace {

struct Event {
  std::string name;  // the Evn event: CallDialing
  int componentDispid;
  std::string pageEvent;
  int pageDispid;
  std::vector<std::string> fields;
};

#define EVENT_FIELD_NAME(field) #field,
#define DESCRIBE_EVENT(kind, event, componentDispid, pageEvent, pageDispid, ...) \
  Event{#event, componentDispid, #pageEvent, pageDispid,                         \
        {RD_PP_EACH_NAMES(EVENT_FIELD_NAME, __VA_ARGS__)}},

struct ParameterName {
  std::string event;
  std::string field;
  std::string name;
};
#define DESCRIBE_PARAMETER_NAME(event, field, name) ParameterName{#event, #field, #name},

struct Interface {
  std::string macroPrefix;
  std::string result;  // every method's result type
  std::vector<Event> events;
  std::vector<ParameterName> names;
  bool componentNaming;  // On<event> and the component's dispids, else the page's
};

Interface componentInterface() {
  return {"PBXAPI_EVENT_", "void", {LIB_TELEPHONY_EVENTS(DESCRIBE_EVENT)},
          {LIB_COMPONENT_PARAMETER_NAMES(DESCRIBE_PARAMETER_NAME)}, true};
}

Interface pageInterface() {
  return {"ICALLEVENTS_", "HRESULT", {LIB_ITEM_EVENTS(DESCRIBE_EVENT)},
          {LIB_PAGE_PARAMETER_NAMES(DESCRIBE_PARAMETER_NAME)}, false};
}

#define DESCRIBE_FIELD_TYPE(type, name) {#name, #type},
const std::map<std::string, std::string> FIELD_TYPES = {LIB_TITEM_FIELDS(DESCRIBE_FIELD_TYPE)};

// The Automation type of each library type a field may have.
std::string idlType(const std::string& field) {
  static const std::map<std::string, std::string> types = {
      {"Integer", "long"}, {"AnsiString", "BSTR"}, {"Boolean", "VARIANT_BOOL"},
      {"DateTime", "DATE"}};
  const auto type = FIELD_TYPES.find(field);
  if (type == FIELD_TYPES.end()) throw std::runtime_error("an event names the unknown field " + field);
  const auto idl = types.find(type->second);
  if (idl == types.end()) {
    throw std::runtime_error("the field " + field + " has the type " + type->second +
                             ", which no event interface can carry");
  }
  return idl->second;
}

// A name that matches no event's field would silently stop applying: refuse it.
void checkNames(const Interface& in) {
  for (const auto& n : in.names) {
    bool found = false;
    for (const auto& e : in.events) {
      if (e.name != n.event) continue;
      for (const auto& f : e.fields) found = found || f == n.field;
    }
    if (!found) {
      throw std::runtime_error("a parameter name is given to " + n.event + "." + n.field +
                               ", which the interface's events do not have");
    }
  }
}

std::string parameterName(const Interface& in, const Event& event, const std::string& field) {
  for (const auto& n : in.names) {
    if (n.event == event.name && n.field == field) return n.name;
  }
  return field;
}

void describe(std::ostream& out, const Interface& in) {
  checkNames(in);
  out << "/* Made at build time by describe_event_interfaces from the contract's tables\n"
         "   (contract/lib_events.h, lib_structures.h, lib_event_names.h): one macro per event. */\n";
  for (const auto& e : in.events) {
    const std::string method = in.componentNaming ? "On" + e.name : e.pageEvent;
    const int dispid = in.componentNaming ? e.componentDispid : e.pageDispid;
    out << "#define " << in.macroPrefix << method << " \\\n  [id(" << dispid << ")] " << in.result
        << " " << method << "(";
    if (e.fields.empty()) out << "void";
    for (std::size_t i = 0; i < e.fields.size(); ++i) {
      out << (i ? ", \\\n" : " \\\n") << "      [in] " << idlType(e.fields[i]) << " "
          << parameterName(in, e, e.fields[i]);
    }
    out << ");\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view which = argc == 3 ? argv[1] : "";
  if (which != "component" && which != "page") {
    std::cerr << "usage: describe_event_interfaces component|page OUTPUT\n";
    return 2;
  }
  std::ostringstream text;
  try {
    describe(text, which == "component" ? componentInterface() : pageInterface());
  } catch (const std::exception& e) {
    std::cerr << "describe_event_interfaces: " << e.what() << "\n";
    return 1;
  }
  std::ofstream file(argv[2], std::ios::binary);
  file << text.str();
  file.close();
  if (!file) {
    std::cerr << "describe_event_interfaces: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}
