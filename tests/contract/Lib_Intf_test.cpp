#include "contract/Lib_Intf.h"

#include <climits>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "contract/Lib_Invk.h"
#include "items.h"
#include "testkit/recording_pbx.h"

namespace Lib {
namespace {

using namespace std::string_literals;
using remoting::MessageReader;
using remoting::MessageWriter;
using remoting::RemotingError;
using Calls = std::vector<testkit::PbxCall>;

const remoting::ClientId CLIENT{{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6}};

std::string le32(std::int32_t v) {
  const auto u = static_cast<std::uint32_t>(v);
  return {static_cast<char>(u), static_cast<char>(u >> 8), static_cast<char>(u >> 16),
          static_cast<char>(u >> 24)};
}

std::string text(std::string_view s) {
  return le32(static_cast<std::int32_t>(s.size())) + std::string(s);
}

MessageWriter newMessage() { return MessageWriter(remoting::MessageKind::Message, CLIENT); }

std::string bodyOf(const MessageWriter& w) { return w.bytes().substr(remoting::HEADER_SIZE); }

MessageReader readerOfBody(const std::string& body) {
  return MessageReader(newMessage().bytes() + body);
}

// ---- structures ----

TEST(TItemTest, NewItemHasZeroIntegersAndEmptyTexts) {
  const TItem item;
  EXPECT_EQ(item.ID(), 0);
  EXPECT_EQ(item.call_idx(), 0);
  EXPECT_EQ(item.status(), 0);
  EXPECT_EQ(item.caller(), "");
  EXPECT_EQ(item.param(), "");
  EXPECT_EQ(item, TItem{});
}

TEST(TItemTest, FieldsTravelInNameOrderAndArriveInTheirPlaces) {
  const TItem item = distinctItem();
  MessageWriter w = newMessage();
  w.writeStructBegin("item", TItem::TYPE_NAME);
  item.WriteComplex(w);

  const std::string expected =
      "\x01"s + text("TItem") + text("answer_time-9") + text("callee-6") +
      text("callee_channel-8") + le32(15) + text("callee_session_id-4") + text("caller-5") +
      text("caller_channel-7") + text("caller_session_id-3") + le32(12) + le32(2) +
      text("end_time-11") + text("file_path-13") + le32(1) + text("method-19") + text("param-20") +
      le32(14) + text("service-17") + text("start_time-10") + le32(16) + le32(18);
  EXPECT_EQ(bodyOf(w), expected);

  MessageReader r(w.bytes());
  ASSERT_TRUE(r.readStructBegin("item", TItem::TYPE_NAME));
  TItem back;
  back.ReadComplex(r);
  EXPECT_EQ(back, item);
  EXPECT_EQ(back.callee_only_disconnected(), 15);
  EXPECT_EQ(back.caller_session_id(), "caller_session_id-3");
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(TItemTest, AssignCopiesEveryField) {
  TItem copy;
  copy.set_caller("old");
  copy.Assign(distinctItem());
  EXPECT_EQ(copy, distinctItem());
}

TEST(TItemTest, ShortStructureNamesTheFieldThatFailedAndChangesNothing) {
  MessageWriter w = newMessage();
  distinctItem().WriteComplex(w);
  const std::string body = bodyOf(w);
  const auto after = [&](std::string_view value) { return body.find(value) + value.size(); };
  const struct {
    std::size_t cut;
    const char* field;
  } cases[] = {
      {0, "answer_time"},
      {after("caller_session_id-3") + 2, "call_duration"},  // inside an Integer
      {after("file_path-") - 4, "file_path"},               // inside a text's bytes
      {body.size() - 1, "value"},
  };
  for (const auto& c : cases) {
    MessageReader r = readerOfBody(body.substr(0, c.cut));
    TItem item;
    item.set_caller("kept");
    try {
      item.ReadComplex(r);
      ADD_FAILURE() << "read a structure cut at " << c.cut;
    } catch (const RemotingError& e) {
      EXPECT_EQ(e.className(), "EROException");
      EXPECT_EQ(e.what(),
                "Exception \"EReadError\" with message \"Stream read error\" happens "
                "during reading field \""s +
                    c.field + "\".");
    }
    EXPECT_EQ(item.caller(), "kept");  // nothing of the damaged structure is used
    EXPECT_EQ(item.answer_time(), "");
  }
}

TEST(TUserTest, FieldsTravelInNameOrder) {
  TUser user;
  user.set_Name("Kim");
  user.set_CallID("2001");
  user.set_Group(7);
  MessageWriter w = newMessage();
  user.WriteComplex(w);
  EXPECT_EQ(bodyOf(w), text("2001") + le32(7) + text("Kim"));

  MessageReader r(w.bytes());
  TUser back;
  back.ReadComplex(r);
  EXPECT_EQ(back, user);
  TUser copy;
  copy.Assign(user);
  EXPECT_EQ(copy, user);
}

// ---- arrays ----

TEST(TArrayTest, EmptyArrayTravelsAsPresentWithNoElements) {
  const TItems empty;
  MessageWriter w = newMessage();
  writeItems(w, "Result", &empty);
  EXPECT_EQ(bodyOf(w), "\x01"s + le32(0));
  MessageReader r(w.bytes());
  const auto back = readItems(r, "Result");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->Count(), 0);
}

TEST(TArrayTest, NilArrayIsOneZeroByte) {
  MessageWriter w = newMessage();
  writeItems(w, "Result", nullptr);
  writeUsers(w, "Users", nullptr);
  EXPECT_EQ(bodyOf(w), "\0\0"s);
  MessageReader r(w.bytes());
  EXPECT_EQ(readItems(r, "Result"), nullptr);
  EXPECT_EQ(readUsers(r, "Users"), nullptr);
}

TEST(TArrayTest, ElementsAndEmptySlotsRoundTripInOrder) {
  TItems items;
  items.Add(std::make_unique<TItem>(distinctItem()));
  items.Add(nullptr);
  items.Add().set_ID(3);
  MessageWriter w = newMessage();
  writeItems(w, "Result", &items);
  const auto fieldsOf = [](const TItem& item) {
    MessageWriter fields = newMessage();
    item.WriteComplex(fields);
    return bodyOf(fields);
  };
  EXPECT_EQ(bodyOf(w), "\x01"s + le32(3) + "\x01"s + text("TItem") + fieldsOf(*items[0]) + "\0"s +
                           "\x01"s + text("TItem") + fieldsOf(*items[2]));

  MessageReader r(w.bytes());
  const auto back = readItems(r, "Result");
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Count(), 3);
  EXPECT_EQ(*(*back)[0], distinctItem());
  EXPECT_EQ((*back)[1], nullptr);
  EXPECT_EQ((*back)[2]->ID(), 3);
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(TArrayTest, UsersRoundTrip) {
  TUsers users;
  users.Add().set_Name("Lee");
  users.Add().set_Group(4);
  MessageWriter w = newMessage();
  writeUsers(w, "Result", &users);
  MessageReader r(w.bytes());
  const auto back = readUsers(r, "Result");
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ((*back)[0]->Name(), "Lee");
  EXPECT_EQ((*back)[1]->Group(), 4);
}

TEST(TArrayTest, HostileCountsAndTypesFailBeforeAnythingIsBuilt) {
  const struct {
    const char* what;
    std::string body;
    std::string message;
  } cases[] = {
      {"a count of 2^31-1", "\x01"s + le32(INT_MAX) + "\0\0\0\0"s,
       "Exception \"EReadError\" with message \"Stream read error\" happens during reading "
       "field \"Result\"."},
      {"a negative count", "\x01"s + le32(INT_MIN),
       "Exception \"EReadError\" with message \"Invalid array count -2147483648\" happens "
       "during reading field \"Result\"."},
      {"a TUser where a TItem belongs", "\x01"s + le32(1) + "\x01"s + text("TUser"),
       "Exception \"EROException\" with message \"Structure of type \"TUser\" where "
       "\"TItem\" was expected\" happens during reading field \"TItem\"."},
      {"an element cut short", "\x01"s + le32(2) + "\0"s + "\x01"s,
       "Exception \"EReadError\" with message \"Stream read error\" happens during reading "
       "field \"TItem\"."},
  };
  for (const auto& c : cases) {
    MessageReader r = readerOfBody(c.body);
    try {
      readItems(r, "Result");
      ADD_FAILURE() << "read " << c.what;
    } catch (const RemotingError& e) {
      EXPECT_EQ(e.what(), c.message) << c.what;
    }
  }
}

TEST(TArrayTest, FailedReadLeavesTheArrayAsItWas) {
  TItems items;
  items.Add().set_ID(42);
  MessageReader r = readerOfBody("\x01"s + text("TItem"));  // a structure cut short
  EXPECT_THROW(items.ReadComplex(r, 1), RemotingError);
  ASSERT_EQ(items.Count(), 1);
  EXPECT_EQ(items[0]->ID(), 42);
}

class TItemsFixture : public testing::Test {
 protected:
  void SetUp() override {
    for (int id : {10, 11}) items.Add().set_ID(id);
  }
  std::vector<int> ids() const {
    std::vector<int> out;
    for (const auto& item : items) out.push_back(item ? item->ID() : -1);
    return out;
  }
  TItems items;
};

TEST_F(TItemsFixture, IndexOutsideTheArrayFailsWithTheIndexAndChangesNothing) {
  const struct {
    const char* what;
    std::function<void(TItems&)> act;
    const char* message;
  } cases[] = {
      {"get -1", [](TItems& a) { (void)a[-1]; }, "Array index out of bounds (-1)."},
      {"get Count", [](TItems& a) { (void)a[2]; }, "Array index out of bounds (2)."},
      {"set Count", [](TItems& a) { a.set(2, std::make_unique<TItem>()); },
       "Array index out of bounds (2)."},
      {"set -5", [](TItems& a) { a.set(-5, nullptr); }, "Array index out of bounds (-5)."},
      {"Delete Count", [](TItems& a) { a.Delete(2); }, "Invalid index 2"},
      {"Delete -1", [](TItems& a) { a.Delete(-1); }, "Invalid index -1"},
  };
  for (const auto& c : cases) {
    try {
      c.act(items);
      ADD_FAILURE() << c.what << " did not fail";
    } catch (const RemotingError& e) {
      EXPECT_EQ(e.className(), "EListError") << c.what;
      EXPECT_STREQ(e.what(), c.message) << c.what;
    }
    EXPECT_EQ(ids(), (std::vector<int>{10, 11})) << c.what;
  }
}

TEST_F(TItemsFixture, AddSetDeleteAndClear) {
  auto extra = std::make_unique<TItem>();
  extra->set_ID(12);
  EXPECT_EQ(items.Add(std::move(extra)), 2);
  TItem& added = items.Add();
  EXPECT_EQ(added, TItem{});
  added.set_ID(13);
  EXPECT_EQ(ids(), (std::vector<int>{10, 11, 12, 13}));

  auto replacement = std::make_unique<TItem>();
  replacement->set_ID(20);
  items.set(1, std::move(replacement));
  items.Delete(0);
  EXPECT_EQ(ids(), (std::vector<int>{20, 12, 13}));
  items.set(2, nullptr);
  EXPECT_EQ(ids(), (std::vector<int>{20, 12, -1}));

  items.Clear();
  EXPECT_EQ(items.Count(), 0);
}

TEST_F(TItemsFixture, AssignCopiesEachElementAndKeepsEmptySlots) {
  items.Add(nullptr);
  TItems copy;
  copy.Add().set_ID(99);
  copy.Assign(items);
  items[0]->set_ID(50);  // the copy owns elements of its own
  EXPECT_EQ(ids(), (std::vector<int>{50, 11, -1}));
  ASSERT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy[0]->ID(), 10);
  EXPECT_EQ(copy[1]->ID(), 11);
  EXPECT_EQ(copy[2], nullptr);

