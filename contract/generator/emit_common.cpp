#include "contract/generator/emit.h"

namespace generator {

std::string madeFrom(const std::string& what) {
  return "// Made by the contract generator (contract/generator/) from " + what +
         " of contract/lib.def.\n// Do not edit: change lib.def (contract/README.md says "
         "how).\n//\n";
}

std::string inType(const std::string& type, const std::string& lib) {
  if (type == "AnsiString") return "const " + lib + "AnsiString&";
  return lib + type;
}

std::string outType(const std::string& type, const std::string& lib) {
  if (type == "void") return "void";
  if (type == "TItems" || type == "TUsers") return "std::unique_ptr<" + lib + type + ">";
  return lib + type;
}

std::string parameterList(const std::vector<Typed>& parameters, const std::string& lib) {
  std::string list;
  for (const auto& p : parameters) {
    if (!list.empty()) list += ", ";
    list += inType(p.type, lib) + " " + p.name;
  }
  return list;
}

std::string argumentList(const std::vector<Typed>& parameters) {
  std::string list;
  for (const auto& p : parameters) {
    if (!list.empty()) list += ", ";
    list += p.name;
  }
  return list;
}

std::vector<Typed> fieldParameters(const Event& e) {
  std::vector<Typed> list;
  for (const auto& f : e.fields) list.push_back({f.type, f.field});
  return list;
}

}  // namespace generator
