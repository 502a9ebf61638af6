// The pushed road of the event items: while a page is subscribed to Ringdesk's events stream,
// each item the bridge queues goes to that page at once instead of waiting in FItems for a poll.
//
// Every item the bridge queues carries a sequence number, rising by one from 1 (TfrmMain gives
// them, whichever road the item takes). The stream keeps the last `kept` items it has handed to
// a subscriber, so that a page whose connection dropped resumes from the last number it saw and
// receives exactly what it missed, nothing twice. Past that bound the oldest kept items are
// forgotten; a page that resumes from before them first learns which numbers it lost (a gap).
//
// One subscriber at a time: a newer subscription ends the older one (a page that reconnects
// before its old connection was noticed dead takes over). An item goes to one consumer, once:
// what a subscriber was handed but never wrote out goes back to the bridge's queue when it ends
// (unsubscribe), and what it wrote stays kept for a resume.
//
// Thread-safe. TfrmMain calls publish and the subscription changes under its own lock (it moves
// items between its queue and the stream in the same step); a stream's session thread waits in
// next() with the stream's lock only.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "contract/Lib_Intf.h"

namespace bridge {

inline constexpr std::size_t EVENT_STREAM_KEPT_ITEMS = 1024;

struct NumberedItem {
  std::uint64_t seq = 0;
  std::shared_ptr<const Lib::TItem> item;
};

class EventStream {
 public:
  explicit EventStream(std::size_t kept = EVENT_STREAM_KEPT_ITEMS);

  struct Subscription {
    std::uint64_t id = 0;
    std::uint64_t cursor = 0;  // the last number it has (its first next() sends what follows)
  };
  // A new subscription, which ends the one before it. `after`: the last number the page saw,
  // for a resume; none for a fresh page, which gets only what is published from now on (as
  // does a page that names a number beyond the newest).
  Subscription subscribe(std::optional<std::uint64_t> after);

  // Subscription `id` is over (its connection is gone, or it was ended) after it wrote the items
  // up to `writtenThrough`. When no newer subscription has taken over, returns the items it was
  // handed but did not write, oldest first, for the bridge's queue; they are no longer kept here.
  // (A newer subscription resumes from the page's own last number instead.)
  std::vector<NumberedItem> unsubscribe(std::uint64_t id, std::uint64_t writtenThrough);

  bool subscribed() const;

  // An item queued while subscribed; numbers rise from one call to the next.
  void publish(NumberedItem item);

  struct Next {
    enum class What { Items, Gap, Idle, Ended } what = What::Idle;
    std::vector<NumberedItem> items;  // Items: after the cursor, oldest first
    std::uint64_t gapFrom = 0;        // Gap: the numbers lost, from..to
    std::uint64_t gapTo = 0;
    bool replaced = false;  // Ended: by a newer subscription (else by the server's stop)
  };
  // What subscription `id` is to send next: the items after `cursor` (the cursor moves past
  // them), a gap (the cursor moves past it), Idle when nothing came within `wait`, or Ended when
  // a newer subscription or endSubscription() has ended this one.
  Next next(std::uint64_t id, std::uint64_t& cursor, std::chrono::milliseconds wait);

  // The server stops: the current subscription ends (its next() returns Ended at once).
  void endSubscription();

 private:
  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable changed_;
  const std::size_t kept_;
  std::deque<NumberedItem> items_;  // handed to subscribers, oldest first, at most kept_
  std::uint64_t newest_ = 0;        // the last number published here
  std::uint64_t forgottenThrough_ = 0;  // the highest number dropped from the front
  std::uint64_t subscriber_ = 0;        // the current subscription, 0 for none
  std::uint64_t newestId_ = 0;          // the last subscription made

};

}  // namespace bridge
