// The saved form of the bridge log: the machine's ANSI code page, every line (the last one too)
// ended by CR LF, no byte-order mark. A character the code page cannot hold becomes its
// replacement character.
#pragma once

#include <string>
#include <vector>

namespace bridge {

std::string logFileBytes(const std::vector<std::string>& lines);

// Creates the file `path` (UTF-8), or empties it if it exists, and writes the log into it.
// Raises std::runtime_error when the file cannot be created or written.
void writeLogFile(const std::string& path, const std::vector<std::string>& lines);

}  // namespace bridge
