// The soak's event items: each names the producer that queued it and its sequence number, in
// fields that travel through Events, and the kinds follow one another in turn, so that the items
// exercise every call event handler and the request result.
//
// A call item names its producer in `caller` and its sequence in `call_idx`; a request result in
// `method` and `value`. Every other text field the kind carries holds "<producer>:<seq>" (one of
// them with Hangul, for the ANSI conversion), so a field that arrives from another item shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "pbxapi/PbxApi.h"
#include "bridge/frmMainU.h"
#include "contract/Lib_Intf.h"
#include "pbxsim/null_pbxapi.h"

namespace soak {

struct ItemId {
  int producer = 0;
  int seq = 0;
};

// Queues item `seq` of `producer` through the handler of its kind (chosen by seq), as the PBX
// component's event thread would. `padding` bytes are added to each "<producer>:<seq>" text, for
// items of some size.
void produceItem(bridge::TfrmMain& frm, int producer, int seq, std::size_t padding = 0);

// The producer and sequence an item names, or nullopt when it names none.
std::optional<ItemId> identify(const Lib::TItem& item);

using pbxsim::NullPbxApi;  // the soak raises the events itself

// Compares a delivered item with the one its handler queues, made again on a bridge of its own.
// One per thread.
class ItemChecker {
 public:
  ItemChecker() : frm_(api_) {}
  // Empty when `item` is whole; otherwise what is wrong with it.
  std::string check(const Lib::TItem& item, ItemId id, std::size_t padding = 0);
  // The item that its handler queues for `id`, or nullptr if it queued none or several.
  std::unique_ptr<Lib::TItem> expected(ItemId id, std::size_t padding = 0);

 private:
  NullPbxApi api_;
  bridge::TfrmMain frm_;
};

}  // namespace soak
