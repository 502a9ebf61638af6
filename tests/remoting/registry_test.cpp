#include "remoting/registry.h"

#include <atomic>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace remoting {
namespace {

using testing::ElementsAre;

class EchoInvoker : public Invoker {
 public:
  explicit EchoInvoker(int serial) : serial_(serial) {}
  std::string invoke(std::string_view method, MessageReader&) override {
    return std::string(method) + "#" + std::to_string(serial_);
  }

 private:
  int serial_;
};

std::string invokeOnce(Invoker& invoker, std::string_view method) {
  MessageReader request(MessageWriter::call(ClientId{}, "Echo", method).bytes());
  return invoker.invoke(method, request);
}

TEST(RegistryTest, KeepsRegistrationsInOrderAndRemovesThemLastFirst) {
  Registry registry;
  registry.registerType("Lib", "TItem");
  registry.registerProxy("{1}", "TEcho_Proxy");
  registry.registerEventInvoker("Evn", "TEvn_Invoker");
  registry.registerEventWriter("{2}", "TEvn_Writer");
  registry.registerClassFactory("Echo", [] { return std::make_unique<EchoInvoker>(0); });
  EXPECT_THAT(registry.entries(), ElementsAre("type Lib.TItem", "proxy {1} TEcho_Proxy",
                                              "event-invoker Evn TEvn_Invoker",
                                              "event-writer {2} TEvn_Writer", "factory Echo"));

  EXPECT_THAT(registry.unregisterAll(), ElementsAre("factory Echo", "event-writer {2} TEvn_Writer",
                                                    "event-invoker Evn TEvn_Invoker",
                                                    "proxy {1} TEcho_Proxy", "type Lib.TItem"));
  EXPECT_TRUE(registry.entries().empty());
  EXPECT_EQ(registry.createInvoker("Echo"), nullptr);
}

TEST(RegistryTest, EachCallGetsANewServiceObject) {
  Registry registry;
  int made = 0;
  registry.registerClassFactory("Echo", [&] { return std::make_unique<EchoInvoker>(++made); });
  auto first = registry.createInvoker("Echo");
  auto second = registry.createInvoker("Echo");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(invokeOnce(*first, "Ping"), "Ping#1");
  EXPECT_EQ(invokeOnce(*second, "Ping"), "Ping#2");
  EXPECT_EQ(registry.createInvoker("echo"), nullptr);
  EXPECT_EQ(registry.createInvoker("Other"), nullptr);
}

TEST(RegistryTest, LookupsFromManyThreadsWhileRegistering) {
  // Worker threads look up factories while the program may still register; run under TSan.
  Registry registry;
  std::atomic<int> made{0};
  registry.registerClassFactory("Echo", [&] { return std::make_unique<EchoInvoker>(++made); });
  std::vector<std::thread> workers;
  std::atomic<int> found{0};
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        if (registry.createInvoker("Echo") != nullptr) ++found;
        (void)registry.entries();
      }
    });
  }
  for (int i = 0; i < 200; ++i) registry.registerType("Lib", std::to_string(i));
  for (auto& w : workers) w.join();
  EXPECT_EQ(found.load(), 2000);
  EXPECT_EQ(made.load(), 2000);
  EXPECT_EQ(registry.entries().size(), 201u);
}

}  // namespace
}  // namespace remoting
