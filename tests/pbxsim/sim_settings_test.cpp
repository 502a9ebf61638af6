#include "pbxsim/sim_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace pbxsim {
namespace {

using std::chrono::milliseconds;

TEST(SimSettings, ReadsEverySetting) {
  const SimSettings s = parseSimSettings(
      "# demo\r\n"
      "\r\n"
      "server 127.0.0.1\r\n"
      "  server   pbx.demo  \n"
      "account 1001 pass#1 301,302\n"
      "account 1002 other\n"
      "ring_delay_ms 10\n"
      "answer_delay_ms 20\n"
      "no_answer_timeout_ms 0\n"
      "record_folder D:\\rec\n"
      "raise_in_call yes\n");
  EXPECT_EQ(s.servers, (std::vector<std::string>{"127.0.0.1", "pbx.demo"}));
  ASSERT_EQ(s.accounts.size(), 2u);
  EXPECT_EQ(s.accounts[0].userId, "1001");
  EXPECT_EQ(s.accounts[0].password, "pass#1");
  EXPECT_EQ(s.accounts[0].groups, (std::vector<std::string>{"301", "302"}));
  EXPECT_TRUE(s.accounts[1].groups.empty());
  EXPECT_EQ(s.timing.ringDelay, milliseconds(10));
  EXPECT_EQ(s.timing.answerDelay, milliseconds(20));
  EXPECT_EQ(s.timing.noAnswerTimeout, milliseconds(0));
  EXPECT_EQ(s.recordFolder, "D:\\rec");
  EXPECT_TRUE(s.raiseInCall);

  EXPECT_TRUE(s.knowsServer("pbx.demo"));
  EXPECT_FALSE(s.knowsServer("PBX.demo2"));
  ASSERT_NE(s.findAccount("1002"), nullptr);
  EXPECT_EQ(s.findAccount("1003"), nullptr);
}

TEST(SimSettings, NothingIsBuiltIn) {
  const SimSettings s = parseSimSettings("");
  EXPECT_TRUE(s.servers.empty());
  EXPECT_TRUE(s.accounts.empty());
  EXPECT_FALSE(s.raiseInCall);
}

TEST(SimSettings, BadLinesAreRefusedWithTheirLineNumber) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"server a\naccount 1001\n", "line 2"},
      {"ring_delay_ms soon\n", "line 1"},
      {"ring_delay_ms -5\n", "line 1"},
      {"answer_delay_ms 10ms\n", "line 1"},
      {"\n\ncolour blue\n", "line 3"},
      {"server\n", "line 1"},
      {"server a b\n", "line 1"},
      {"account 1001 a\naccount 1001 b\n", "line 2"},
      {"raise_in_call 1\n", "line 1"},
  };
  for (const auto& [text, where] : cases) {
    SCOPED_TRACE(text);
    try {
      parseSimSettings(text);
      ADD_FAILURE() << "accepted";
    } catch (const SimSettingsError& e) {
      EXPECT_NE(std::string(e.what()).find(where), std::string::npos) << e.what();
    }
  }
}

TEST(SimSettings, ErrorsDoNotRepeatAPassword) {
  try {
    parseSimSettings("account 1001 hunter2 301 extra\n");
    ADD_FAILURE() << "accepted";
  } catch (const SimSettingsError& e) {
    EXPECT_EQ(std::string(e.what()).find("hunter2"), std::string::npos) << e.what();
  }
}

TEST(SimSettings, LoadsTheDemoFile) {
  const SimSettings s = loadSimSettings(RD_PBXSIM_DEMO_SETTINGS);
  EXPECT_FALSE(s.servers.empty());
  ASSERT_FALSE(s.accounts.empty());
  EXPECT_FALSE(s.accounts[0].groups.empty());
}

TEST(SimSettings, MissingFileIsAnError) {
  EXPECT_THROW(loadSimSettings("no/such/settings.conf"), SimSettingsError);
}

void setEnv(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}

TEST(SimSettings, EnvironmentNamesAnotherFile) {
  setEnv(SETTINGS_ENV_VAR, "other.conf");
  EXPECT_EQ(simSettingsPath("default.conf"), "other.conf");
  setEnv(SETTINGS_ENV_VAR, "");
  EXPECT_EQ(simSettingsPath("default.conf"), "default.conf");
}

}  // namespace
}  // namespace pbxsim
