// The measure of an event item on its way to a client: the bytes it takes in an Events reply,
// and the cut of an item too long for one (the queue itself, FItems, is event_log.h).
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
#pragma once

#include <cstddef>
#include <cstdint>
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
};
// An item on its way into the event log (event_log.h), which numbers it.

}  // namespace bridge
