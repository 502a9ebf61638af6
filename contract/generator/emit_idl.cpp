// The IDL that the two type libraries are built from: ICALL's members and ICALLEvents' methods
// (the control's ROREV.idl), and _IPBX_APIEvents' methods (the component's
// Tarvo_PBXComLib.idl). Each file is the body of its interface; the hand-written IDL includes it
// there, so that the interfaces' attributes and the rest of each library stay in their IDL.
#include <cstdio>
#include <stdexcept>

#include "contract/generator/emit.h"

namespace generator {

namespace {

std::string idlType(const std::string& type) {
  if (type == "Integer") return "long";
  if (type == "AnsiString") return "BSTR";
  if (type == "Boolean") return "VARIANT_BOOL";
  throw std::runtime_error("no event interface carries the type " + type);
}

std::string idlHead(const std::string& rows) {
  return "/* Made by the contract generator (contract/generator/) from the " + rows +
         " rows of\n   contract/lib.def. Do not edit. */\n";
}

std::string dispid(std::int64_t id) {
  char text[32];
  if (id >= 0x80000000LL) {
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(id));
  } else {
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(id));
  }
  return text;
}

std::string eventMethods(const std::vector<DispatchEvent>& events, const std::string& indent) {
  std::ostringstream o;
  for (const auto& d : events) {
    o << indent << "[id(" << d.dispid << ")] " << (d.returnsHresult ? "HRESULT" : "void") << " "
      << d.name << "(";
    if (d.arguments.empty()) o << "void";
    for (std::size_t i = 0; i < d.arguments.size(); ++i) {
      o << (i ? ", " : "") << "[in] " << idlType(d.arguments[i].type) << " " << d.arguments[i].name;
    }
    o << ");\n";
  }
  return o.str();
}

std::string members(const Contract& c) {
  std::ostringstream o;
  o << idlHead("READER, WRITER and METHOD");
  for (const auto& m : c.members) {
    const std::string hidden = m.hidden ? ", hidden" : "";
    switch (m.kind) {
      case Member::READER:
        o << "    [propget, id(" << dispid(m.dispid) << ")" << hidden << "] HRESULT " << m.name
          << "([out, retval] " << m.type << "* Value);\n";
        break;
      case Member::WRITER:
        o << "    [propput, id(" << dispid(m.dispid) << ")" << hidden << "] HRESULT " << m.name
          << "([in] " << m.type << ");\n";
        break;
      case Member::METHOD:
        o << "    [id(" << dispid(m.dispid) << ")" << hidden << "] HRESULT " << m.name << "(";
        if (m.arguments.empty()) o << "void";
        for (std::size_t i = 0; i < m.arguments.size(); ++i) {
          o << (i ? ", " : "") << "[in] " << m.arguments[i].type << " " << m.arguments[i].name;
        }
        o << ");\n";
        break;
    }
  }
  return o.str();
}

}  // namespace

void writeInterfaces(const Contract& c, Outputs& out) {
  out.push_back({"control/win/icall_members.idl", members(c)});
  out.push_back(
      {"control/win/icallevents_methods.idl",
       idlHead("PAGE_EVENT, PAGE_ITEM_EVENT and EVENT") + eventMethods(c.pageEvents, "    ")});
  out.push_back({"pbxapi/win/pbxapi_events_methods.idl",
                 idlHead("EVENT and COMPONENT_EVENT") + eventMethods(c.componentEvents, "    ")});
}

}  // namespace generator
