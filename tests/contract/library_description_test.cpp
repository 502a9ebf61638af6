// The library description that Ringdesk carries: natively the file the build made; on Windows the
// resource "RODLFILE" read back out of ringdesk.exe.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::string description() {
#ifdef _WIN32
  HMODULE exe = LoadLibraryExA(RINGDESK_EXE, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!exe) return {};
  std::string text;
  if (HRSRC found = FindResourceA(exe, "RODLFILE", MAKEINTRESOURCEA(10) /* RT_RCDATA */)) {
    if (HGLOBAL loaded = LoadResource(exe, found)) {
      text.assign(static_cast<const char*>(LockResource(loaded)), SizeofResource(exe, found));
    }
  }
  FreeLibrary(exe);
  return text;
#else
  std::ifstream file(LIBRARY_DESCRIPTION, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
#endif
}

struct Parameter {
  std::string name, type, flag;
  bool operator==(const Parameter&) const = default;
};

struct Operation {
  std::string name;
  std::vector<Parameter> parameters;  // the result first, flagged "Result"
};

// The operations of one section (<Interface> of the service or of the sink), in document order.
std::vector<Operation> operationsIn(const std::string& section) {
  std::vector<Operation> found;
  static const std::regex operation(R"re(<Operation Name="(\w+)"[^>]*>([\s\S]*?)</Operation>)re");
  static const std::regex parameter(
      R"re(<Parameter Name="(\w+)" DataType="(\w+)" Flag="(\w+)"/>)re");
  for (std::sregex_iterator op(section.begin(), section.end(), operation), end; op != end; ++op) {
    Operation next{(*op)[1], {}};
    const std::string body = (*op)[2];
    for (std::sregex_iterator p(body.begin(), body.end(), parameter); p != end; ++p) {
      next.parameters.push_back({(*p)[1], (*p)[2], (*p)[3]});
    }
    found.push_back(std::move(next));
  }
  return found;
}

std::string between(const std::string& text, const std::string& open, const std::string& close) {
  const auto from = text.find(open);
  if (from == std::string::npos) return {};
  const auto to = text.find(close, from);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

Parameter in(std::string name, std::string type) {
  return {std::move(name), std::move(type), "In"};
}
Parameter result(std::string type) { return {"Result", std::move(type), "Result"}; }

TEST(LibraryDescription, NamesEveryOperationWithItsParametersAndResultInOrder) {
  const std::string text = description();
  ASSERT_FALSE(text.empty()) << "no library description found";
  EXPECT_NE(text.find(R"(<Library Name="Lib" UID="{B99060A8-7D4E-4111-B789-3B05B6373EF7}")"),
            std::string::npos);
  EXPECT_NE(text.find(R"(<Service Name="PBX" UID="{DE528478-CAC2-4109-9545-62D908EC1ED4}")"),
            std::string::npos);

  const std::vector<std::pair<std::string, std::vector<Parameter>>> expected = {
      {"Sum", {result("Integer"), in("A", "Integer"), in("B", "Integer")}},
      {"GetServerTime", {result("DateTime")}},
      {"Connect", {}},
      {"SetAppServer", {in("Value", "AnsiString")}},
      {"IsConnected", {result("Boolean")}},
      {"AutoCallAfter", {in("value", "Boolean")}},
      {"AutoCallBack", {in("value", "AnsiString")}},
      {"SetGroup", {in("Value", "AnsiString")}},
      {"GetStatus", {result("AnsiString")}},
      {"UserON", {result("TUsers")}},
      {"Answer", {}},
      {"Hangup", {}},
      {"Dial", {in("Value", "AnsiString")}},
      {"Pickup", {in("Extension", "AnsiString")}},
      {"Hold", {}},
      {"Login",
       {in("server_addr", "AnsiString"), in("username", "AnsiString"), in("passwd", "AnsiString")}},
      {"Logout", {}},
      {"Transfer", {in("Value", "AnsiString")}},
      {"Events", {result("TItems")}},
      {"Noti", {in("CallID", "AnsiString"), in("Msg", "AnsiString")}},
      {"DoDone", {}},
      {"DoObAfter", {}},
      {"DoRest", {}},
      {"DoEdu", {}},
      {"DoMeal", {}},
      {"DoMeet", {}},
      {"DoEtc", {}},
      {"DoAct", {}},
      {"DoNotAct", {in("value", "AnsiString")}},
      {"IsEvent", {in("value", "Boolean")}},
  };
  const auto operations = operationsIn(between(text, "<Service ", "</Service>"));
  ASSERT_EQ(operations.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(operations[i].name, expected[i].first) << "operation " << i + 1;
    EXPECT_EQ(operations[i].parameters, expected[i].second) << expected[i].first;
  }
}

TEST(LibraryDescription, DescribesTheEventSinkAndTheStructures) {
  const std::string text = description();
  const auto events = operationsIn(between(text, "<EventSink ", "</EventSink>"));
  std::vector<std::string> names;
  for (const auto& e : events) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"CallAnswer", "CallDialing", "CallDisconnect",
                                             "CallIncoming", "CallRecorded", "CallRinging",
                                             "RequestResult", "SessionResult"}));
  ASSERT_EQ(events.size(), 8u);
  EXPECT_EQ(events[2].parameters.back(), in("status", "Integer"));
  EXPECT_EQ(events[4].parameters[9], in("file_path", "AnsiString"));

  const std::string item = between(text, "<Struct Name=\"TItem\"", "</Struct>");
  EXPECT_NE(item.find("{018D690D-7C5F-4D02-BF32-6A11FB0F594E}"), std::string::npos);
  const std::regex element(R"re(<Element Name="(\w+)" DataType="(\w+)"/>)re");
  std::vector<std::string> fields;
  for (std::sregex_iterator e(item.begin(), item.end(), element), end; e != end; ++e) {
    fields.push_back(std::string((*e)[1]) + ":" + std::string((*e)[2]));
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"ID:Integer",
                                              "call_idx:Integer",
                                              "caller_session_id:AnsiString",
                                              "callee_session_id:AnsiString",
                                              "caller:AnsiString",
                                              "callee:AnsiString",
                                              "caller_channel:AnsiString",
                                              "callee_channel:AnsiString",
                                              "answer_time:AnsiString",
                                              "start_time:AnsiString",
                                              "end_time:AnsiString",
                                              "call_duration:Integer",
                                              "file_path:AnsiString",
                                              "record_duration:Integer",
                                              "callee_only_disconnected:Integer",
                                              "status:Integer",
                                              "service:AnsiString",
                                              "value:Integer",
                                              "method:AnsiString",
                                              "param:AnsiString"}));
  EXPECT_NE(text.find(R"(<Array Name="TItems" UID="{F71ED9F2-390B-40B9-B7BB-3E5F78945A63}">)"),
            std::string::npos);
}

}  // namespace
