// Writes phonelet_contract.js, the ECMAScript module that the browser library (web/phonelet.js)
// takes every name of the Lib library from: the PBX operations with their parameters and result
// types, TItem's fields, the control's page events with their dispatch ids and arguments, which
// item kind fires which page event with which fields, the codes the control and the page act on,
// and the texts of the session results, request results and call states. Run at build time on
// the build machine, from the contract's tables and from the control's type library source,
// which names the page events' arguments as a page sees them (`callee_session`, `result`,
// `Status`). The two are checked against each other: an item's page event must exist there with
// the table's dispatch id and one argument of the field's type per field.
//
//   describe_phonelet_contract ROREV_IDL OUTPUT
//
// Texts are written as \u escapes, so the module reads the same whatever charset a page's server
// gives it.
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "contract/lib_codes.h"
#include "contract/lib_events.h"
#include "contract/lib_structures.h"
#include "contract/pbx_operations.h"
#include "contract/pp_each.h"

namespace {

struct Typed {
  std::string name;
  std::string type;
};

struct Operation {
  std::string name;
  std::string result;  // "void": no result
  std::vector<Typed> parameters;
};

struct TableEvent {
  int kind;
  std::string pageEvent;
  int pageDispid;
  std::vector<std::string> fields;
};

struct PageEvent {
  std::string name;
  int dispid;
  std::vector<Typed> arguments;  // types as a page's script sees them: number, string, boolean
};

struct Code {
  std::string_view name;
  std::int32_t value;
};

#define JS_PARAMETER(type, name) Typed{#name, #type},
#define JS_OPERATION(operation, result, documentation, ...) \
  Operation{#operation, #result, {RD_PP_EACH(JS_PARAMETER, __VA_ARGS__)}},
const std::vector<Operation> OPERATIONS = {LIB_PBX_OPERATIONS(JS_OPERATION)};

#define JS_FIELD(type, name) Typed{#name, #type},
const std::vector<Typed> ITEM_FIELDS = {LIB_TITEM_FIELDS(JS_FIELD)};

#define JS_FIELD_NAME(field) #field,
#define JS_TABLE_EVENT(kind, event, componentDispid, pageEvent, pageDispid, ...) \
  TableEvent{kind, #pageEvent, pageDispid, {RD_PP_EACH_NAMES(JS_FIELD_NAME, __VA_ARGS__)}},
// Kinds 1 to 7 fire their page event with the item's fields; the one other telephony event
// (kind 8) applies the session result with its field.
const std::vector<TableEvent> ITEM_EVENTS = {LIB_ITEM_EVENTS(JS_TABLE_EVENT)};
const std::vector<TableEvent> TELEPHONY_EVENTS = {LIB_TELEPHONY_EVENTS(JS_TABLE_EVENT)};

#define JS_CODE(name) Code{#name, Lib::name}
const std::vector<Code> CODES = {
    JS_CODE(ITEM_CALL_ANSWER),      JS_CODE(ITEM_CALL_DIALING),      JS_CODE(ITEM_CALL_DISCONNECT),
    JS_CODE(ITEM_CALL_INCOMING),    JS_CODE(ITEM_CALL_RECORDED),     JS_CODE(ITEM_CALL_RINGING),
    JS_CODE(ITEM_REQUEST_RESULT),   JS_CODE(ITEM_SESSION_RESULT),    JS_CODE(ITEM_CALL_STATUS),
    JS_CODE(ITEM_NOTICE),           JS_CODE(SESSION_NETWORK_ERROR),  JS_CODE(SESSION_NO_RESPONSE),
    JS_CODE(SESSION_ERROR),         JS_CODE(SESSION_BAD_CREDENTIALS), JS_CODE(SESSION_LOGGED_IN),
    JS_CODE(SESSION_LOGGED_OUT),    JS_CODE(SESSION_OLD_VERSION),    JS_CODE(REQUEST_SUCCESS),
    JS_CODE(REQUEST_NETWORK_ERROR), JS_CODE(REQUEST_TIMEOUT),        JS_CODE(REQUEST_SYSTEM_ERROR),
    JS_CODE(REQUEST_FAILED),        Code{"RINGDESK_PORT", Lib::DEFAULT_PORT},
};

// ---- The control's type library source: the page events ------------------------------------

std::string pageType(const std::string& idlType, const std::string& where) {
  if (idlType == "long") return "number";
  if (idlType == "BSTR") return "string";
  if (idlType == "VARIANT_BOOL") return "boolean";
  throw std::runtime_error(where + ": no script type for the IDL type " + idlType);
}

std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(std::string("cannot read ") + path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The IDL with each event macro of the tables' (describe_event_interfaces page: one
// "#define ICALLEVENTS_<event> <declaration>" line each) replaced by its declaration, as widl's
// preprocessor does.
std::string withEventMacrosExpanded(std::string idl, std::string macros) {
  static const std::regex define(R"(#define\s+(ICALLEVENTS_\w+)\s+(.*))");
  macros = std::regex_replace(macros, std::regex(R"(\\\r?\n)"), " ");  // continued lines
  std::stringstream lines(macros);
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, define)) continue;
    idl = std::regex_replace(idl, std::regex("\\b" + m[1].str() + "\\b"), m[2].str());
  }
  return idl;
}

// The methods of `dispinterface ICALLEvents`, in declaration order.
std::vector<PageEvent> readPageEvents(const std::string& idl) {
  // The definition, not the forward declaration at the library's head.
  std::smatch head;
  if (!std::regex_search(idl, head, std::regex(R"(dispinterface\s+ICALLEvents\s*\{)"))) {
    throw std::runtime_error("no definition of dispinterface ICALLEvents");
  }
  const std::size_t open = head.position(0) + head.length(0) - 1;
  const std::size_t close = idl.find("};", open);
  if (close == std::string::npos) throw std::runtime_error("dispinterface ICALLEvents has no end");
  const std::string body = idl.substr(open + 1, close - open - 1);

  static const std::regex method(R"(\[id\((-?\d+)\)\]\s*\w+\s+(\w+)\s*\(([^)]*)\)\s*;)");
  static const std::regex argument(R"(^\s*\[in\]\s*(\w+)\s+(\w+)\s*$)");
  std::vector<PageEvent> events;
  for (auto m = std::sregex_iterator(body.begin(), body.end(), method); m != std::sregex_iterator();
       ++m) {
    PageEvent event{(*m)[2], std::stoi((*m)[1]), {}};
    std::string list = (*m)[3];
    if (list.find_first_not_of(" \t\r\n") == std::string::npos ||
        std::regex_match(list, std::regex(R"(\s*void\s*)"))) {
      events.push_back(event);
      continue;
    }
    std::stringstream parts(list);
    for (std::string part; std::getline(parts, part, ',');) {
      std::smatch a;
      if (!std::regex_match(part, a, argument)) {
        throw std::runtime_error(event.name + ": cannot read the argument \"" + part + "\"");
      }
      event.arguments.push_back({a[2], pageType(a[1], event.name)});
    }
    events.push_back(event);
  }
  if (events.empty()) throw std::runtime_error("dispinterface ICALLEvents declares no event");
  return events;
}

const PageEvent& pageEventNamed(const std::vector<PageEvent>& events, const std::string& name) {
  for (const auto& e : events) {
    if (e.name == name) return e;
  }
  throw std::runtime_error("the type library has no page event " + name);
}

std::string scriptTypeOfField(const std::string& field) {
  for (const auto& f : ITEM_FIELDS) {
    if (f.name == field) return f.type == "Integer" ? "number" : "string";
  }
  throw std::runtime_error("an event names the unknown field " + field);
}

// An item's page event takes one argument per field, of the field's type, in the field's place.
void checkAgainstTable(const std::vector<PageEvent>& events, const TableEvent& table,
                       bool argumentsAreFields) {
  const PageEvent& page = pageEventNamed(events, table.pageEvent);
  if (page.dispid != table.pageDispid) {
    throw std::runtime_error(page.name + " has dispatch id " + std::to_string(page.dispid) +
                             " in the type library and " + std::to_string(table.pageDispid) +
                             " in the contract");
  }
  if (!argumentsAreFields) return;
  if (page.arguments.size() != table.fields.size()) {
    throw std::runtime_error(page.name + " takes " + std::to_string(page.arguments.size()) +
                             " arguments in the type library and carries " +
                             std::to_string(table.fields.size()) + " fields in the contract");
  }
  for (std::size_t i = 0; i < table.fields.size(); ++i) {
    if (page.arguments[i].type != scriptTypeOfField(table.fields[i])) {
      throw std::runtime_error(page.name + ": argument " + page.arguments[i].name +
                               " does not have the type of the field " + table.fields[i]);
    }
  }
}

// ---- Writing the module ----------------------------------------------------------------------

// A JavaScript string literal in ASCII: UTF-8 text read into code points, everything outside
// printable ASCII written as \u escapes (surrogate pairs above U+FFFF).
std::string quoted(std::string_view text) {
  std::string out = "\"";
  auto escape = [&out](unsigned unit) {
    static const char* digits = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit >> shift) & 0xF];
  };
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    unsigned point = 0;
    int extra = 0;
    if (byte < 0x80) {
      point = byte;
    } else if ((byte & 0xE0) == 0xC0) {
      point = byte & 0x1F;
      extra = 1;
    } else if ((byte & 0xF0) == 0xE0) {
      point = byte & 0x0F;
      extra = 2;
    } else if ((byte & 0xF8) == 0xF0) {
      point = byte & 0x07;
      extra = 3;
    } else {
      throw std::runtime_error("a text of the contract is not UTF-8");
    }
    if (i + extra >= text.size()) {
      throw std::runtime_error("a text of the contract ends inside a UTF-8 sequence");
    }
    for (int k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) throw std::runtime_error("a text of the contract is not UTF-8");
      point = (point << 6) | (next & 0x3F);
    }
    i += 1 + extra;
    if (point == '"' || point == '\\') {
      out += '\\';
      out += static_cast<char>(point);
    } else if (point >= 0x20 && point < 0x7F) {
      out += static_cast<char>(point);
    } else if (point > 0xFFFF) {
      point -= 0x10000;
      escape(0xD800 + (point >> 10));
      escape(0xDC00 + (point & 0x3FF));
    } else {
      escape(point);
    }
  }
  return out + "\"";
}

