// The Lib library in C++: codes and identity, the structures and their codec, IPBX with the
// proxy, IEvn with its invoker, the PBX invoker and the Evn writer, the operations on the JSON
// road, and the contract as data for tests.
#include <algorithm>
#include <cstdio>

#include "contract/generator/emit.h"

namespace generator {

namespace {

std::string hex(std::int32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(value));
  return text;
}

// A C++ string literal of UTF-8 text, as it is (the sources are UTF-8).
std::string literal(const std::string& text) {
  std::string out = "\"";
  for (char ch : text) {
    if (ch == '"' || ch == '\\') out += '\\';
    out += ch;
  }
  return out + "\"";
}

// On the wire a structure's fields go in the order of their names compared letter by letter with
// small letters taken as capitals, so that "_" sorts after every letter.
bool wireNameBefore(const std::string& a, const std::string& b) {
  const auto upper = [](char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 32) : ch;
  };
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return upper(a[i]) < upper(b[i]);
  }
  return a.size() < b.size();
}

std::vector<Typed> inWireOrder(std::vector<Typed> fields) {
  std::stable_sort(fields.begin(), fields.end(),
                   [](const Typed& a, const Typed& b) { return wireNameBefore(a.name, b.name); });
  return fields;
}

std::string codes(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the CODE, FEATURE_CODE and PORT rows")
    << R"(// What Ringdesk and Phonelet both know: the kinds of the queued event items, the PBX's session
// and request results and call states with their texts, the feature codes the bridge dials, and
// Ringdesk's default port.
#pragma once

#include <cstdint>
#include <string_view>

namespace Lib {
inline namespace codes {  // `using namespace Lib::codes` brings in exactly these
)";
  const struct {
    const char* group;
    const char* title;
    const char* textFunction;
  } groups[] = {{"ITEM", "Event item kinds: the ID of a queued TItem.", nullptr},
                {"SESSION", "Session results.", "sessionResultText"},
                {"REQUEST", "Request results.", "requestResultText"},
                {"CALL", "Call states: the status of the dialling, incoming and disconnect events.",
                 "callStateText"}};
  for (const auto& g : groups) {
    o << "\n// " << g.title << "\n";
    for (const Code* code : c.codesOf(g.group)) {
      o << "inline constexpr std::int32_t " << code->name << " = "
        << (code->value >= 0x100 ? hex(code->value) : std::to_string(code->value)) << ";\n";
    }
  }
  o << "\n// The texts of the codes; a code outside its table has the empty text.\n";
  for (const auto& g : groups) {
    if (!g.textFunction) continue;
    o << "constexpr std::string_view " << g.textFunction << "(std::int32_t code) {\n"
      << "  switch (code) {\n";
    for (const Code* code : c.codesOf(g.group)) {
      o << "    case " << code->name << ": return " << literal(code->text) << ";\n";
    }
    o << "    default: return \"\";\n  }\n}\n\n";
  }
  o << "// The PBX feature codes the bridge dials.\n";
  for (const auto& f : c.featureCodes) {
    o << "inline constexpr std::string_view " << f.name << " = " << literal(f.text) << ";\n";
  }
  o << "\n// The port Ringdesk listens on at start, on 127.0.0.1.\n"
    << "inline constexpr int DEFAULT_PORT = " << c.port << ";\n\n"
    << "}  // namespace codes\n}  // namespace Lib\n";
  return o.str();
}

std::string identity(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the LIBRARY, SERVICE, SINK, STRUCTURE and ARRAY rows")
    << "// The names and identifiers of the Lib library, its PBX service, its Evn sink and its "
       "types.\n// The proxy registers under IPBX_ID and the event writer under IEVN_ID; the "
       "others are carried\n// only by the library description.\n#pragma once\n\n"
       "#include <string_view>\n\nnamespace Lib {\n\n";
  const auto constant = [&](const std::string& name, const std::string& value) {
    o << "inline constexpr std::string_view " << name << " = \"" << value << "\";\n";
  };
  constant("LIBRARY_NAME", c.library);
  constant(c.service + "_SERVICE_NAME", c.service);
  std::string sinkUpper = c.sink;
  for (auto& ch : sinkUpper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  constant(sinkUpper + "_SINK_NAME", c.sink);
  constant("LIBRARY_ID", c.libraryId);
  constant(c.service + "_SERVICE_ID", c.serviceId);
  constant("I" + c.service + "_ID", c.serviceInterfaceId);
  constant(sinkUpper + "_SINK_ID", c.sinkId);
  constant("I" + sinkUpper + "_ID", c.sinkInterfaceId);
  for (const auto& s : c.structures) {
    std::string upper = s.name;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    constant(upper + "_ID", s.id);
  }
  for (const auto& a : c.arrays) {
    std::string upper = a.name;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    constant(upper + "_ID", a.id);
  }
  o << "\n}  // namespace Lib\n";
  return o.str();
}

std::string structuresHeader(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the STRUCTURE, ARRAY and EVENT rows")
    << "// The Lib library's structures and arrays, and one maker of a queued item per event.\n"
       "#pragma once\n\n#include <memory>\n#include <string_view>\n#include <utility>\n\n"
       "#include \"contract/lib_array.h\"\n#include \"contract/lib_types.h\"\n"
       "#include \"remoting/message_codec.h\"\n\nnamespace Lib {\n";
  for (const auto& s : c.structures) {
    o << "\n// " << s.documentation << "\n// Each field has a reader named after it and a setter "
      << "set_<field>.\nclass " << s.name << " {\n public:\n";
    for (const auto& f : s.fields) {
      o << "  " << inType(f.type) << " " << f.name << "() const { return f" << f.name << "; }\n"
        << "  void set_" << f.name << "(" << f.type << " v) { f" << f.name
        << " = std::move(v); }\n";
    }
    o << "\n  void Assign(const " << s.name << "& source);  // copies every field\n"
      << "  // The fields in name order; a read that fails half-way leaves the structure as it "
         "was.\n"
      << "  void ReadComplex(remoting::MessageReader& reader);\n"
      << "  void WriteComplex(remoting::MessageWriter& writer) const;\n"
      << "  bool operator==(const " << s.name << "&) const = default;\n\n"
      << "  static constexpr std::string_view TYPE_NAME = \"" << s.name << "\";\n\n private:\n";
    for (const auto& f : s.fields) o << "  " << f.type << " f" << f.name << "{};\n";
    o << "};\n";
  }
  o << "\n";
  for (const auto& a : c.arrays) o << "using " << a.name << " = TArray<" << a.element << ">;\n";
  o << "\n// Whole arrays as values: present (0x01, count, elements) or nil (nullptr).\n";
  for (const auto& a : c.arrays) {
    const std::string short_ = a.element.substr(1) + "s";  // TItem -> Items
    o << "inline void write" << short_
      << "(remoting::MessageWriter& writer, std::string_view name, const " << a.name
      << "* array) {\n  writeArray(writer, name, array);\n}\n"
      << "inline std::unique_ptr<" << a.name << "> read" << short_
      << "(remoting::MessageReader& reader, std::string_view name) {\n"
      << "  return readArray<" << a.name << ">(reader, name);\n}\n";
  }
  o << "\n// The queued item of each event: its kind and the event's fields.\n";
  for (const auto& e : c.events) {
    o << "inline std::unique_ptr<TItem> make" << e.name << "Item("
      << parameterList(fieldParameters(e)) << ") {\n"
      << "  auto item = std::make_unique<TItem>();\n  item->set_ID(" << e.kind << ");\n";
    for (const auto& f : e.fields) o << "  item->set_" << f.field << "(" << f.field << ");\n";
    o << "  return item;\n}\n";
  }
  o << "\n}  // namespace Lib\n";
  return o.str();
}

std::string structuresSource(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the STRUCTURE rows") << "#include \"contract/lib_structures.h\"\n\n"
    << "namespace Lib {\n";
  for (const auto& s : c.structures) {
    o << "\nvoid " << s.name << "::Assign(const " << s.name << "& source) { *this = source; }\n\n"
      << "// Fields in name order; filled aside, so that a failed read changes nothing.\n"
      << "void " << s.name << "::ReadComplex(remoting::MessageReader& reader) {\n  " << s.name
      << " next;\n";
    for (const auto& f : inWireOrder(s.fields)) {
      o << "  next.f" << f.name << " = WireValue<" << f.type << ">::read(reader, \"" << f.name
        << "\");\n";
    }
    o << "  *this = std::move(next);\n}\n\n"
      << "void " << s.name << "::WriteComplex(remoting::MessageWriter& writer) const {\n";
    for (const auto& f : inWireOrder(s.fields)) {
      o << "  WireValue<" << f.type << ">::write(writer, \"" << f.name << "\", f" << f.name
        << ");\n";
    }
    o << "}\n";
  }
  o << "\n}  // namespace Lib\n";
  return o.str();
}

std::string interfaceHeader(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the OPERATION and EVENT rows")
    << R"(// The Lib library's PBX service interface IPBX with its client proxy, and the Evn sink IEvn with
// its client-side invoker. Texts are UTF-8 inside the program; they travel as AnsiString (the
// machine's ANSI code page).
//
// Declared by the library and never used by the system, kept as the library has them: IEvn with
// TEvn_Invoker (here) and TEvn_Writer (Lib_Invk.h), which nothing raises.
#pragma once

#include <memory>
#include <string_view>

#include "contract/lib_identity.h"
#include "contract/lib_structures.h"
#include "contract/lib_types.h"
#include "remoting/bin_message.h"
#include "remoting/message_codec.h"
#include "remoting/registry.h"

namespace Lib {

// The PBX service, its operations in declaration order. The returned arrays belong to the
// caller.
class IPBX {
 public:
  virtual ~IPBX() = default;

)";
  for (const auto& op : c.operations) {
    o << "  // " << op.documentation << "\n  virtual " << outType(op.result) << " " << op.name
      << "(" << parameterList(op.parameters) << ") = 0;\n";
  }
  o << R"(};

// The client side: each method makes one remote call; through it an array the peer sent as nil
// arrives as nullptr.
class TPBX_Proxy : public IPBX {
 public:
  // Each method makes one remote call through `channel` with `message`; both outlive the proxy.
  TPBX_Proxy(remoting::BinMessage& message, remoting::ClientChannel& channel)
      : message_(message), channel_(channel) {}

)";
  for (const auto& op : c.operations) {
    o << "  " << outType(op.result) << " " << op.name << "(" << parameterList(op.parameters)
      << ") override;\n";
  }
  o << R"(
 private:
  remoting::BinMessage& message_;
  remoting::ClientChannel& channel_;
};

// The Evn event sink: one method per telephony event, its parameters the event's fields. It
// belongs to the library, but no part of the system raises its events: event items reach the
// control only through Events.
class IEvn {
 public:
  virtual ~IEvn() = default;

)";
  for (const auto& e : c.events) {
    o << "  virtual void " << e.name << "(" << parameterList(fieldParameters(e)) << ") = 0;\n";
  }
  o << R"(};

class TEvn_Invoker {
 public:
  // Reads the parameters of the event `eventName` from `message` (positioned after its two
  // names) and calls the matching method of `target`; an unknown event raises RemotingError.
  void invoke(std::string_view eventName, remoting::MessageReader& message, IEvn& target);

)";
  for (const auto& e : c.events) {
    o << "  void Invoke_" << e.name << "(remoting::MessageReader& message, IEvn& target);\n";
  }
  o << R"(};

// Client-side registrations, in the library's order: the types under "Lib", TPBX_Proxy under
// IPBX_ID, TEvn_Invoker under "Evn".
void registerLibClient(remoting::Registry& registry);

}  // namespace Lib
)";
  return o.str();
}

