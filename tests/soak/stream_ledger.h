// The stream soak's account of deliveries, one round at a time, by number and by content: the
// poll (which sees no numbers) and the stream clients (which see each item's number) are the
// consumers, and every item of the round must reach exactly one of them once.
//
// A stream client tracks what it has seen: an item read again on its own streams is a duplicate,
// and so is one that another consumer already had. An item that a resumed stream replays counts
// for the client once, as its delivery, when the client had not read it (its earlier connection
// was cut with the item unread). Each client must see rising numbers, one number must always
// carry the same item, and the numbers must follow each producer's own order.
//
// Its memory is fixed once the first round has begun (rounds are of one size).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "soak_items.h"

namespace soak {

struct StreamCounts {
  std::int64_t expected = 0;    // items produced
  std::int64_t byPoll = 0;      // distinct items first delivered by the poll
  std::int64_t byStream = 0;    // distinct items first delivered by a stream
  std::int64_t replayed = 0;    // of byStream: read in a resumed stream's replay
  std::int64_t lost = 0;        // expected - byPoll - byStream
  std::int64_t duplicates = 0;  // arrivals of an item that its client, or anyone, already had
  std::int64_t strays = 0;      // arrivals naming a producer, sequence or number outside the round
  std::int64_t outOfOrder = 0;  // not above the consumer's last, or numbered against production
  std::int64_t malformed = 0;   // unreadable, differing from what was queued, a number reused

  bool clean() const {
    return lost == 0 && duplicates == 0 && strays == 0 && outOfOrder == 0 && malformed == 0;
  }
  void add(const StreamCounts& other);
};

class StreamLedger {
 public:
  static constexpr std::size_t MAX_NOTES = 20;  // the first faults, described
  static constexpr int MAX_CLIENTS = 15;        // stream clients 1..15; 0 is the poll

  StreamLedger(int producers, int clients);

  // Every producer makes the sequences [firstSeq, firstSeq + count) in the round that begins,
  // and the log numbers them from `firstNumber` on, producers * count of them.
  void beginRound(int firstSeq, int count, std::uint64_t firstNumber);
  // An item the poll took. Safe to call from many threads, as are the others.
  void recordPoll(ItemId id);
  // Item `number` read by stream client `client` (1..clients); `replay`: the server had written
  // it on the client's connection before this one, which was cut.
  void recordStream(int client, std::uint64_t number, ItemId id, bool replay);
  void malformed(std::string what);
  // The distinct items of the round that have arrived so far.
  std::int64_t deliveredSoFar() const;
  // The round's counts, which are also added to the totals.
  StreamCounts endRound();

  StreamCounts totals() const;  // every round so far, and whatever arrived after the last
  std::vector<std::string> notes() const;

 private:
  bool inRoundLocked(ItemId id) const;
  void noteLocked(std::string what);

  const int producers_;
  const int clients_;
  mutable std::mutex mutex_;  // guards everything below
  int firstSeq_ = 0;
  int count_ = 0;
  std::uint64_t firstNumber_ = 0;
  std::vector<std::uint8_t> arrived_;      // by content: producer * count_ + (seq - firstSeq_)
  std::vector<std::int32_t> carried_;      // by number - firstNumber_: the content's index, or -1
  std::vector<std::uint16_t> readBy_;      // by number - firstNumber_: a bit per stream client
  std::vector<std::uint64_t> lastNumber_;  // by client
  std::vector<int> pollLastSeq_;           // by producer, the poll's last sequence; -1 before
  StreamCounts round_;
  StreamCounts totals_;
  std::vector<std::string> notes_;
};

}  // namespace soak