  copy.Assign(copy);
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy[1]->ID(), 11);
}

// ---- the proxy, end to end through an in-process server ----

// A channel that hands each request straight to the registry's invoker, as the server's
// dispatcher does, and answers an error as an exception reply.
class LoopbackChannel : public remoting::ClientChannel {
 public:
  explicit LoopbackChannel(remoting::Registry& registry) : registry_(registry) {}

  remoting::ChannelReply dispatch(std::string_view request) override {
    MessageReader reader{std::string(request)};
    try {
      interfaceName = reader.readAnsiString("InterfaceName");
      messageName = reader.readAnsiString("MessageName");
      auto invoker = registry_.createInvoker(interfaceName);
      if (!invoker) throw RemotingError("EROException", "Unknown service " + interfaceName);
      return {200, invoker->invoke(messageName, reader)};
    } catch (const RemotingError& e) {
      return {500, MessageWriter::exception(reader.clientId(), e.className(), e.what())};
    }
  }

  std::string interfaceName;  // of the last request
  std::string messageName;

 private:
  remoting::Registry& registry_;
};

class ProxyTest : public testing::Test {
 protected:
  ProxyTest() {
    registerLibServer(registry_, [this] { return std::move(next_); });
  }
  // Every test looks at each call it caused.
  void TearDown() override { EXPECT_EQ(log_->calls(), Calls{}) << "calls no test looked at"; }

