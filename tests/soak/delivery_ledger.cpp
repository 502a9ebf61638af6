#include "delivery_ledger.h"

#include <algorithm>

namespace soak {

void DeliveryCounts::add(const DeliveryCounts& other) {
  expected += other.expected;
  delivered += other.delivered;
  lost += other.lost;
  duplicates += other.duplicates;
  strays += other.strays;
  outOfOrder += other.outOfOrder;
  malformed += other.malformed;
}

DeliveryLedger::DeliveryLedger(int producers, int pollers)
    : producers_(producers),
      pollers_(pollers),
      lastSeq_(static_cast<std::size_t>(producers) * pollers, -1) {}

void DeliveryLedger::beginRound(int firstSeq, int count) {
  std::lock_guard lock(mutex_);
  firstSeq_ = firstSeq;
  count_ = count;
  arrived_.assign(static_cast<std::size_t>(producers_) * count, 0);
  totals_.add(round_);  // what arrived since the last round ended: strays
  round_ = DeliveryCounts{};
  round_.expected = static_cast<std::int64_t>(producers_) * count;
}

void DeliveryLedger::record(int poller, ItemId id) {
  const auto name = [](int producer, int seq) {
    return std::to_string(producer) + ":" + std::to_string(seq);
  };
  const auto by = [poller] { return ", at poller " + std::to_string(poller); };
  std::lock_guard lock(mutex_);
  if (poller < 0 || poller >= pollers_ || id.producer < 0 || id.producer >= producers_ ||
      id.seq < firstSeq_ || id.seq >= firstSeq_ + count_) {
    ++round_.strays;
    noteLocked("item " + name(id.producer, id.seq) + " from outside the round" + by());
    return;
  }
  int& last = lastSeq_[static_cast<std::size_t>(poller) * producers_ + id.producer];
  if (id.seq <= last) {
    ++round_.outOfOrder;
    noteLocked("item " + name(id.producer, id.seq) + " after " + name(id.producer, last) + by());
  }
  last = std::max(last, id.seq);
  std::uint8_t& seen =
      arrived_[static_cast<std::size_t>(id.producer) * count_ + (id.seq - firstSeq_)];
  if (seen) {
    ++round_.duplicates;
    noteLocked("item " + name(id.producer, id.seq) + " arrived again" + by());
  } else {
    seen = 1;
    ++round_.delivered;
  }
}

void DeliveryLedger::malformed(std::string what) {
  std::lock_guard lock(mutex_);
  ++round_.malformed;
  noteLocked(std::move(what));
}

DeliveryCounts DeliveryLedger::endRound() {
  std::lock_guard lock(mutex_);
  round_.lost = round_.expected - round_.delivered;
  if (round_.lost > 0) {
    // name the first missing one
    const auto it = std::find(arrived_.begin(), arrived_.end(), 0);
    const auto index = static_cast<int>(it - arrived_.begin());
    noteLocked(std::to_string(round_.lost) + " items lost, the first " +
               std::to_string(index / count_) + ":" + std::to_string(firstSeq_ + index % count_));
  }
  totals_.add(round_);
  const DeliveryCounts done = round_;
  round_ = DeliveryCounts{};
  count_ = 0;  // whatever arrives between rounds is a stray
  return done;
}

DeliveryCounts DeliveryLedger::totals() const {
  std::lock_guard lock(mutex_);
  DeliveryCounts all = totals_;
  if (count_ == 0) all.add(round_);  // between rounds, arrivals are counted but not yet added
  return all;
}

std::vector<std::string> DeliveryLedger::notes() const {
  std::lock_guard lock(mutex_);
  return notes_;
}

void DeliveryLedger::noteLocked(std::string what) {
  if (notes_.size() < MAX_NOTES) notes_.push_back(std::move(what));
}

}  // namespace soak
