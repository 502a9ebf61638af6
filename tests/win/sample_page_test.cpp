// The sample agent page's own script test (docs/sample/agent_test.js) under cscript, as an
// integrator runs it, with the control registered machine-wide. cscript exits 0 even when it
// cannot run a script at all, so only the script's summary line with checks passed and none
// failed counts as a pass.
#include <windows.h>

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "live_ringdesk.h"
#include "phonelet_support.h"

namespace phonelet_test {
namespace {

bool hasPassingSummary(const std::string& output) {
  static const std::regex SUMMARY("agent_test: [1-9][0-9]* passed, 0 failed");
  std::istringstream lines(output);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::regex_match(line, SUMMARY)) return true;
  }
  return false;
}

TEST(SamplePageTest, AgentScriptPassesEveryCheck) {
  MachineRegistration registration;
  ASSERT_TRUE(registration.ok());
  const std::wstring script = windowsPath(SAMPLE_DIR) + L"\\agent_test.js";
  const ProcessResult result =
      runProcess(L"cscript //nologo \"" + script + L"\" " + std::to_wstring(closedPort()));
  EXPECT_TRUE(hasPassingSummary(result.output)) << result.output;
  EXPECT_EQ(result.exitCode, 0u) << result.output;
}

}  // namespace
}  // namespace phonelet_test
