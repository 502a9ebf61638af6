// A page script under cscript drives the registered control against Ringdesk's core: the
// script checks what the page sees (see page_script.js), this test what reached Ringdesk.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "com/wide.h"
#include "live_ringdesk.h"
#include "phonelet_support.h"

namespace phonelet_test {
namespace {

TEST(PageScriptTest, SetsPropertiesCallsMembersAndReadsErrMsgAfterAFailure) {
  MachineRegistration registration;
  ASSERT_TRUE(registration.ok());
  LiveRingdesk ringdesk;
  const std::wstring command = L"cscript //nologo \"" + testSourceFile(L"page_script.js") + L"\" " +
                               std::to_wstring(ringdesk.port()) + L" " +
                               std::to_wstring(closedPort());
  const ProcessResult result = runProcess(command);
  EXPECT_EQ(result.exitCode, 100u) << result.output;
  EXPECT_NE(result.output.find("page script: all checks passed"), std::string::npos)
      << result.output;

  EXPECT_EQ(ringdesk.frm().Group(), "301");
  const auto lines = ringdesk.frm().Log().lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Dial Method :  2000 "), lines.end())
      << "DoDial sends the number as stored, blanks and all";
}

}  // namespace
}  // namespace phonelet_test
