/*
 * Keeps a bounded, ordered run of numbered items and lets a session thread wait for those past its
 * cursor. publish() appends and wakes the waiter in next(); a change of subscriber_ wakes it too,
 * so an ended session learns of it at once. Ids only rise, and mutex_ covers every step.
 */
#include "bridge/event_stream.h"

#include <algorithm>
#include <utility>

namespace bridge {

// At least one item is kept: with zero, publish() would forget each item before next() could see
// it.
EventStream::EventStream(std::size_t kept) : kept_(std::max<std::size_t>(kept, 1)) {}

EventStream::Subscription EventStream::subscribe(std::optional<std::uint64_t> after) {
  std::lock_guard lock(mutex_);
  subscriber_ = ++newestId_;
  changed_.notify_all();  // the one before ends
  return {subscriber_, !after || *after > newest_ ? newest_ : *after};
}

std::vector<NumberedItem> EventStream::unsubscribe(std::uint64_t id, std::uint64_t writtenThrough) {
  std::vector<NumberedItem> unwritten;
  std::lock_guard lock(mutex_);
  // The second case is a subscription that endSubscription() ended: nobody took over, so it may
  // still hand back its unwritten items.
  const bool noSuccessor = id == subscriber_ || (subscriber_ == 0 && id == newestId_);
  if (id == 0 || !noSuccessor) return unwritten;
  subscriber_ = 0;
  // Handed to this subscription but never written: they go back to the queue, so a poll or the
  // next subscription gets them.
  while (!items_.empty() && items_.back().seq > writtenThrough) {
    unwritten.push_back(std::move(items_.back()));
    items_.pop_back();
  }
  // Collected from the back, say 9 then 8, and returned as 8, 9.
  std::reverse(unwritten.begin(), unwritten.end());
  changed_.notify_all();
  return unwritten;
}

bool EventStream::subscribed() const {
  std::lock_guard lock(mutex_);
  return subscriber_ != 0;
}

void EventStream::publish(NumberedItem item) {
  std::lock_guard lock(mutex_);
  newest_ = std::max(newest_, item.seq);
  items_.push_back(std::move(item));
  while (items_.size() > kept_) {
    forgottenThrough_ = items_.front().seq;
    items_.pop_front();
  }
  changed_.notify_all();
}

EventStream::Next EventStream::next(std::uint64_t id, std::uint64_t& cursor,
                                    std::chrono::milliseconds wait) {
  Next result;
  std::unique_lock lock(mutex_);
  const auto ready = [&] {
    return id != subscriber_ || cursor < forgottenThrough_ ||
           (!items_.empty() && items_.back().seq > cursor);
  };
  if (!changed_.wait_for(lock, wait, ready)) return result;  // Idle
  if (id != subscriber_) {
    result.what = Next::What::Ended;
    result.replaced = subscriber_ != 0 && subscriber_ > id;
  } else if (cursor < forgottenThrough_) {
    result.what = Next::What::Gap;
    // With cursor 3 and forgottenThrough_ 5, the gap is 4 to 5 and the next call continues after
    // 5.
    result.gapFrom = cursor + 1;
    result.gapTo = forgottenThrough_;
    cursor = forgottenThrough_;
  } else {
    result.what = Next::What::Items;
    auto first = std::upper_bound(items_.begin(), items_.end(), cursor,
                                  [](std::uint64_t c, const NumberedItem& i) { return c < i.seq; });
    result.items.assign(first, items_.end());
    // ready() held under this same lock, so at least one item lies past the cursor and back()
    // exists.
    cursor = result.items.back().seq;
  }
  return result;
}

void EventStream::endSubscription() {
  std::lock_guard lock(mutex_);
  subscriber_ = 0;
  changed_.notify_all();
}

}  // namespace bridge
