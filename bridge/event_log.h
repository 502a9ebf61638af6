// The event items on their way to the agent's page: FItems, one numbered log that both roads
// take from, the control's Events poll and a page's events stream.
//
// Every item the bridge queues gets a number, rising by one from 1. An item is delivered to one
// consumer, once:
//
//   kept: [ delivered by a stream, for a resume ] pending: [ handed | waiting ... ]
//
// - A poll takes the oldest waiting items (EVENTS_BATCH_BYTES at most) and they are delivered.
//   While a page's stream is subscribed, or a stream's write is under way, a poll takes nothing:
//   the stream is the consumer then.
// - A stream is handed the oldest waiting items; each stays pending until its session says it
//   was written, and goes back to waiting, in place, when the session ends without that (a
//   failed write, a page gone). Only one hand-over is under way at a time, so a stream that
//   takes over waits for the one before to finish or fail, and then goes on from there: nothing
//   is written twice, nothing is skipped.
// - What a stream wrote is kept for a resume (Last-Event-ID): replayed to the page that asks,
//   without being delivered again to anyone else. The kept items are bounded by count and by
//   bytes, and shrink to a small budget while no page is subscribed, so memory comes back when
//   streams end; a resume from before them first learns which numbers it lost (a gap).
// - An emptying (a login or logout) drops every pending item, handed or waiting: the items of the
//   last session never reach the next one.
// - After a logout, what the PBX still reports waits (as for the control, whose poll has stopped):
//   a page that starts its events to log on is not given these leftovers, which its Login drops.
//
// Thread-safe, with a lock of its own. TfrmMain calls the bridge's side under its own lock (an
// emptying and the item that follows it are one step); a stream's session thread waits in next()
// with this lock only.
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

#include "bridge/event_queue.h"
#include "contract/Lib_Intf.h"

namespace bridge {

struct EventLogLimits {
  std::size_t keptItems = 1024;                // delivered items kept for a resume, at most
  std::size_t keptBytes = 4 * 1024 * 1024;     // and their encoded bytes, while a page streams
  std::size_t restingKeptBytes = 256 * 1024;   // and while no page does
  std::size_t handBytes = EVENTS_BATCH_BYTES;  // one hand-over to a stream (at least one item)
};

struct NumberedItem {
  std::uint64_t seq = 0;
  std::shared_ptr<const Lib::TItem> item;
};

class EventLog {
 public:
  explicit EventLog(EventLogLimits limits = {});

  // The bridge's side.

  std::uint64_t append(QueuedItem queued);  // numbers it (the number is returned) and queues it
  // Drops every pending item, handed or waiting, and returns them, to be freed without the
  // caller's lock. A write under way still completes, but what it carries is no longer pending.
  // `sessionEnds`: a logout's emptying; what is queued after it, up to the next emptying (a
  // login's), is the ended session's leftovers (its logout result above all).
  using Dropped = std::vector<std::shared_ptr<Lib::TItem>>;
  Dropped dropPending(bool sessionEnds = false);
  // A poll: the oldest waiting items, in order, as many as fit into `budget` encoded bytes and at
  // least one; nothing while a stream is subscribed or writing.
  void takeBatch(Lib::TItems& batch, std::size_t budget);
  void copyTo(Lib::TItems& copy) const;  // a copy of every pending item, in order
  int waitingCount() const;              // the pending items not handed to a stream
  std::size_t keptCount() const;
  bool subscribed() const;

  // The streams' side.

  struct Subscription {
    std::uint64_t id = 0;
    std::optional<std::uint64_t> resumeAfter;  // the last number the page saw; none: fresh
    bool started = false;                      // its replay (and gap) was made, or it has none
    std::uint64_t cursor = 0;                  // the last number it was given
  };
  // A new subscription, which ends the one before it. A fresh page gets every pending item and
  // what follows; a resuming one first gets the kept items after its number. While the streams
  // are closed (the server stops) the subscription is ended from the start.
  // `startsEvents`: a page that starts its events (not a reconnect of a stream it had) and logs
  // on next: the ended session's leftovers waiting are dropped, as its Login would drop them,
  // instead of reaching it first and logging it off again.
  Subscription subscribe(std::optional<std::uint64_t> after, bool startsEvents = false);

  struct Next {
    enum class What { Items, Idle, Ended } what = What::Idle;
    std::optional<std::uint64_t> gapFrom;  // Items: the numbers lost before them, from..gapTo
    std::uint64_t gapTo = 0;
    std::vector<NumberedItem> items;  // Items: oldest first (replayed, then handed)
    bool replaced = false;            // Ended: by a newer subscription (else by the server's stop)
  };
  // What `subscription` is to send next. Calling it says that what the call before returned has
  // been written: those items are delivered (written() may have said so of some already). Returns
  // the items to write (the cursor moves past them), Idle when nothing came within `wait`, or Ended
  // once a newer subscription or closeStreams() has ended this one.
  Next next(Subscription& subscription, std::chrono::milliseconds wait);
  // The items handed to `subscription` up to number `through` have been written: they are
  // delivered, while the rest of its hand-over is still on its way.
  void written(const Subscription& subscription, std::uint64_t through);
  // The session is over; what its last next() returned was not written (its handed items wait
  // again, at their place).
  void unsubscribe(const Subscription& subscription);

  void closeStreams();  // the server stops: every subscription ends, and so do new ones
  void openStreams();   // the server starts: subscriptions are taken again

 private:
  // Owned alone until a stream is first handed it, so that a poll takes it uncopied; shared
  // from then on, with the session that writes it and, once written, the kept items.
  struct Pending {
    std::uint64_t seq = 0;
    std::size_t bytes = 0;
    std::unique_ptr<Lib::TItem> owned;
    std::shared_ptr<Lib::TItem> shared;
    std::shared_ptr<Lib::TItem> share();
  };
  struct Kept {
    std::uint64_t seq = 0;
    std::size_t bytes = 0;
    std::shared_ptr<const Lib::TItem> item;
  };

  bool readyFor(const Subscription& subscription) const;  // under mutex_
  void confirmHandedLocked(std::uint64_t id, std::uint64_t through);
  void trimKeptLocked();
  std::size_t keptBudgetLocked() const;

  const EventLogLimits limits_;
  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable changed_;
  std::uint64_t lastSeq_ = 0;
  std::optional<std::uint64_t> leftoversAfter_;  // since a logout: items after it are leftovers
  std::deque<Pending> pending_;  // not yet delivered, oldest first; the first handed_ are handed
  std::size_t handed_ = 0;
  std::uint64_t handedTo_ = 0;  // the subscription whose hand-over is under way, 0 for none
  std::deque<Kept> kept_;       // delivered by streams, oldest first
  std::size_t keptBytes_ = 0;
  std::uint64_t forgottenThrough_ = 0;  // the highest kept number dropped
  std::uint64_t subscriber_ = 0;        // the current subscription, 0 for none
  std::uint64_t lastId_ = 0;            // the last subscription made
  bool closed_ = false;
};

}  // namespace bridge
