#include "stream_ledger.h"

#include <algorithm>

namespace soak {

namespace {

std::string name(ItemId id) { return std::to_string(id.producer) + ":" + std::to_string(id.seq); }

}  // namespace

void StreamCounts::add(const StreamCounts& other) {
  expected += other.expected;
  byPoll += other.byPoll;
  byStream += other.byStream;
  replayed += other.replayed;
  lost += other.lost;
  duplicates += other.duplicates;
  strays += other.strays;
  outOfOrder += other.outOfOrder;
  malformed += other.malformed;
}

StreamLedger::StreamLedger(int producers, int clients)
    : producers_(producers),
      clients_(std::min(clients, MAX_CLIENTS)),
      lastNumber_(static_cast<std::size_t>(clients_) + 1, 0),
      pollLastSeq_(static_cast<std::size_t>(producers), -1) {}

void StreamLedger::beginRound(int firstSeq, int count, std::uint64_t firstNumber) {
  std::lock_guard lock(mutex_);
  firstSeq_ = firstSeq;
  count_ = count;
  firstNumber_ = firstNumber;
  const std::size_t items = static_cast<std::size_t>(producers_) * count;
  arrived_.assign(items, 0);
  carried_.assign(items, -1);
  readBy_.assign(items, 0);
  totals_.add(round_);  // what arrived since the last round ended: strays
  round_ = StreamCounts{};
  round_.expected = static_cast<std::int64_t>(items);
}

bool StreamLedger::inRoundLocked(ItemId id) const {
  return id.producer >= 0 && id.producer < producers_ && id.seq >= firstSeq_ &&
         id.seq < firstSeq_ + count_;
}

void StreamLedger::recordPoll(ItemId id) {
  std::lock_guard lock(mutex_);
  if (!inRoundLocked(id)) {
    ++round_.strays;
    noteLocked("item " + name(id) + " from outside the round, at the poll");
    return;
  }
  int& last = pollLastSeq_[static_cast<std::size_t>(id.producer)];
  if (id.seq <= last) {
    ++round_.outOfOrder;
    noteLocked("item " + name(id) + " polled after " + std::to_string(last));
  }
  last = std::max(last, id.seq);
  std::uint8_t& seen =
      arrived_[static_cast<std::size_t>(id.producer) * count_ + (id.seq - firstSeq_)];
  if (seen) {
    ++round_.duplicates;
    noteLocked("item " + name(id) + " polled, but it had arrived before");
    return;
  }
  seen = 1;
  ++round_.byPoll;
}

void StreamLedger::recordStream(int client, std::uint64_t number, ItemId id, bool replay) {
  const std::string at = " (number " + std::to_string(number) + "), at client " +
                         std::to_string(client) + (replay ? " in a replay" : "");
  std::lock_guard lock(mutex_);
  const std::uint64_t offset = number - firstNumber_;
  if (client < 1 || client > clients_ || number < firstNumber_ || offset >= carried_.size() ||
      !inRoundLocked(id)) {
    ++round_.strays;
    noteLocked("item " + name(id) + " from outside the round" + at);
    return;
  }
  const auto content = static_cast<std::int32_t>(id.producer * count_ + (id.seq - firstSeq_));
  std::int32_t& carried = carried_[offset];
  if (carried >= 0 && carried != content) {
    ++round_.malformed;
    noteLocked("item " + name(id) + " under a number that carried item " +
               std::to_string(carried / count_) + ":" +
               std::to_string(firstSeq_ + carried % count_) + " before" + at);
    return;
  }
  carried = content;
  const auto bit = static_cast<std::uint16_t>(1u << client);
  std::uint64_t& last = lastNumber_[static_cast<std::size_t>(client)];
  if (readBy_[offset] & bit) {
    ++round_.duplicates;
    noteLocked("item " + name(id) + " read again by the client that had it" + at);
    return;
  }
  readBy_[offset] |= bit;
  if (number <= last) {
    ++round_.outOfOrder;
    noteLocked("item " + name(id) + " after number " + std::to_string(last) + at);
  }
  last = std::max(last, number);
  std::uint8_t& seen = arrived_[static_cast<std::size_t>(content)];
  if (seen) {
    ++round_.duplicates;
    noteLocked("item " + name(id) + " had arrived at another consumer before" + at);
    return;
  }
  seen = 1;
  ++round_.byStream;
  if (replay) ++round_.replayed;
}

void StreamLedger::malformed(std::string what) {
  std::lock_guard lock(mutex_);
  ++round_.malformed;
  noteLocked(std::move(what));
}

std::int64_t StreamLedger::deliveredSoFar() const {
  std::lock_guard lock(mutex_);
  return round_.byPoll + round_.byStream;
}

StreamCounts StreamLedger::endRound() {
  std::lock_guard lock(mutex_);
  round_.lost = round_.expected - round_.byPoll - round_.byStream;
  if (round_.lost > 0) {
    const auto index =
        static_cast<int>(std::find(arrived_.begin(), arrived_.end(), 0) - arrived_.begin());
    noteLocked(std::to_string(round_.lost) + " items lost, the first " +
               name(ItemId{index / count_, firstSeq_ + index % count_}));
  }
  // The log numbers each producer's items in the order they were queued.
  std::vector<int> lastSeq(static_cast<std::size_t>(producers_), -1);
  for (std::size_t offset = 0; offset < carried_.size(); ++offset) {
    if (carried_[offset] < 0) continue;
    const ItemId id{carried_[offset] / count_, firstSeq_ + carried_[offset] % count_};
    int& last = lastSeq[static_cast<std::size_t>(id.producer)];
    if (id.seq <= last) {
      ++round_.outOfOrder;
      noteLocked("item " + name(id) + " numbered " + std::to_string(firstNumber_ + offset) +
                 ", after its producer's item " + std::to_string(last));
    }
    last = std::max(last, id.seq);
  }
  totals_.add(round_);
  const StreamCounts done = round_;
  round_ = StreamCounts{};
  count_ = 0;  // whatever arrives between rounds is a stray
  carried_.clear();
  return done;
}

StreamCounts StreamLedger::totals() const {
  std::lock_guard lock(mutex_);
  StreamCounts all = totals_;
  if (count_ == 0) all.add(round_);
  return all;
}

std::vector<std::string> StreamLedger::notes() const {
  std::lock_guard lock(mutex_);
  return notes_;
}

void StreamLedger::noteLocked(std::string what) {
  if (notes_.size() < MAX_NOTES) notes_.push_back(std::move(what));
}

}  // namespace soak
