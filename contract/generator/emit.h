// The generator's writers: each turns the contract into the files of one room, as text. The
// files are real, formatted source that a reader opens, greps and steps into.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "contract/generator/model.h"

namespace generator {

struct Output {
  std::string path;  // under the build tree's generated/ folder: contract/Lib_Intf.h
  std::string text;
};
using Outputs = std::vector<Output>;

void writeLibrary(const Contract& c, Outputs& out);      // contract/: the Lib library in C++
void writeEventSides(const Contract& c, Outputs& out);   // pbxapi, bridge, control, pbxsim
void writeInterfaces(const Contract& c, Outputs& out);   // the IDL of the two type libraries
void writeScript(const Contract& c, Outputs& out);       // the browser library's contract module
void writeDescription(const Contract& c, Outputs& out);  // the library description, Lib.rodl
void writeTestkit(const Contract& c, Outputs& out);      // the recording IPBX double

// The first line of every generated C++ or IDL file.
std::string madeFrom(const std::string& what);

// C++ spellings of a library type: as a parameter (texts by reference), as a result (arrays as
// owned lists); `lib` is the qualifier ("" inside namespace Lib, "Lib::" outside).
std::string inType(const std::string& type, const std::string& lib = "");
std::string outType(const std::string& type, const std::string& lib = "");
// "Integer A, const AnsiString& B"
std::string parameterList(const std::vector<Typed>& parameters, const std::string& lib = "");
std::string argumentList(const std::vector<Typed>& parameters);  // "A, B"
// The C++ parameters of an event, named after its fields.
std::vector<Typed> fieldParameters(const Event& e);

}  // namespace generator