std::string typedList(const std::vector<Typed>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    out += "{name: " + quoted(list[i].name) + ", type: " + quoted(list[i].type) + "}";
  }
  return out + "]";
}

std::string nameList(const std::vector<std::string>& names) {
  std::string out = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += quoted(names[i]);
  }
  return out + "]";
}

void writeTexts(std::ostream& out, std::string_view key, std::int32_t first, std::int32_t last,
                std::string_view (*text)(std::int32_t)) {
  out << "  " << key << ": [\n";
  for (std::int32_t code = first; code <= last; ++code) {
    const std::string_view t = text(code);
    if (!t.empty()) out << "    {code: " << code << ", text: " << quoted(t) << "},\n";
  }
  out << "  ],\n";
}

void describe(std::ostream& out, const std::vector<PageEvent>& pageEvents) {
  std::vector<TableEvent> others;  // the telephony events that are not items' page events
  for (const auto& t : TELEPHONY_EVENTS) {
    bool isItemEvent = false;
    for (const auto& i : ITEM_EVENTS) isItemEvent = isItemEvent || i.kind == t.kind;
    if (!isItemEvent) others.push_back(t);
  }
  if (others.size() != 1 || others.front().fields.size() != 1) {
    throw std::runtime_error("the contract should have one session result event with one field");
  }
  const TableEvent& session = others.front();
  for (const auto& e : ITEM_EVENTS) checkAgainstTable(pageEvents, e, true);
  checkAgainstTable(pageEvents, session, false);

  out << "// The Lib library's contract for the browser library: made at build time by\n"
         "// contract/describe_phonelet_contract.cpp from the contract's tables and the control's\n"
         "// type library (control/win/ROREV.idl). Do not edit.\n\n";
  out << "function freezeContract(value) {\n"
         "  if (value && typeof value === \"object\") {\n"
         "    for (const key of Object.keys(value)) freezeContract(value[key]);\n"
         "    Object.freeze(value);\n"
         "  }\n"
         "  return value;\n"
         "}\n\n";
  out << "export const CONTRACT = freezeContract({\n";

  out << "  // The PBX service's operations in declaration order; parameters by their declared "
         "names.\n";
  out << "  operations: [\n";
  for (const auto& op : OPERATIONS) {
    out << "    {name: " << quoted(op.name) << ", result: "
        << (op.result == "void" ? std::string("null") : quoted(op.result))
        << ", parameters: " << typedList(op.parameters) << "},\n";
  }
  out << "  ],\n";

  out << "  // TItem's fields in declaration order.\n";
  out << "  itemFields: " << typedList(ITEM_FIELDS) << ",\n";

  out << "  // The control's events into the page, in declaration order, with their arguments.\n";
  out << "  pageEvents: [\n";
  for (const auto& e : pageEvents) {
    out << "    {name: " << quoted(e.name) << ", dispid: " << e.dispid
        << ", arguments: " << typedList(e.arguments) << "},\n";
  }
  out << "  ],\n";

  out << "  // Item kinds whose page event takes the item's fields as its arguments, in order.\n";
  out << "  itemEvents: [\n";
  for (const auto& e : ITEM_EVENTS) {
    out << "    {kind: " << e.kind << ", event: " << quoted(e.pageEvent)
        << ", fields: " << nameList(e.fields) << "},\n";
  }
  out << "  ],\n";
  out << "  // The item kind that applies the session result with its field.\n";
  out << "  sessionResult: {kind: " << session.kind << ", event: " << quoted(session.pageEvent)
      << ", field: " << quoted(session.fields.front()) << "},\n";

  out << "  codes: {\n";
  for (const auto& c : CODES) out << "    " << c.name << ": " << c.value << ",\n";
  out << "  },\n";

  writeTexts(out, "sessionResultTexts", Lib::SESSION_NETWORK_ERROR, Lib::SESSION_OLD_VERSION,
             [](std::int32_t c) { return Lib::sessionResultText(c); });
  writeTexts(out, "requestResultTexts", Lib::REQUEST_SUCCESS, Lib::REQUEST_FAILED,
             [](std::int32_t c) { return Lib::requestResultText(c); });
  writeTexts(out, "callStateTexts", Lib::CALL_STARTED, Lib::CALL_TRANSFERRED_2,
             [](std::int32_t c) { return Lib::callStateText(c); });
  out << "});\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: describe_phonelet_contract ROREV_IDL EVENTS_IDL_MACROS OUTPUT\n";
    return 2;
  }
  try {
    std::ostringstream text;
    describe(text, readPageEvents(withEventMacrosExpanded(readFile(argv[1]), readFile(argv[2]))));
    std::ofstream file(argv[3], std::ios::binary);
    file << text.str();
    file.close();
    if (!file) throw std::runtime_error(std::string("cannot write ") + argv[3]);
  } catch (const std::exception& error) {
    std::cerr << "describe_phonelet_contract: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