std::string interfaceSource(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the OPERATION and EVENT rows") << R"(#include "contract/Lib_Intf.h"

#include <string>
#include <utility>

#include "contract/lib_call_support.h"

namespace Lib {

using remoting::MessageReader;
using remoting::RemotingError;

// ---- TPBX_Proxy: one remote call per operation, parameters in declaration order ----
)";
  for (const auto& op : c.operations) {
    o << "\n"
      << outType(op.result) << " TPBX_Proxy::" << op.name << "(" << parameterList(op.parameters)
      << ") {\n"
      << "  auto request = message_.startRequest(PBX_SERVICE_NAME, \"" << op.name << "\");\n";
    for (const auto& p : op.parameters) {
      o << "  WireValue<" << p.type << ">::write(request, \"" << p.name << "\", " << p.name
        << ");\n";
    }
    o << "  return resultOf<" << op.result
      << ">(message_.dispatch(channel_, std::move(request)), \"" << op.name << "\");\n}\n";
  }
  o << R"(
// ---- TEvn_Invoker: the parameters of one event, in declaration order ----

void TEvn_Invoker::invoke(std::string_view eventName, MessageReader& message, IEvn& target) {
)";
  for (const auto& e : c.events) {
    o << "  if (eventName == \"" << e.name << "\") return Invoke_" << e.name
      << "(message, target);\n";
  }
  o << R"(  throw RemotingError(std::string(remoting::MESSAGE_ERROR_CLASS),
                      "Unknown event \"" + std::string(eventName) + "\" of \"Evn\"");
}

