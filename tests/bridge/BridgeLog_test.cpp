#include "bridge/BridgeLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace bridge {
namespace {

using Lines = std::vector<std::string>;
const std::string SEP(SEPARATOR_LINE);

TEST(BridgeLog, SeparatorLineHas33EqualSigns) {
  EXPECT_EQ(SEP, std::string(33, '='));
}

TEST(BridgeLog, AnEntryOpensWithTheSeparatorOnce) {
  BridgeLog log;
  auto entry = log.begin(true);
  entry.write({"first", "second"});
  entry.write({"third"});
  log.begin(true).write({"next"});
  EXPECT_EQ(log.lines(), (Lines{SEP, "first", "second", "third", SEP, "next"}));
}

TEST(BridgeLog, AnEntryBegunWhileOffWritesNothing) {
  BridgeLog log;
  auto entry = log.begin(false);
  EXPECT_FALSE(entry.active());
  entry.write({"lost"});
  EXPECT_EQ(log.size(), 0u);
}

TEST(BridgeLog, EmptyLinesAreKept) {
  BridgeLog log;
  log.begin(true).write({"SessionResult Event", ""});
  EXPECT_EQ(log.lines(), (Lines{SEP, "SessionResult Event", ""}));
}

TEST(BridgeLog, ListenerRunsAfterTheAppendAndMayReadTheLog) {
  BridgeLog log;
  std::vector<std::size_t> seen;
  log.setListener([&] { seen.push_back(log.lines().size()); });
  auto entry = log.begin(true);
  entry.write({"a"});
  entry.write({"b", "c"});
  log.begin(false).write({"not written, not told"});
  EXPECT_EQ(seen, (std::vector<std::size_t>{2, 4}));
}

TEST(BridgeLog, LinesFromAndClear) {
  BridgeLog log;
  log.begin(true).write({"a", "b"});
  EXPECT_EQ(log.linesFrom(1), (Lines{"a", "b"}));
  EXPECT_EQ(log.linesFrom(3), Lines{});
  EXPECT_EQ(log.linesFrom(100), Lines{});
  log.clear();
  EXPECT_EQ(log.size(), 0u);
  log.begin(true).write({"c"});
  EXPECT_EQ(log.lines(), (Lines{SEP, "c"}));
}

TEST(BridgeLog, EntriesFromManyThreadsNeverInterleave) {
  BridgeLog log;
  std::atomic<int> told{0};
  log.setListener([&] { told.fetch_add(1); });
  constexpr int THREADS = 8;
  constexpr int ENTRIES = 500;
  std::vector<std::thread> writers;
  for (int t = 0; t < THREADS; ++t) {
    writers.emplace_back([&log, t] {
      const std::string name = "writer " + std::to_string(t);
      for (int i = 0; i < ENTRIES; ++i) log.begin(true).write({name, name + " detail"});
    });
  }
  for (auto& w : writers) w.join();

  const Lines lines = log.lines();
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(THREADS * ENTRIES * 3));
  for (std::size_t i = 0; i < lines.size(); i += 3) {
    ASSERT_EQ(lines[i], SEP) << i;
    ASSERT_EQ(lines[i + 2], lines[i + 1] + " detail") << i;
  }
  EXPECT_EQ(told.load(), THREADS * ENTRIES);
}

}  // namespace
}  // namespace bridge
