// The soak's account of deliveries, one round at a time: which items of the round arrived, how
// often, and whether each poller saw each producer's items in increasing sequence.
//
// Its memory is fixed once the first round has begun (rounds are of one size), so it does not
// disturb the measurement of the process's memory from round to round.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "soak_items.h"

namespace soak {

struct DeliveryCounts {
  std::int64_t expected = 0;    // items produced
  std::int64_t delivered = 0;   // distinct items of the round that arrived
  std::int64_t lost = 0;        // expected - delivered
  std::int64_t duplicates = 0;  // arrivals of an item that had already arrived
  std::int64_t strays = 0;      // arrivals naming a producer or sequence outside the round
  std::int64_t outOfOrder = 0;  // arrivals not above the poller's last sequence of that producer
  std::int64_t malformed = 0;   // items that name no producer or differ from what was queued

  bool clean() const {
    return lost == 0 && duplicates == 0 && strays == 0 && outOfOrder == 0 && malformed == 0;
  }
  void add(const DeliveryCounts& other);
};

class DeliveryLedger {
 public:
  static constexpr std::size_t MAX_NOTES = 20;  // the first faults, described

  DeliveryLedger(int producers, int pollers);

  // Every producer makes the sequences [firstSeq, firstSeq + count) in the round that begins.
  void beginRound(int firstSeq, int count);
  // One item that `poller` received. Safe to call from many threads.
  void record(int poller, ItemId id);
  // An item that could not be accounted for.
  void malformed(std::string what);
  // The round's counts, which are also added to the totals.
  DeliveryCounts endRound();

  // Every round so far, and whatever arrived after the last one ended.
  DeliveryCounts totals() const;
  std::vector<std::string> notes() const;

 private:
  void noteLocked(std::string what);

  const int producers_;
  const int pollers_;
  mutable std::mutex mutex_;  // guards everything below
  int firstSeq_ = 0;
  int count_ = 0;
  std::vector<std::uint8_t> arrived_;  // producer * count_ + (seq - firstSeq_)
  std::vector<int> lastSeq_;           // poller * producers_ + producer; -1 before the first
  DeliveryCounts round_;
  DeliveryCounts totals_;
  std::vector<std::string> notes_;
};

}  // namespace soak