// Parameters are read into locals first, in declaration order.
)";
  for (const auto& e : c.events) {
    o << "\nvoid TEvn_Invoker::Invoke_" << e.name << "(MessageReader& message, IEvn& target) {\n";
    for (const auto& f : e.fields) {
      o << "  const " << f.type << " " << f.field << " = WireValue<" << f.type
        << ">::read(message, \"" << f.field << "\");\n";
    }
    o << "  target." << e.name << "(" << argumentList(fieldParameters(e)) << ");\n}\n";
  }
  o << "\n// ---- registrations ----\n\nvoid registerLibClient(remoting::Registry& registry) {\n";
  for (const auto& s : c.structures) {
    o << "  registry.registerType(LIBRARY_NAME, " << s.name << "::TYPE_NAME);\n";
  }
  for (const auto& a : c.arrays)
    o << "  registry.registerType(LIBRARY_NAME, \"" << a.name << "\");\n";
  o << "  registry.registerProxy(IPBX_ID, \"TPBX_Proxy\");\n"
    << "  registry.registerEventInvoker(EVN_SINK_NAME, \"TEvn_Invoker\");\n}\n\n}  // namespace "
       "Lib\n";
  return o.str();
}

std::string invokerHeader(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the OPERATION and EVENT rows")
    << R"(// The server side of the Lib library: the PBX invoker and the Evn writer.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "contract/Lib_Intf.h"
#include "remoting/registry.h"

namespace Lib {

class TPBX_Invoker : public remoting::Invoker {
 public:
  explicit TPBX_Invoker(std::unique_ptr<IPBX> service) : service_(std::move(service)) {}
  // Checks the roles (the service declares none: every caller passes), reads the parameters in
  // declaration order, refuses a request with bytes left after them, calls the operation and
  // writes "<Op>Response" with its result; an operation without a result answers the empty
  // reply.
  std::string invoke(std::string_view method, remoting::MessageReader& request) override;
  // The same operations on the JSON road, on the same service object: Lib::invokeJson
  // (contract/lib_json.h, which defines this too).
  remoting::JsonValue invokeJson(std::string_view method,
                                 const remoting::JsonValue* params) override;
  bool hasResult(std::string_view method) const override;  // Lib::hasResult

  // One per operation: reads its parameters, calls the service, returns the reply (or "" for an
  // operation without a result).
)";
  for (const auto& op : c.operations) {
    o << "  std::string Invoke_" << op.name << "(remoting::MessageReader& request);\n";
  }
  o << R"(
 private:
  std::unique_ptr<IPBX> service_;
};

// The server side of Evn: each event becomes one event message for the client, which `store`
// keeps. Nothing in the system raises these events.
class TEvn_Writer : public IEvn {
 public:
  using Store = std::function<void(std::string message)>;
  TEvn_Writer(const remoting::ClientId& clientId, Store store)
      : clientId_(clientId), store_(std::move(store)) {}

)";
  for (const auto& e : c.events) {
    o << "  void " << e.name << "(" << parameterList(fieldParameters(e)) << ") override;\n";
  }
  o << R"(
 private:
  remoting::ClientId clientId_;
  Store store_;
};

