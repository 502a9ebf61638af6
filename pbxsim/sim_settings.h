// The simulated PBX's settings: the server addresses it answers to, the agents' accounts, the
// timing of the far end and the folder its recordings are reported in.
//
// They come from a settings file; no account is built into the program. The file is text, one
// setting a line, words separated by blanks; empty lines and lines that begin with "#" are
// skipped:
//
//   server 127.0.0.1                       an address OpenSession accepts (exactly as written)
//   account 1001 secret 301,302            user id, password, the groups the agent belongs to
//   ring_delay_ms 1500                     dial -> the far end rings (or is busy, ...)
//   answer_delay_ms 3000                   far end rings -> it answers
//   no_answer_timeout_ms 15000             far end rings -> the call fails, for "no answer"
//   record_folder C:\PBXRec                where recordings are said to be
//   raise_in_call yes                      the COM server raises the events a method causes at
//                                          once before the method returns (default: no)
//
// The groups of an account may be left out (the agent then belongs to no group). A password
// cannot contain blanks.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace pbxsim {

inline constexpr const char* SETTINGS_ENV_VAR = "RINGDESK_PBXSIM_SETTINGS";
// Names the settings file to use instead of the one the program would load.

struct SimAccount {
  std::string userId;  // also the agent's extension
  std::string password;
  std::vector<std::string> groups;
};

struct SimTiming {
  std::chrono::milliseconds ringDelay{1500};
  std::chrono::milliseconds answerDelay{3000};
  std::chrono::milliseconds noAnswerTimeout{15000};
};
// Zero delays make every step follow at once, in order, which is what tests use.

struct SimSettings {
  std::vector<std::string> servers;
  std::vector<SimAccount> accounts;
  SimTiming timing;
  std::string recordFolder = "C:\\PBXRec";
  bool raiseInCall = false;

  const SimAccount* findAccount(std::string_view userId) const;  // nullptr when unknown
  bool knowsServer(std::string_view address) const;
};

class SimSettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
// A settings file that cannot be read or has a line that is not a setting; the message names
// the file or the line.

SimSettings parseSimSettings(std::string_view text);
SimSettings loadSimSettings(const std::string& path);

std::string simSettingsPath(const std::string& fallback);
// The path named by SETTINGS_ENV_VAR when it is set and not empty, else `fallback`.

}  // namespace pbxsim
