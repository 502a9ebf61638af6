// The library description: an XML document of the Lib library's service with its operations,
// parameters and types, its event sink, its structures and arrays, with their identifiers and
// documentation. Ringdesk carries it as its resource "RODLFILE".
#include <cstdint>
#include <cstdio>

#include "contract/generator/emit.h"

namespace generator {

namespace {

std::string escaped(const std::string& text) {
  std::string out;
  for (char ch : text) {
    switch (ch) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += ch;
    }
  }
  return out;
}

// The operations' and events' identifiers, which no code uses, are made from their names, so
// that every build carries the same ones.
std::string nameId(const std::string& name) {
  std::uint64_t h1 = 14695981039346656037ull, h2 = 1099511628211ull * 31;
  for (unsigned char ch : name) {
    h1 = (h1 ^ ch) * 1099511628211ull;
    h2 = (h2 ^ ch) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
  }
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(h1 >> 32),
                static_cast<unsigned>((h1 >> 16) & 0xFFFF),
                static_cast<unsigned>(0x4000 | (h1 & 0x0FFF)),
                static_cast<unsigned>(0x8000 | ((h2 >> 48) & 0x3FFF)),
                static_cast<unsigned long long>(h2 & 0xFFFFFFFFFFFFull));
  return text;
}

void writeOperations(std::ostream& out, const std::string& owner,
                     const std::vector<Operation>& operations) {
  out << "<Operations>\n";
  for (const auto& op : operations) {
    out << "<Operation Name=\"" << op.name << "\" UID=\"" << nameId(owner + "." + op.name)
        << "\">\n";
    out << "<Documentation>" << escaped(op.documentation) << "</Documentation>\n";
    out << "<Parameters>\n";
    if (op.result != "void") {
      out << "<Parameter Name=\"Result\" DataType=\"" << op.result << "\" Flag=\"Result\"/>\n";
    }
    for (const auto& p : op.parameters) {
      out << "<Parameter Name=\"" << p.name << "\" DataType=\"" << p.type << "\" Flag=\"In\"/>\n";
    }
    out << "</Parameters>\n</Operation>\n";
  }
  out << "</Operations>\n";
}

std::string describe(const Contract& c) {
  std::ostringstream out;
  out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";
  out << "<Library Name=\"" << c.library << "\" UID=\"" << c.libraryId << "\">\n";
  out << "<Services>\n<Service Name=\"" << c.service << "\" UID=\"" << c.serviceId << "\">\n";
  out << "<Documentation>" << escaped(c.serviceDocumentation) << "</Documentation>\n";
  out << "<Interfaces>\n<Interface Name=\"Default\" UID=\"" << c.serviceInterfaceId << "\">\n";
  writeOperations(out, c.service, c.operations);
  out << "</Interface>\n</Interfaces>\n</Service>\n</Services>\n";

  // The Evn sink's events: one per telephony event, its parameters the event's fields.
  std::vector<Operation> events;
  for (const auto& e : c.events) {
    events.push_back(
        {e.name, "void", "Event item kind " + std::to_string(e.kind) + ".", fieldParameters(e)});
  }
  out << "<EventSinks>\n<EventSink Name=\"" << c.sink << "\" UID=\"" << c.sinkId << "\">\n";
  out << "<Documentation>" << escaped(c.sinkDocumentation) << "</Documentation>\n";
  out << "<Interfaces>\n<Interface Name=\"Default\" UID=\"" << c.sinkInterfaceId << "\">\n";
  writeOperations(out, c.sink, events);
  out << "</Interface>\n</Interfaces>\n</EventSink>\n</EventSinks>\n";

  out << "<Structs>\n";
  for (const auto& s : c.structures) {
    out << "<Struct Name=\"" << s.name << "\" UID=\"" << s.id << "\">\n";
    out << "<Documentation>" << escaped(s.documentation) << "</Documentation>\n<Elements>\n";
    for (const auto& f : s.fields) {
      out << "<Element Name=\"" << f.name << "\" DataType=\"" << f.type << "\"/>\n";
    }
    out << "</Elements>\n</Struct>\n";
  }
  out << "</Structs>\n<Arrays>\n";
  for (const auto& a : c.arrays) {
    out << "<Array Name=\"" << a.name << "\" UID=\"" << a.id << "\">\n<ElementType DataType=\""
        << a.element << "\"/>\n</Array>\n";
  }
  out << "</Arrays>\n</Library>\n";
  return out.str();
}

}  // namespace

void writeDescription(const Contract& c, Outputs& out) {
  out.push_back({"contract/Lib.rodl", describe(c)});
}

}  // namespace generator
