// Writes the Lib library's description, an XML document of its service with the operations,
// parameters and types, its event sink, its structures and arrays, with their identifiers and
// documentation, made from the contract's tables. Run at build time on the build machine; Ringdesk
// carries the output as its resource "RODLFILE".
//
//   describe_library OUTPUT
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "contract/lib_events.h"
#include "contract/lib_identity.h"
#include "contract/lib_structures.h"
#include "contract/pbx_operations.h"
#include "contract/pp_each.h"

namespace {

struct Parameter {
  std::string name;
  std::string type;
};

// Holds a service operation or an event of the sink alike, so that writeOperations can write both
// lists; an event leaves result empty.
struct Operation {
  std::string name;
  std::string result;  // empty: no result
  std::string documentation;
  std::vector<Parameter> parameters;
};

// The id is a view, so the characters it points to must outlive STRUCTURES.
struct Structure {
  std::string name;
  std::string_view id;
  std::string documentation;
  std::vector<Parameter> fields;
};

// The tables give the type first and the name second, while Parameter holds the name first. The
// trailing comma lets the expansions follow one another inside a braced list.
#define DESCRIBE_PARAMETER(type, name) Parameter{#name, #type},
// A result spelled void in the table is stored as the empty string, which later suppresses the
// "Result" parameter.
#define DESCRIBE_OPERATION(operation, result, documentation, ...)                        \
  Operation{#operation, std::string(#result) == "void" ? "" : #result, documentation, \
            {RD_PP_EACH(DESCRIBE_PARAMETER, __VA_ARGS__)}},
const std::vector<Operation> OPERATIONS = {LIB_PBX_OPERATIONS(DESCRIBE_OPERATION)};

#define DESCRIBE_FIELD(type, name) Parameter{#name, #type},
// TItem must stay first: fieldType looks event fields up in the front element.
const std::vector<Structure> STRUCTURES = {
    {"TItem", Lib::TITEM_ID, "One queued telephony event; its ID is the event kind.",
     {LIB_TITEM_FIELDS(DESCRIBE_FIELD)}},
    {"TUser", Lib::TUSER_ID, "A user of the PBX.", {LIB_TUSER_FIELDS(DESCRIBE_FIELD)}},
};

// The Evn sink's events take their parameters' types from TItem's fields.
std::string fieldType(std::string_view field) {
  for (const auto& f : STRUCTURES.front().fields) {
    if (f.name == field) return f.type;
  }
  // describe reaches this throw before main opens OUTPUT, so a mistyped field in the event table
  // leaves an existing file as it was.
  throw std::runtime_error("an event names the unknown field " + std::string(field));
}
#define DESCRIBE_EVENT_FIELD(field) Parameter{#field, fieldType(#field)},
// The kind appears in the documentation as the table spells it, since # takes the argument's text
// and not its value.
#define DESCRIBE_EVENT(kind, event, componentDispid, pageEvent, pageDispid, ...) \
  Operation{#event, "", "Event item kind " #kind ".",                            \
            {RD_PP_EACH_NAMES(DESCRIBE_EVENT_FIELD, __VA_ARGS__)}},

// Each input character is looked at once, so the ampersand of an entity just added is not escaped
// again: a<b&c becomes a&lt;b&amp;c.
std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// The operations' and events' identifiers, which no code uses, are made from their names, so
// that every build carries the same ones.
std::string nameId(std::string_view name) {
  // Two 64-bit hashes run over the same bytes, h1 as FNV-1a and h2 with another start and an added
  // constant, so that they differ. Overflow wraps, as unsigned arithmetic defines. Changing a
  // start value or a step changes every identifier made here.
  std::uint64_t h1 = 14695981039346656037ull, h2 = 1099511628211ull * 31;
  // Taken as unsigned char, a byte above 0x7F gives the same hash whether the platform's char is
  // signed or not.
  for (unsigned char c : name) {
    h1 = (h1 ^ c) * 1099511628211ull;
    h2 = (h2 ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
  }
  // The text takes 32 hex digits, 4 hyphens and 2 braces, 38 characters, plus the terminator.
  char text[40];
  // The fixed bits give the shape of a version 4 UUID: the third group starts with 4 (low bits 2AB
  // give 42AB), and the fourth lies between 8000 and BFFF.
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}",
                static_cast<unsigned>(h1 >> 32), static_cast<unsigned>((h1 >> 16) & 0xFFFF),
                static_cast<unsigned>(0x4000 | (h1 & 0x0FFF)),
                static_cast<unsigned>(0x8000 | ((h2 >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(h2 & 0xFFFFFFFFFFFFull));
  return text;
}

void writeOperations(std::ostream& out, std::string_view owner,
                     const std::vector<Operation>& operations) {
  out << "<Operations>\n";
  for (const auto& op : operations) {
    // The owner's name goes into the hash, so an operation and an event of the same name get
    // different identifiers. Renaming either changes its UID; changing its parameters does not.
    out << "<Operation Name=\"" << op.name << "\" UID=\""
        << nameId(std::string(owner) + "." + op.name) << "\">\n";
    out << "<Documentation>" << escaped(op.documentation) << "</Documentation>\n";
    out << "<Parameters>\n";
    if (!op.result.empty()) {
      out << "<Parameter Name=\"Result\" DataType=\"" << op.result << "\" Flag=\"Result\"/>\n";
    }
    for (const auto& p : op.parameters) {
      out << "<Parameter Name=\"" << p.name << "\" DataType=\"" << p.type
          << "\" Flag=\"In\"/>\n";
    }
    out << "</Parameters>\n</Operation>\n";
  }
  out << "</Operations>\n";
}

void describe(std::ostream& out) {
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  out << "<Library Name=\"" << Lib::LIBRARY_NAME << "\" UID=\"" << Lib::LIBRARY_ID << "\">\n";
  out << "<Services>\n<Service Name=\"" << Lib::PBX_SERVICE_NAME << "\" UID=\""
      << Lib::PBX_SERVICE_ID << "\">\n";
  out << "<Documentation>The agent's telephone on the PBX, served by Ringdesk on "
         "127.0.0.1.</Documentation>\n";
  out << "<Interfaces>\n<Interface Name=\"Default\" UID=\"" << Lib::IPBX_ID << "\">\n";
  writeOperations(out, Lib::PBX_SERVICE_NAME, OPERATIONS);
  out << "</Interface>\n</Interfaces>\n</Service>\n</Services>\n";

  // Built here and not at namespace scope, where an unknown field would throw before main starts.
  const std::vector<Operation> events = {LIB_TELEPHONY_EVENTS(DESCRIBE_EVENT)};
  out << "<EventSinks>\n<EventSink Name=\"" << Lib::EVN_SINK_NAME << "\" UID=\""
      << Lib::EVN_SINK_ID << "\">\n";
  out << "<Documentation>Declared and never raised: event items reach the control through "
         "Events.</Documentation>\n";
  out << "<Interfaces>\n<Interface Name=\"Default\" UID=\"" << Lib::IEVN_ID << "\">\n";
  writeOperations(out, Lib::EVN_SINK_NAME, events);
  out << "</Interface>\n</Interfaces>\n</EventSink>\n</EventSinks>\n";

  out << "<Structs>\n";
  for (const auto& s : STRUCTURES) {
    out << "<Struct Name=\"" << s.name << "\" UID=\"" << s.id << "\">\n";
    out << "<Documentation>" << escaped(s.documentation) << "</Documentation>\n<Elements>\n";
    for (const auto& f : s.fields) {
      out << "<Element Name=\"" << f.name << "\" DataType=\"" << f.type << "\"/>\n";
    }
    out << "</Elements>\n</Struct>\n";
  }
  // The arrays are written by hand, not from a table: a further array type needs its own lines
  // here.
  out << "</Structs>\n<Arrays>\n";
  out << "<Array Name=\"TItems\" UID=\"" << Lib::TITEMS_ID
      << "\">\n<ElementType DataType=\"TItem\"/>\n</Array>\n";
  out << "<Array Name=\"TUsers\" UID=\"" << Lib::TUSERS_ID
      << "\">\n<ElementType DataType=\"TUser\"/>\n</Array>\n";
  out << "</Arrays>\n</Library>\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: describe_library OUTPUT\n";
    return 2;
  }
  std::ostringstream text;
  describe(text);
  std::ofstream file(argv[1], std::ios::binary);
  file << text.str();
  // Closing flushes the buffer, so the one test after it catches a failed open, write or flush.
  file.close();
  if (!file) {
    std::cerr << "describe_library: cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