  // The service object of the next call; each call gets a new one.
  testkit::RecordingPbx& nextService() {
    next_ = std::make_unique<testkit::RecordingPbx>(log_);
    return *next_;
  }
  // The calls the service objects received since the last look.
  Calls performed() { return log_->take(); }

  std::shared_ptr<testkit::PbxCallLog> log_ = std::make_shared<testkit::PbxCallLog>();
  remoting::Registry registry_;
  std::unique_ptr<testkit::RecordingPbx> next_;
  remoting::BinMessage message_{CLIENT};
  LoopbackChannel channel_{registry_};
  TPBX_Proxy proxy_{message_, channel_};
};

TEST_F(ProxyTest, SumReturnsTheServersIntegerIncludingWrapAround) {
  const struct { Integer a, b, sum; } cases[] = {{2, 3, 5}, {INT_MAX, 1, INT_MIN}, {-7, 2, -5}};
  for (const auto& c : cases) {
    nextService().answers.Sum = [&](Integer, Integer) { return c.sum; };
    EXPECT_EQ(proxy_.Sum(c.a, c.b), c.sum);
    EXPECT_EQ(channel_.interfaceName, "PBX");
    EXPECT_EQ(channel_.messageName, "Sum");
    EXPECT_EQ(performed(), (Calls{{"Sum", {std::to_string(c.a), std::to_string(c.b)}}}));
  }
}

