// The browser library's contract module (phonelet_contract.js): every name of the Lib library
// that web/phonelet.js takes, the PBX operations with their parameters and result types, TItem's
// fields, the control's page events with their dispids and arguments (as a page's script sees
// them), which item kind fires which page event with which fields, the codes the control and the
// page act on, and the texts of the session results, request results and call states.
//
// Texts are written as \u escapes, so the module reads the same whatever charset a page's server
// gives it.
#include <stdexcept>
#include <string_view>

#include "contract/generator/emit.h"
#include "remoting/utf8.h"

namespace generator {

namespace {

std::string scriptType(const std::string& type) {
  if (type == "Integer") return "number";
  if (type == "AnsiString") return "string";
  if (type == "Boolean") return "boolean";
  throw std::runtime_error("no script type for the type " + type);
}

// A JavaScript string literal in ASCII: UTF-8 text read into code points, everything outside
// printable ASCII written as \u escapes (surrogate pairs above U+FFFF).
std::string quoted(const std::string& text) {
  std::string out = "\"";
  auto escape = [&out](unsigned unit) {
    static const char* digits = "0123456789ABCDEF";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += digits[(unit >> shift) & 0xF];
  };
  for (std::size_t i = 0; i < text.size();) {
    const remoting::Utf8Char character = remoting::decodeUtf8(std::string_view(text).substr(i));
    if (character.length == 0) throw std::runtime_error("a text of the contract is not UTF-8");
    i += character.length;
    auto point = static_cast<unsigned>(character.codePoint);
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

void writeTexts(std::ostream& out, const std::string& key, const std::vector<const Code*>& codes) {
  out << "  " << key << ": [\n";
  for (const Code* code : codes) {
    if (!code->text.empty()) {
      out << "    {code: " << code->value << ", text: " << quoted(code->text) << "},\n";
    }
  }
  out << "  ],\n";
}

std::string describe(const Contract& c) {
  std::ostringstream out;
  out << "// The Lib library's contract for the browser library: made at build time by the "
         "contract\n"
         "// generator (contract/generator/) from contract/lib.def. Do not edit.\n\n";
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
  for (const auto& op : c.operations) {
    std::vector<Typed> parameters;
    for (const auto& p : op.parameters) parameters.push_back({p.type, p.name});
    out << "    {name: " << quoted(op.name)
        << ", result: " << (op.result == "void" ? std::string("null") : quoted(op.result))
        << ", parameters: " << typedList(parameters) << "},\n";
  }
  out << "  ],\n";

  out << "  // TItem's fields in declaration order.\n";
  out << "  itemFields: " << typedList(c.structure("TItem").fields) << ",\n";

  out << "  // The control's events into the page, in declaration order, with their arguments.\n";
  out << "  pageEvents: [\n";
  for (const auto& d : c.pageEvents) {
    std::vector<Typed> arguments;
    for (const auto& a : d.arguments) arguments.push_back({scriptType(a.type), a.name});
    out << "    {name: " << quoted(d.name) << ", dispid: " << d.dispid
        << ", arguments: " << typedList(arguments) << "},\n";
  }
  out << "  ],\n";

  out << "  // Item kinds whose page event takes the item's fields as its arguments, in order.\n";
  out << "  itemEvents: [\n";
  const Event* session = nullptr;
  for (const auto& e : c.events) {
    bool fires = false;
    for (const auto& d : c.pageEvents) fires = fires || d.item == &e;
    if (!fires) {
      if (session || e.fields.size() != 1) {
        throw std::runtime_error(
            "the contract should have one session result event with one field");
      }
      session = &e;
      continue;
    }
    std::vector<std::string> fields;
    for (const auto& f : e.fields) fields.push_back(f.field);
    out << "    {kind: " << e.kind << ", event: " << quoted(e.pageEvent)
        << ", fields: " << nameList(fields) << "},\n";
  }
  if (!session) throw std::runtime_error("the contract should have one session result event");
  out << "  ],\n";
  out << "  // The item kind that applies the session result with its field.\n";
  out << "  sessionResult: {kind: " << session->kind << ", event: " << quoted(session->pageEvent)
      << ", field: " << quoted(session->fields.front().field) << "},\n";

  out << "  codes: {\n";
  for (const char* group : {"ITEM", "SESSION", "REQUEST"}) {
    for (const Code* code : c.codesOf(group))
      out << "    " << code->name << ": " << code->value << ",\n";
  }
  out << "    RINGDESK_PORT: " << c.port << ",\n";
  out << "  },\n";

  writeTexts(out, "sessionResultTexts", c.codesOf("SESSION"));
  writeTexts(out, "requestResultTexts", c.codesOf("REQUEST"));
  writeTexts(out, "callStateTexts", c.codesOf("CALL"));
  out << "});\n";
  return out.str();
}

}  // namespace

void writeScript(const Contract& c, Outputs& out) {
  out.push_back({"web/phonelet_contract.js", describe(c)});
}

}  // namespace generator
