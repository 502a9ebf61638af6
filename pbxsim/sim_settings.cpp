#include "pbxsim/sim_settings.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pbxsim {

namespace {

std::vector<std::string> splitWords(std::string_view line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.emplace_back(line.substr(start, i - start));
  }
  return words;
}

std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    if (comma > start) items.emplace_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  return items;
}

[[noreturn]] void fail(int lineNumber, const std::string& what) {
  throw SimSettingsError("line " + std::to_string(lineNumber) + ": " + what);
}

std::chrono::milliseconds parseMillis(const std::string& text, int lineNumber) {
  long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) {
    fail(lineNumber, "\"" + text + "\" is not a number of milliseconds");
  }
  return std::chrono::milliseconds(value);
}

}  // namespace

const SimAccount* SimSettings::findAccount(std::string_view userId) const {
  auto it = std::find_if(accounts.begin(), accounts.end(),
                         [&](const SimAccount& a) { return a.userId == userId; });
  return it == accounts.end() ? nullptr : &*it;
}

bool SimSettings::knowsServer(std::string_view address) const {
  return std::find(servers.begin(), servers.end(), address) != servers.end();
}

SimSettings parseSimSettings(std::string_view text) {
  SimSettings settings;
  int lineNumber = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) eol = text.size();
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::vector<std::string> words = splitWords(line);
    if (words.empty() || words[0][0] == '#') continue;
    const std::string& key = words[0];
    const std::size_t argc = words.size() - 1;

    if (key == "server" && argc == 1) {
      settings.servers.push_back(words[1]);
    } else if (key == "account" && (argc == 2 || argc == 3)) {
      if (settings.findAccount(words[1]) != nullptr) fail(lineNumber, "account listed twice");
      settings.accounts.push_back(SimAccount{
          words[1], words[2], argc == 3 ? splitList(words[3]) : std::vector<std::string>{}});
    } else if (key == "ring_delay_ms" && argc == 1) {
      settings.timing.ringDelay = parseMillis(words[1], lineNumber);
    } else if (key == "answer_delay_ms" && argc == 1) {
      settings.timing.answerDelay = parseMillis(words[1], lineNumber);
    } else if (key == "no_answer_timeout_ms" && argc == 1) {
      settings.timing.noAnswerTimeout = parseMillis(words[1], lineNumber);
    } else if (key == "record_folder" && argc == 1) {
      settings.recordFolder = words[1];
    } else if (key == "raise_in_call" && argc == 1 && (words[1] == "yes" || words[1] == "no")) {
      settings.raiseInCall = words[1] == "yes";
    } else {
      fail(lineNumber, "not a setting: \"" + key + "\" with " + std::to_string(argc) + " value(s)");
    }
  }
  return settings;
}

SimSettings loadSimSettings(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw SimSettingsError("cannot open the settings file " + path);
  std::ostringstream text;
  text << file.rdbuf();
  try {
    return parseSimSettings(text.str());
  } catch (const SimSettingsError& e) {
    throw SimSettingsError(path + ", " + e.what());
  }
}

std::string simSettingsPath(const std::string& fallback) {
  const char* named = std::getenv(SETTINGS_ENV_VAR);
  return named != nullptr && *named != '\0' ? std::string(named) : fallback;
}

}  // namespace pbxsim