TEST_F(ProxyTest, FunctionsReturnTheirResults) {
  nextService().answers.GetServerTime = [] { return 45351.75; };
  EXPECT_EQ(proxy_.GetServerTime(), 45351.75);
  nextService().answers.IsConnected = [] { return true; };
  EXPECT_TRUE(proxy_.IsConnected());
  nextService().answers.GetStatus = [] { return "REST"; };
  EXPECT_EQ(proxy_.GetStatus(), "REST");

  nextService().answers.Events = [] {
    auto items = std::make_unique<TItems>();
    items->Add(std::make_unique<TItem>(distinctItem()));
    return items;
  };
  const auto events = proxy_.Events();
  ASSERT_NE(events, nullptr);
  ASSERT_EQ(events->Count(), 1);
  EXPECT_EQ(*(*events)[0], distinctItem());

  nextService().answers.UserON = [] { return nullptr; };
  const auto users = proxy_.UserON();
  ASSERT_NE(users, nullptr);  // the server never sends nil
  EXPECT_EQ(users->Count(), 0);
  EXPECT_EQ(performed(), (Calls{{"GetServerTime", {}},
                                {"IsConnected", {}},
                                {"GetStatus", {}},
                                {"Events", {}},
                                {"UserON", {}}}));
}

TEST_F(ProxyTest, EveryProcedureReachesItsOperationWithItsParameters) {
  using Call = std::function<void(TPBX_Proxy&)>;
  const struct {
    Call call;
    testkit::PbxCall expected;
  } cases[] = {
      {[](auto& p) { p.Connect(); }, {"Connect", {}}},
      {[](auto& p) { p.SetAppServer("10.1.1.1"); }, {"SetAppServer", {"10.1.1.1"}}},
      {[](auto& p) { p.AutoCallAfter(true); }, {"AutoCallAfter", {"true"}}},
      {[](auto& p) { p.AutoCallBack("cb"); }, {"AutoCallBack", {"cb"}}},
      {[](auto& p) { p.SetGroup("501"); }, {"SetGroup", {"501"}}},
      {[](auto& p) { p.Answer(); }, {"Answer", {}}},
      {[](auto& p) { p.Hangup(); }, {"Hangup", {}}},
      {[](auto& p) { p.Dial("01012345678"); }, {"Dial", {"01012345678"}}},
      {[](auto& p) { p.Pickup("2002"); }, {"Pickup", {"2002"}}},
      {[](auto& p) { p.Hold(); }, {"Hold", {}}},
      {[](auto& p) { p.Login("pbx.local", "agent7", "s3cret"); },
       {"Login", {"pbx.local", "agent7", "s3cret"}}},
      {[](auto& p) { p.Logout(); }, {"Logout", {}}},
      {[](auto& p) { p.Transfer("2003"); }, {"Transfer", {"2003"}}},
      {[](auto& p) { p.Noti("call-1", "hello"); }, {"Noti", {"call-1", "hello"}}},
      {[](auto& p) { p.DoDone(); }, {"DoDone", {}}},
      {[](auto& p) { p.DoObAfter(); }, {"DoObAfter", {}}},
      {[](auto& p) { p.DoRest(); }, {"DoRest", {}}},
      {[](auto& p) { p.DoEdu(); }, {"DoEdu", {}}},
      {[](auto& p) { p.DoMeal(); }, {"DoMeal", {}}},
      {[](auto& p) { p.DoMeet(); }, {"DoMeet", {}}},
      {[](auto& p) { p.DoEtc(); }, {"DoEtc", {}}},
      {[](auto& p) { p.DoAct(); }, {"DoAct", {}}},
      {[](auto& p) { p.DoNotAct("LUNCH"); }, {"DoNotAct", {"LUNCH"}}},
      {[](auto& p) { p.IsEvent(false); }, {"IsEvent", {"false"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.operation);
    nextService();
    c.call(proxy_);
    EXPECT_EQ(channel_.messageName, c.expected.operation);
    EXPECT_EQ(next_, nullptr);  // the service object was used and released
    EXPECT_EQ(performed(), Calls{c.expected});
  }
}

TEST_F(ProxyTest, ServerErrorIsRaisedAgainWithItsClassAndMessage) {
  nextService().answers.Dial = [](const AnsiString&) {
    throw RemotingError("EOleException", "PBX is not connected");
  };
  try {
    proxy_.Dial("1");
    FAIL() << "no error";
  } catch (const remoting::ServerException& e) {
    EXPECT_EQ(e.className(), "EOleException");
    EXPECT_STREQ(e.what(), "PBX is not connected");
  }
  EXPECT_EQ(performed(), (Calls{{"Dial", {"1"}}}));
}

class EmptyReplyChannel : public remoting::ClientChannel {
 public:
  remoting::ChannelReply dispatch(std::string_view) override { return {200, ""}; }
};

TEST(ProxyReplyTest, EmptyReplyCompletesAProcedureButNotAFunction) {
  remoting::BinMessage message(CLIENT);
  EmptyReplyChannel channel;
  TPBX_Proxy proxy(message, channel);
  EXPECT_NO_THROW(proxy.Hangup());
  EXPECT_THROW(proxy.Sum(1, 2), RemotingError);
  EXPECT_THROW(proxy.Events(), RemotingError);
}

// ---- the client's registrations ----

TEST(RegistrationTest, ClientRegistersTypesProxyAndEventInvokerInOrder) {
  remoting::Registry registry;
  registerLibClient(registry);
  EXPECT_THAT(
      registry.entries(),
      testing::ElementsAre("type Lib.TItem", "type Lib.TUser", "type Lib.TItems", "type Lib.TUsers",
                           "proxy {87789876-15A6-48CA-8FA8-70AB634C9276} TPBX_Proxy",
                           "event-invoker Evn TEvn_Invoker"));
  EXPECT_EQ(registry.createInvoker("PBX"), nullptr);  // a client serves nothing
}

}  // namespace
}  // namespace Lib
