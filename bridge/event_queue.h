// The event queue FItems: the items that the PBX's events queued and no client has fetched yet,
// oldest first, each with the number of bytes it takes in an Events reply.
//
// A client takes the queue in batches. One Events reply carries the oldest items whose encoded
// sizes add up to at most EVENTS_BATCH_BYTES, always at least one item when the queue is not
// empty; the rest wait, in order, for the next Events. So a queue that grew while nobody polled
// (a long burst, a page without an event sink) reaches its client over several polls instead of
// in one reply that the client's cap would refuse, after which every item would be lost.
//
// An item that alone would take more than one batch is cut when it is queued (fitItem): only a
// broken component reports texts of megabytes, and the event itself (its kind, call index and
// codes, the short texts) must still reach the page. Dropping it would lose the event without a
// trace; keeping it whole would block the queue at its head for good.
//
// Not guarded by a lock of its own: its owner, TfrmMain, holds its lock around every call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "contract/Lib_Intf.h"

namespace bridge {

inline constexpr std::size_t EVENTS_BATCH_BYTES = 4 * 1024 * 1024;
// The encoded items of one Events reply at most. It stays well below the 64 MiB cap of our HTTP
// client on a reply (the reply's header, names and count add under a hundred bytes), so that a
// poll never empties the queue into a reply the control refuses.

std::size_t encodedItemBytes(const Lib::TItem& item);
// The bytes the item takes as an element of an Events reply: the structure as the binary
// message writes it, its texts in the ANSI code page.

struct ItemCut {
  std::size_t encodedBefore = 0;
  std::size_t encodedAfter = 0;
};

ItemCut fitItem(Lib::TItem& item, std::size_t limit);
// Makes the item take at most `limit` bytes in a reply. When it takes more, its longest texts
// are cut to one common length, each at a character's boundary, so that the shorter texts (the
// session ids, numbers and times) stay whole; an item that fits is left as it is (then before
// and after are equal). `limit` must leave room for the item's fields without their texts.

struct QueuedItem {
  std::unique_ptr<Lib::TItem> item;
  std::size_t encodedBytes = 0;  // encodedItemBytes(*item), measured once as it is queued
  std::uint64_t seq = 0;         // its sequence number (event_stream.h), given as it is queued
};

class EventQueue {
 public:
  void append(QueuedItem queued) { items_.push_back(std::move(queued)); }

  // Moves the oldest items into `batch`, in order: as many as fit into `budget` encoded bytes,
  // and at least one while the queue is not empty.
  void takeBatch(Lib::TItems& batch, std::size_t budget);

  void copyTo(Lib::TItems& copy) const;  // appends a copy of every item, in order
  std::deque<QueuedItem> takeAll();       // every item, in order; the queue is empty after
  void prepend(std::deque<QueuedItem> older);  // items older than every queued one, in order
  int count() const { return static_cast<int>(items_.size()); }

 private:
  std::deque<QueuedItem> items_;
};
// Emptying is done by exchanging the queue for an empty one, so that the old items can be freed
// after the owner's lock is released.

}  // namespace bridge
