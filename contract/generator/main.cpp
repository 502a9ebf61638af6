// The contract generator: reads contract/lib.def (compiled in) and writes every file made from
// it under OUTPUT_DIR, in the rooms' folders (contract/, pbxapi/, bridge/, control/, pbxsim/,
// testkit/, web/). Built and run on the build machine, also when the build is for Windows.
//
//   generate_contract OUTPUT_DIR
//
// A file whose text is unchanged is left alone, so that an unrelated change to lib.def rebuilds
// only what it changes.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "contract/generator/emit.h"

namespace {

bool sameText(const std::filesystem::path& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string old((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return old == text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: generate_contract OUTPUT_DIR\n";
    return 2;
  }
  try {
    const generator::Contract contract = generator::loadContract();
    generator::Outputs outputs;
    generator::writeLibrary(contract, outputs);
    generator::writeEventSides(contract, outputs);
    generator::writeInterfaces(contract, outputs);
    generator::writeScript(contract, outputs);
    generator::writeDescription(contract, outputs);
    generator::writeTestkit(contract, outputs);
    for (const auto& output : outputs) {
      const std::filesystem::path path = std::filesystem::path(argv[1]) / output.path;
      std::filesystem::create_directories(path.parent_path());
      if (sameText(path, output.text)) continue;
      std::ofstream file(path, std::ios::binary);
      file << output.text;
      file.close();
      if (!file) throw std::runtime_error("cannot write " + path.string());
    }
  } catch (const std::exception& error) {
    std::cerr << "generate_contract: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
