#include "bridge/log_file.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "remoting/ansi.h"

namespace bridge {

std::string logFileBytes(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const std::string& line : lines) {
    bytes += remoting::utf8ToAnsi(line);
    bytes += "\r\n";
  }
  return bytes;
}

void writeLogFile(const std::string& path, const std::vector<std::string>& lines) {
  const std::string bytes = logFileBytes(lines);  // before the file is touched
  const std::filesystem::path file(std::u8string(path.begin(), path.end()));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("Cannot create file \"" + path + "\".");
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("Cannot write file \"" + path + "\".");
}

}  // namespace bridge