// Server-side registrations, in the library's order: the client ones, then TEvn_Writer under
// IEVN_ID and, last, the class factory "PBX", which makes one service object per call.
void registerLibServer(remoting::Registry& registry,
                       std::function<std::unique_ptr<IPBX>()> makeService);

}  // namespace Lib
)";
  return o.str();
}

std::string invokerSource(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the OPERATION and EVENT rows") << R"(#include "contract/Lib_Invk.h"

#include <string>
#include <utility>

#include "contract/lib_call_support.h"

namespace Lib {

using remoting::MessageReader;
using remoting::RemotingError;

std::string TPBX_Invoker::invoke(std::string_view method, MessageReader& request) {
  // The service declares no roles, so every caller passes the roles check.
)";
  for (const auto& op : c.operations) {
    o << "  if (method == \"" << op.name << "\") return Invoke_" << op.name << "(request);\n";
  }
  o << R"(  throw RemotingError(std::string(remoting::MESSAGE_ERROR_CLASS),
                      "Unknown method \"" + remoting::echoed(method) + "\" of service \"" +
                          std::string(PBX_SERVICE_NAME) + "\"");
}

// Parameters are read into locals first, one statement each, in declaration order: the order in
// which a call's arguments are evaluated is not the order they are written in. Then the request
// must be at its end: bytes left over (a form's tail, a damaged message) are refused before the
// operation is called.
)";
  for (const auto& op : c.operations) {
    o << "\nstd::string TPBX_Invoker::Invoke_" << op.name << "(MessageReader& request) {\n";
    for (const auto& p : op.parameters) {
      o << "  const " << outType(p.type) << " " << p.name << " = WireValue<" << p.type
        << ">::read(request, \"" << p.name << "\");\n";
    }
    o << "  request.expectEnd();\n  return respond<" << op.result << ">(request, \"" << op.name
      << "\", [&] { return service_->" << op.name << "(" << argumentList(op.parameters)
      << "); });\n}\n";
  }
  o << "\n// ---- TEvn_Writer: one event message per call, parameters in declaration order ----\n";
  for (const auto& e : c.events) {
    o << "\nvoid TEvn_Writer::" << e.name << "(" << parameterList(fieldParameters(e)) << ") {\n"
      << "  auto message = eventMessage(clientId_, \"" << e.name << "\");\n";
    for (const auto& f : e.fields) {
      o << "  WireValue<" << f.type << ">::write(message, \"" << f.field << "\", " << f.field
        << ");\n";
    }
    o << "  store_(std::move(message).take());\n}\n";
  }
  o << R"(
