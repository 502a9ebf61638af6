#include "bridge/bridge_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace bridge {
namespace {

using Lines = std::vector<std::string>;
const std::string SEP(SEPARATOR_LINE);

TEST(BridgeLog, SeparatorLineHas33EqualSigns) { EXPECT_EQ(SEP, std::string(33, '=')); }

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

TEST(BridgeLog, ControlCharactersAreWrittenVisiblyAndEveryOtherByteAsItIs) {
  struct Case {
    const char* name;
    std::string text;
    std::string line;
  };
  const Case cases[] = {
      {"a forged entry stays on its line", "1\r\n=================================\r\nLogin Method",
       "1\\r\\n=================================\\r\\nLogin Method"},
      {"bare LF and bare CR", "a\nb\rc", "a\\nb\\rc"},
      {"tab", "a\tb", "a\\tb"},
      {"NUL, ESC, the last C0 and DEL", std::string("\0[\x1B[2J\x1F\x7F]", 9),
       "\\x00[\\x1B[2J\\x1F\\x7F]"},
      {"a backslash is kept: typed \\n stays two characters on the line", "C:\\rec\\n.wav",
       "C:\\rec\\n.wav"},
      {"C1 controls, NEL among them",
       "a\xC2\x80"
       "b\xC2\x85"
       "c\xC2\x9F",
       "a\\u0080b\\u0085c\\u009F"},
      {"line and paragraph separators",
       "a\xE2\x80\xA8"
       "b\xE2\x80\xA9",
       "a\\u2028b\\u2029"},
      {"Korean untouched", "상담원 대기 : 내선 301", "상담원 대기 : 내선 301"},
      {"other text untouched: no-break space, e acute, en dash, emoji",
       "\xC2\xA0\xC3\xA9\xE2\x80\x93\xF0\x9F\x93\x9E",
       "\xC2\xA0\xC3\xA9\xE2\x80\x93\xF0\x9F\x93\x9E"},
      {"bytes that are not UTF-8 kept", "\xFF\xC2 \xE2\x80", "\xFF\xC2 \xE2\x80"},
      {"printable ASCII untouched", " !\"#%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~",
       " !\"#%&'()*+,-./09:;<=>?@AZ[]^_`az{|}~"},
  };
  for (const Case& c : cases) {
    BridgeLog log;
    log.begin(true).write({c.text, "fixed"});
    EXPECT_EQ(log.lines(), (Lines{SEP, c.line, "fixed"})) << c.name;
  }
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
