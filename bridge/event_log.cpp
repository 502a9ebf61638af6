#include "bridge/event_log.h"

#include <algorithm>
#include <utility>

namespace bridge {

EventLog::EventLog(EventLogLimits limits) : limits_(limits) {}

std::shared_ptr<Lib::TItem> EventLog::Pending::share() {
  if (owned) shared = std::move(owned);
  return shared;
}

std::uint64_t EventLog::append(QueuedItem queued) {
  std::lock_guard lock(mutex_);
  const std::uint64_t seq = ++lastSeq_;
  pending_.push_back(Pending{seq, queued.encodedBytes, std::move(queued.item), nullptr});
  changed_.notify_all();
  return seq;
}

EventLog::Dropped EventLog::dropPending(bool sessionEnds) {
  Dropped dropped;
  std::lock_guard lock(mutex_);
  leftoversAfter_ = sessionEnds ? std::optional(lastSeq_) : std::nullopt;
  dropped.reserve(pending_.size());
  for (Pending& pending : pending_) dropped.push_back(pending.share());
  pending_.clear();
  // A write under way goes on, but its items are no longer the stream's to confirm.
  handed_ = 0;
  handedTo_ = 0;
  changed_.notify_all();
  return dropped;
}

void EventLog::takeBatch(Lib::TItems& batch, std::size_t budget) {
  std::lock_guard lock(mutex_);
  if (subscriber_ != 0 || handedTo_ != 0) return;  // a stream is the consumer
  std::size_t taken = 0;
  while (!pending_.empty()) {
    Pending& oldest = pending_.front();
    if (taken > 0 && (taken > budget || oldest.bytes > budget - taken)) break;
    taken += oldest.bytes;
    if (oldest.owned) {
      batch.Add(std::move(oldest.owned));  // never handed to a stream: it moves, uncopied
    } else if (oldest.shared.use_count() == 1) {
      batch.Add(std::make_unique<Lib::TItem>(std::move(*oldest.shared)));  // a stream gave it back
    } else {
      batch.Add().Assign(*oldest.shared);
    }
    pending_.pop_front();
  }
}

void EventLog::copyTo(Lib::TItems& copy) const {
  std::lock_guard lock(mutex_);
  for (const Pending& pending : pending_) {
    copy.Add().Assign(pending.owned ? *pending.owned : *pending.shared);
  }
}

int EventLog::waitingCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<int>(pending_.size() - handed_);
}

std::size_t EventLog::keptCount() const {
  std::lock_guard lock(mutex_);
  return kept_.size();
}

bool EventLog::subscribed() const {
  std::lock_guard lock(mutex_);
  return subscriber_ != 0;
}

EventLog::Subscription EventLog::subscribe(std::optional<std::uint64_t> after, bool startsEvents) {
  std::lock_guard lock(mutex_);
  if (startsEvents && leftoversAfter_) {
    // Waiting, not handed: a write under way is the older stream's to finish.
    while (pending_.size() > handed_ && pending_.back().seq > *leftoversAfter_) pending_.pop_back();
  }
  Subscription subscription;
  subscription.id = ++lastId_;
  subscription.resumeAfter = after;
  subscription.started = !after;  // a fresh page has nothing to replay
  if (!closed_) subscriber_ = subscription.id;
  changed_.notify_all();  // the one before ends
  return subscription;
}

bool EventLog::readyFor(const Subscription& subscription) const {
  if (subscription.id != subscriber_) return true;  // ended
  // A hand-over under way (a stream taken over) is finished or failed first.
  return handedTo_ == 0 && (!subscription.started || !pending_.empty());
}

void EventLog::written(const Subscription& subscription, std::uint64_t through) {
  std::lock_guard lock(mutex_);
  confirmHandedLocked(subscription.id, through);
}

void EventLog::confirmHandedLocked(std::uint64_t id, std::uint64_t through) {
  if (id == 0 || handedTo_ != id) return;
  while (handed_ > 0 && pending_.front().seq <= through) {
    Pending& written = pending_.front();
    keptBytes_ += written.bytes;
    kept_.push_back(Kept{written.seq, written.bytes, written.share()});
    pending_.pop_front();
    --handed_;
  }
  if (handed_ == 0) {
    handedTo_ = 0;
    changed_.notify_all();  // a stream that took over may go on, a poll may take again
  }
  trimKeptLocked();
}

std::size_t EventLog::keptBudgetLocked() const {
  return subscriber_ != 0 ? limits_.keptBytes : limits_.restingKeptBytes;
}

void EventLog::trimKeptLocked() {
  const std::size_t budget = keptBudgetLocked();
  while (!kept_.empty() && (kept_.size() > limits_.keptItems || keptBytes_ > budget)) {
    forgottenThrough_ = kept_.front().seq;
    keptBytes_ -= kept_.front().bytes;
    kept_.pop_front();
  }
}

EventLog::Next EventLog::next(Subscription& subscription, std::chrono::milliseconds wait) {
  Next result;
  std::unique_lock lock(mutex_);
  confirmHandedLocked(subscription.id, UINT64_MAX);
  if (!changed_.wait_for(lock, wait, [&] { return readyFor(subscription); })) return result;
  if (subscription.id != subscriber_) {
    result.what = Next::What::Ended;
    result.replaced = subscriber_ > subscription.id;
    return result;
  }
  if (!subscription.started) {
    subscription.started = true;
    if (subscription.resumeAfter) {
      const std::uint64_t after = *subscription.resumeAfter;
      if (after < forgottenThrough_) {
        result.gapFrom = after + 1;
        result.gapTo = forgottenThrough_;
      }
      for (const Kept& kept : kept_) {
        if (kept.seq > after) result.items.push_back({kept.seq, kept.item});
      }
    }
  }
  std::size_t bytes = 0;
  while (handed_ < pending_.size()) {
    Pending& waiting = pending_[handed_];
    if (handed_ > 0 && bytes + waiting.bytes > limits_.handBytes) break;
    bytes += waiting.bytes;
    result.items.push_back({waiting.seq, waiting.share()});
    ++handed_;
  }
  if (handed_ > 0) handedTo_ = subscription.id;
  if (result.items.empty() && !result.gapFrom) return result;  // Idle: nothing to send
  result.what = Next::What::Items;
  if (!result.items.empty()) subscription.cursor = result.items.back().seq;
  return result;
}

void EventLog::unsubscribe(const Subscription& subscription) {
  std::lock_guard lock(mutex_);
  if (subscription.id != 0 && handedTo_ == subscription.id) {
    handed_ = 0;  // not written: they wait again, where they were
    handedTo_ = 0;
  }
  if (subscription.id == subscriber_) subscriber_ = 0;
  trimKeptLocked();
  changed_.notify_all();
}

void EventLog::closeStreams() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  subscriber_ = 0;
  changed_.notify_all();
}

void EventLog::openStreams() {
  std::lock_guard lock(mutex_);
  closed_ = false;
}

}  // namespace bridge