// ---- registrations ----

void registerLibServer(remoting::Registry& registry,
                       std::function<std::unique_ptr<IPBX>()> makeService) {
  registerLibClient(registry);
  registry.registerEventWriter(IEVN_ID, "TEvn_Writer");
  // One new service object per call, released with its invoker when the call is over.
  auto factory = [makeService = std::move(makeService)]() -> std::unique_ptr<remoting::Invoker> {
    std::unique_ptr<IPBX> service = makeService ? makeService() : nullptr;
    if (!service) {
      throw RemotingError(std::string(remoting::MESSAGE_ERROR_CLASS),
                          "The service object of \"PBX\" does not support IPBX");
    }
    return std::make_unique<TPBX_Invoker>(std::move(service));
  };
  registry.registerClassFactory(PBX_SERVICE_NAME, std::move(factory));
}

}  // namespace Lib
)";
  return o.str();
}

std::string jsonOperations(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the OPERATION and STRUCTURE rows")
    << R"(// The PBX service's operations on the JSON road, and the structures' JSON form.
#include <string_view>

#include "contract/lib_json.h"
#include "contract/lib_json_call.h"

namespace Lib {

using remoting::JsonValue;
)";
  for (const auto& s : c.structures) {
    std::string lower = s.name.substr(1);
    lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
    o << "\nJsonValue " << lower << "ToJson(const " << s.name << "& structure) {\n"
      << "  JsonValue object = JsonValue::object();\n";
    for (const auto& f : s.fields) {
      o << "  object.add(\"" << f.name << "\", JsonForm<" << f.type << ">::write(structure."
        << f.name << "()));\n";
    }
    o << "  return object;\n}\n";
  }
  o << R"(
namespace {

using json_call::JsonParameters;
using json_call::jsonResult;

// Parameters are taken into locals first, one statement each, in declaration order, so that an
// array's elements are taken in the order they were sent; only then is the operation called.
)";
  for (const auto& op : c.operations) {
    o << "\nJsonValue invokeJson_" << op.name << "(IPBX& service, const JsonValue* params) {\n"
      << "  JsonParameters args(\"" << op.name << "\", {";
    for (std::size_t i = 0; i < op.parameters.size(); ++i) {
      o << (i ? ", " : "") << "\"" << op.parameters[i].name << "\"";
    }
    o << "}, params);\n";
    for (const auto& p : op.parameters) {
      o << "  const " << outType(p.type) << " " << p.name << " = args.take<" << p.type << ">(\""
        << p.name << "\");\n";
    }
    o << "  return jsonResult<" << op.result << ">([&] { return service." << op.name << "("
      << argumentList(op.parameters) << "); });\n}\n";
  }
  o << R"(
struct JsonOperation {
  std::string_view name;
  JsonValue (*invoke)(IPBX&, const JsonValue*);
  bool hasResult;
};
constexpr JsonOperation JSON_OPERATIONS[] = {
)";
  for (const auto& op : c.operations) {
    o << "    {\"" << op.name << "\", &invokeJson_" << op.name << ", "
      << (op.result == "void" ? "false" : "true") << "},\n";
  }
  o << R"(};

const JsonOperation* findOperation(std::string_view method) {
  for (const JsonOperation& operation : JSON_OPERATIONS) {
    if (operation.name == method) return &operation;
  }
  return nullptr;
}

}  // namespace

