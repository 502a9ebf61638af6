// The soak's own checks: its items come back as what they name, a changed field is noticed, the
// ledger tells loss, repetition, disorder and strays apart, a command line is read as its flags
// allow, and memory growth is judged by its margin.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "delivery_ledger.h"
#include "event_stream_reader.h"
#include "soak_items.h"
#include "soak_run.h"
#include "stream_ledger.h"

namespace soak {
namespace {

constexpr int KIND_ROUND = 7;  // the kinds follow one another in turn

TEST(SoakItems, EveryKindIsQueuedAndNamesItsProducerAndSequence) {
  NullPbxApi api;
  bridge::TfrmMain frm(api);
  ItemChecker checker;
  std::vector<int> kinds;
  for (int seq = 100; seq < 100 + 2 * KIND_ROUND; ++seq) {
    produceItem(frm, 3, seq);
    auto items = frm.takeItems();
    ASSERT_EQ(items->Count(), 1) << "seq " << seq;
    const Lib::TItem& item = *(*items)[0];
    kinds.push_back(item.ID());
    const auto id = identify(item);
    ASSERT_TRUE(id.has_value()) << "kind " << item.ID();
    EXPECT_EQ(id->producer, 3);
    EXPECT_EQ(id->seq, seq);
    EXPECT_EQ(checker.check(item, *id), "");
  }
  // each of the seven kinds, then the same again
  std::vector<int> first(kinds.begin(), kinds.begin() + KIND_ROUND);
  std::vector<int> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(std::vector<int>(kinds.begin() + KIND_ROUND, kinds.end()), first);
}

TEST(SoakItems, AFieldFromAnotherItemIsNoticed) {
  struct Case {
    const char* name;
    int seq;
    std::function<void(Lib::TItem&)> change;
  };
  const Case cases[] = {
      {"request param", 7, [](Lib::TItem& i) { i.set_param("3:8"); }},
      {"session id", 8, [](Lib::TItem& i) { i.set_caller_session_id("3:9"); }},
      {"Hangul service", 9, [](Lib::TItem& i) { i.set_service("?? 3:9"); }},
      {"status", 10, [](Lib::TItem& i) { i.set_status(i.status() + 1); }},
      {"kind", 11, [](Lib::TItem& i) { i.set_ID(2); }},
      {"field the kind does not carry", 12, [](Lib::TItem& i) { i.set_answer_time("3:12"); }},
      {"file path", 13, [](Lib::TItem& i) { i.set_file_path(""); }},
  };
  NullPbxApi api;
  bridge::TfrmMain frm(api);
  ItemChecker checker;
  for (const Case& c : cases) {
    produceItem(frm, 3, c.seq);
    auto items = frm.takeItems();
    Lib::TItem item = *(*items)[0];
    c.change(item);
    EXPECT_NE(checker.check(item, ItemId{3, c.seq}), "") << c.name;
  }
}

TEST(SoakItems, AnItemNamingNoProducerIsNotIdentified) {
  Lib::TItem call;
  call.set_ID(4);
  call.set_caller("01012345678x");
  call.set_call_idx(5);
  Lib::TItem request;
  request.set_ID(7);
  request.set_method("Answer");
  Lib::TItem negative;
  negative.set_ID(1);
  negative.set_caller("2");
  negative.set_call_idx(-1);
  for (const Lib::TItem* item : {&call, &request, &negative}) {
    EXPECT_FALSE(identify(*item).has_value()) << "kind " << item->ID();
  }
}

TEST(DeliveryLedger, TellsLossRepetitionDisorderAndStraysApart) {
  // two producers, two pollers, a round of the sequences 10 to 12
  using Arrival = std::pair<int, ItemId>;  // poller, item
  const std::vector<Arrival> all = {{0, {0, 10}}, {1, {0, 11}}, {0, {0, 12}},
                                    {1, {1, 10}}, {1, {1, 11}}, {0, {1, 12}}};
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    DeliveryCounts want;  // expected is always 6
  };
  auto with = [&all](std::vector<Arrival> extra) {
    std::vector<Arrival> a = all;
    a.insert(a.end(), extra.begin(), extra.end());
    return a;
  };
  const Case cases[] = {
      {"each once, in order", all, {6, 6, 0, 0, 0, 0, 0}},
      {"one lost", {all.begin(), all.end() - 1}, {6, 5, 1, 0, 0, 0, 0}},
      {"again at another poller", with({{1, {0, 12}}}), {6, 6, 0, 1, 0, 0, 0}},
      {"again at the same poller", with({{0, {0, 12}}}), {6, 6, 0, 1, 0, 1, 0}},
      {"older after newer",
       {{0, {0, 11}}, {0, {0, 10}}, {0, {0, 12}}, {1, {1, 10}}, {1, {1, 11}}, {1, {1, 12}}},
       {6, 6, 0, 0, 0, 1, 0}},
      {"a sequence of another round", with({{0, {0, 13}}, {1, {1, 9}}}), {6, 6, 0, 0, 2, 0, 0}},
      {"an unknown producer", with({{0, {2, 10}}}), {6, 6, 0, 0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    DeliveryLedger ledger(2, 2);
    ledger.beginRound(10, 3);
    for (const auto& [poller, id] : c.arrivals) ledger.record(poller, id);
    const DeliveryCounts got = ledger.endRound();
    EXPECT_EQ(got.expected, c.want.expected) << c.name;
    EXPECT_EQ(got.delivered, c.want.delivered) << c.name;
    EXPECT_EQ(got.lost, c.want.lost) << c.name;
    EXPECT_EQ(got.duplicates, c.want.duplicates) << c.name;
    EXPECT_EQ(got.strays, c.want.strays) << c.name;
    EXPECT_EQ(got.outOfOrder, c.want.outOfOrder) << c.name;
    EXPECT_EQ(got.clean(), c.want.lost + c.want.duplicates + c.want.strays + c.want.outOfOrder == 0)
        << c.name;
    EXPECT_EQ(ledger.notes().empty(), got.clean()) << c.name;
  }
}

TEST(DeliveryLedger, WhatArrivesBetweenRoundsIsAStray) {
  DeliveryLedger ledger(1, 1);
  ledger.beginRound(0, 2);
  ledger.record(0, {0, 0});
  ledger.record(0, {0, 1});
  EXPECT_TRUE(ledger.endRound().clean());
  ledger.record(0, {0, 1});  // late, after the round was drained
  EXPECT_EQ(ledger.totals().strays, 1);
  ledger.beginRound(2, 1);
  ledger.record(0, {0, 2});
  ledger.malformed("an item of kind 9");
  const DeliveryCounts second = ledger.endRound();
  EXPECT_EQ(second.malformed, 1);
  EXPECT_FALSE(second.clean());
  const DeliveryCounts totals = ledger.totals();
  EXPECT_EQ(totals.expected, 3);
  EXPECT_EQ(totals.delivered, 3);
  EXPECT_EQ(totals.strays, 1);
  EXPECT_EQ(totals.malformed, 1);
}

TEST(StreamLedger, CountsEachItemOnceAcrossThePollAndTheStreams) {
  // two producers, two stream clients, the sequences 10 and 11 numbered 1 to 4 in this order
  struct Arrival {
    int client;            // 0: the poll
    std::uint64_t number;  // of a stream's arrival
    ItemId id;
    bool replay;
  };
  const ItemId a{0, 10}, b{1, 10}, c{0, 11}, d{1, 11};
  struct Case {
    const char* name;
    std::vector<Arrival> arrivals;
    StreamCounts want;  // expected is always 4
  };
  const Case cases[] = {
      {"streams and the poll, each once",
       {{1, 1, a, false}, {0, 0, b, false}, {2, 3, c, false}, {2, 4, d, false}},
       {4, 1, 3, 0, 0, 0, 0, 0, 0}},
      {"a cut client's unread item replayed to it",
       {{1, 1, a, false}, {1, 2, b, true}, {1, 3, c, false}, {0, 0, d, false}},
       {4, 1, 3, 1, 0, 0, 0, 0, 0}},
      {"a replay of what the client had read",
       {{1, 1, a, false}, {1, 2, b, false}, {1, 2, b, true}, {1, 3, c, false}, {1, 4, d, false}},
       {4, 0, 4, 0, 0, 1, 0, 0, 0}},
      {"an item at two clients",
       {{1, 1, a, false}, {1, 2, b, false}, {2, 2, b, true}, {2, 3, c, false}, {2, 4, d, false}},
       {4, 0, 4, 0, 0, 1, 0, 0, 0}},
      {"streamed and polled",
       {{1, 1, a, false}, {0, 0, a, false}, {0, 0, b, false}, {0, 0, c, false}, {0, 0, d, false}},
       {4, 3, 1, 0, 0, 1, 0, 0, 0}},
      {"one lost",
       {{1, 1, a, false}, {1, 2, b, false}, {1, 3, c, false}},
       {4, 0, 3, 0, 1, 0, 0, 0, 0}},
      {"a number below the client's last",
       {{1, 2, b, false}, {1, 1, a, false}, {1, 3, c, false}, {1, 4, d, false}},
       {4, 0, 4, 0, 0, 0, 0, 1, 0}},
      {"numbered against the producer's order",
       {{1, 1, c, false}, {1, 2, b, false}, {1, 3, a, false}, {1, 4, d, false}},
       {4, 0, 4, 0, 0, 0, 0, 1, 0}},
      {"one number, two items",
       {{1, 1, a, false}, {2, 1, b, false}, {0, 0, b, false}, {1, 3, c, false}, {1, 4, d, false}},
       {4, 1, 3, 0, 0, 0, 0, 0, 1}},
      {"a number or a sequence outside the round",
       {{1, 1, a, false},
        {1, 2, b, false},
        {1, 3, c, false},
        {1, 4, d, false},
        {1, 5, {0, 12}, false},
        {2, 9, a, false},
        {0, 0, {2, 10}, false}},
       {4, 0, 4, 0, 0, 0, 3, 0, 0}},
  };
  for (const Case& k : cases) {
    StreamLedger ledger(2, 2);
    ledger.beginRound(10, 2, 1);
    for (const Arrival& arrival : k.arrivals) {
      if (arrival.client == 0) {
        ledger.recordPoll(arrival.id);
      } else {
        ledger.recordStream(arrival.client, arrival.number, arrival.id, arrival.replay);
      }
    }
    const StreamCounts got = ledger.endRound();
    EXPECT_EQ(got.expected, k.want.expected) << k.name;
    EXPECT_EQ(got.byPoll, k.want.byPoll) << k.name;
    EXPECT_EQ(got.byStream, k.want.byStream) << k.name;
    EXPECT_EQ(got.replayed, k.want.replayed) << k.name;
    EXPECT_EQ(got.lost, k.want.lost) << k.name;
    EXPECT_EQ(got.duplicates, k.want.duplicates) << k.name;
    EXPECT_EQ(got.strays, k.want.strays) << k.name;
    EXPECT_EQ(got.outOfOrder, k.want.outOfOrder) << k.name;
    EXPECT_EQ(got.malformed, k.want.malformed) << k.name;
    EXPECT_EQ(ledger.notes().empty(), got.clean()) << k.name;
  }
}

TEST(EventStreamReader, AnEventCountsOnceItsBlankLineHasCome) {
  // The bytes of a stream as they may arrive: cut anywhere, a keepalive between events.
  const std::string stream =
      "id: 7\nevent: item\ndata: {\"a\":1}\n\n: keepalive\n\nevent: gap\ndata: {}\n\n"
      "id: x\ndata: one\ndata: two\nretry: 5\n\nid: 9\nevent: item\ndata: {\"b\"";
  for (std::size_t piece : {std::size_t{1}, std::size_t{5}, stream.size()}) {
    EventStreamReader reader;
    std::vector<StreamEvent> events;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      for (StreamEvent& event : reader.feed(std::string_view(stream).substr(at, piece))) {
        events.push_back(std::move(event));
      }
    }
    ASSERT_EQ(events.size(), 3u) << "pieces of " << piece;
    EXPECT_EQ(events[0].id, std::optional<std::uint64_t>(7));
    EXPECT_EQ(events[0].type, "item");
    EXPECT_EQ(events[0].data, "{\"a\":1}");
    EXPECT_EQ(events[1].type, "gap");
    EXPECT_FALSE(events[1].id.has_value());
    EXPECT_TRUE(events[2].badId);
    EXPECT_EQ(events[2].type, "message");
    EXPECT_EQ(events[2].data, "one\ntwo");
    EXPECT_EQ(events[2].unknown, std::vector<std::string>{"retry: 5"});
    // the last event never ended: a connection that ends here loses it
    EXPECT_EQ(reader.unfinished(), std::string_view("id: 9\nevent: item\ndata: {\"b\"").size());
  }
}

TEST(SoakRun, ACommandLineIsReadOnlyAsItsFlagsAllow) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
    int seconds;  // after reading, from 7
    int seed;     // from 3
  };
  const Case cases[] = {
      {{}, true, 7, 3},
      {{"--seconds", "20", "--seed", "0"}, true, 20, 0},
      {{"--seconds", "1", "--seconds", "3600"}, true, 3600, 3},  // both bounds, the last wins
      {{"--seconds", "0"}, false, 7, 3},
      {{"--seconds", "3601"}, false, 7, 3},
      {{"--seconds", "-5"}, false, 7, 3},
      {{"--seconds", "5x"}, false, 7, 3},
      {{"--seconds", "99999999999999999999"}, false, 7, 3},
      {{"--seconds"}, false, 7, 3},
      {{"--second", "5"}, false, 7, 3},
      {{"5"}, false, 7, 3},
  };
  for (const Case& k : cases) {
    std::vector<std::string> words = {"soak"};
    words.insert(words.end(), k.args.begin(), k.args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    int seconds = 7;
    int seed = 3;
    const bool ok = parseIntFlags(static_cast<int>(argv.size()), argv.data(),
                                  {{"--seconds", &seconds, 1, 3600}, {"--seed", &seed, 0, 9}});
    const std::string name = ::testing::PrintToString(k.args);
    EXPECT_EQ(ok, k.ok) << name;
    if (k.ok) {
      EXPECT_EQ(seconds, k.seconds) << name;
      EXPECT_EQ(seed, k.seed) << name;
    }
  }
  EXPECT_TRUE(roundFits(500, 2000000));
  EXPECT_FALSE(roundFits(500, 2000002));  // one item a producer over a round's most
  EXPECT_EQ(itemsPerRound(1, 999), 1);    // never a round of nothing
  EXPECT_EQ(itemsPerRound(100000, 600000), 60000000);
}

TEST(SoakRun, ResidentGrowthIsJudgedByTheLargerMargin) {
  constexpr std::uint64_t MIB = 1u << 20;
  struct Case {
    const char* name;
    std::uint64_t first;
    std::uint64_t last;
    std::uint64_t margin;
    bool flat;
  };
  const Case cases[] = {
      {"small: 2 MiB allowed", 10 * MIB, 12 * MIB, 2 * MIB, true},
      {"small: a byte over 2 MiB", 10 * MIB, 12 * MIB + 1, 2 * MIB, false},
      {"large: 10 % allowed", 40 * MIB, 44 * MIB, 4 * MIB, true},
      {"large: a byte over 10 %", 40 * MIB, 44 * MIB + 1, 4 * MIB, false},
      {"shrunk", 40 * MIB, 30 * MIB, 4 * MIB, true},
      {"nothing known after the warm-up", 0, 1 * MIB, 2 * MIB, false},
      {"nothing known at the end", 10 * MIB, 0, 2 * MIB, false},
  };
  for (const Case& k : cases) {
    const MemoryGrowth growth = judgeGrowth(k.first, k.last);
    EXPECT_EQ(growth.margin, k.margin) << k.name;
    EXPECT_EQ(growth.flat, k.flat) << k.name;
    EXPECT_DOUBLE_EQ(growth.growthMib, mib(k.last) - mib(k.first)) << k.name;
  }
}

}  // namespace
}  // namespace soak