JsonValue invokeJson(IPBX& service, std::string_view method, const JsonValue* params) {
  if (const JsonOperation* operation = findOperation(method)) {
    return operation->invoke(service, params);
  }
  throw remoting::unknownMethodError(method, PBX_SERVICE_NAME);
}

bool hasResult(std::string_view method) {
  const JsonOperation* operation = findOperation(method);
  return operation && operation->hasResult;
}

}  // namespace Lib
)";
  return o.str();
}

// The contract as data, for tests and tools that walk it: every operation, structure and event
// with names and types as text.
std::string description(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("lib.def")
    << R"(// The Lib contract as data: the operations with their parameters, the structures with their
// fields, the telephony events with their fields and the names the two published event
// interfaces give them. For tests and tools that walk the contract; the program itself uses the
// generated classes.
#pragma once

#include <span>
#include <string_view>

namespace Lib::description {

struct Typed {
  std::string_view type;  // Integer, Boolean, DateTime, AnsiString, TItems, TUsers, void
  std::string_view name;
};

struct Operation {
  std::string_view name;
  std::string_view result;
  std::span<const Typed> parameters;
};

struct Structure {
  std::string_view name;
  std::span<const Typed> fields;
};

struct EventField {
  std::string_view field;
  std::string_view type;
  std::string_view componentName;  // in _IPBX_APIEvents
  std::string_view pageName;       // in ICALLEvents
};

struct Event {
  int kind;
  std::string_view name;
  int componentDispid;
  std::string_view pageEvent;
  int pageDispid;
  bool firesPageEvent;  // with the item's fields as its arguments
  std::span<const EventField> fields;
};

)";
  // The lists live in arrays of their own (a span of each; none for an empty list): a constant
  // array of aggregates cannot hold nested initializer lists.
  o << "namespace parameters {\n";
  for (const auto& op : c.operations) {
    if (op.parameters.empty()) continue;
    o << "inline constexpr Typed " << op.name << "[] = {";
    for (std::size_t i = 0; i < op.parameters.size(); ++i) {
      o << (i ? ", " : "") << "{\"" << op.parameters[i].type << "\", \"" << op.parameters[i].name
        << "\"}";
    }
    o << "};\n";
  }
  o << "}  // namespace parameters\n\nnamespace fields {\n";
  for (const auto& s : c.structures) {
    o << "inline constexpr Typed " << s.name << "[] = {";
    for (std::size_t i = 0; i < s.fields.size(); ++i) {
      o << (i ? ", " : "") << "{\"" << s.fields[i].type << "\", \"" << s.fields[i].name << "\"}";
    }
    o << "};\n";
  }
  o << "}  // namespace fields\n\nnamespace eventFields {\n";
  for (const auto& e : c.events) {
    if (e.fields.empty()) continue;
    o << "inline constexpr EventField " << e.name << "[] = {";
    for (std::size_t i = 0; i < e.fields.size(); ++i) {
      const auto& f = e.fields[i];
      o << (i ? ", " : "") << "{\"" << f.field << "\", \"" << f.type << "\", \"" << f.componentName
        << "\", \"" << f.pageName << "\"}";
    }
    o << "};\n";
  }
  o << "}  // namespace eventFields\n\n";

  o << "inline constexpr Operation OPERATIONS[] = {\n";
  for (const auto& op : c.operations) {
    o << "    {\"" << op.name << "\", \"" << op.result << "\", "
      << (op.parameters.empty() ? "{}" : "parameters::" + op.name) << "},\n";
  }
  o << "};\n\ninline constexpr Structure STRUCTURES[] = {\n";
  for (const auto& s : c.structures) {
    o << "    {\"" << s.name << "\", fields::" << s.name << "},\n";
  }
  o << "};\n\ninline constexpr Event EVENTS[] = {\n";
  for (const auto& e : c.events) {
    bool fires = false;
    for (const auto& d : c.pageEvents) fires = fires || d.item == &e;
    o << "    {" << e.kind << ", \"" << e.name << "\", " << e.componentDispid << ", \""
      << e.pageEvent << "\", " << e.pageDispid << ", " << (fires ? "true" : "false") << ", "
      << (e.fields.empty() ? "{}" : "eventFields::" + e.name) << "},\n";
  }
  o << "};\n\n}  // namespace Lib::description\n";
  return o.str();
}

}  // namespace

void writeLibrary(const Contract& c, Outputs& out) {
  out.push_back({"contract/lib_codes.h", codes(c)});
  out.push_back({"contract/lib_identity.h", identity(c)});
  out.push_back({"contract/lib_structures.h", structuresHeader(c)});
  out.push_back({"contract/lib_structures.cpp", structuresSource(c)});
  out.push_back({"contract/Lib_Intf.h", interfaceHeader(c)});
  out.push_back({"contract/Lib_Intf.cpp", interfaceSource(c)});
  out.push_back({"contract/Lib_Invk.h", invokerHeader(c)});
  out.push_back({"contract/Lib_Invk.cpp", invokerSource(c)});
  out.push_back({"contract/lib_json_operations.cpp", jsonOperations(c)});
  out.push_back({"contract/lib_description.h", description(c)});
}

}  // namespace generator
