#include "soak_items.h"

#include <charconv>
#include <string_view>
#include <system_error>

namespace soak {

namespace {

constexpr Lib::Integer KIND_REQUEST_RESULT = 7;  // the one kind that is not a call event
constexpr int KIND_COUNT = 7;
constexpr int CALL_STATES = 14;     // the call states 0 to 13
const std::string CALLEE = "2000";  // no feature code: every call item is queued

std::string stamp(int producer, int seq) {
  return std::to_string(producer) + ":" + std::to_string(seq);
}

std::optional<int> parseNumber(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

void produceItem(bridge::TfrmMain& frm, int producer, int seq, std::size_t padding) {
  const std::string who = std::to_string(producer);
  const std::string s = stamp(producer, seq) + std::string(padding, '~');
  const Lib::Integer status = seq % CALL_STATES;
  switch (seq % KIND_COUNT) {
    case 0: frm.APIRequestResult(seq, who, s); break;
    case 1: frm.APICallDialing(seq, s, s, who, CALLEE, s, s, status); break;
    case 2: frm.APICallRinging(seq, s, s, who, CALLEE, s, s, "상담 " + s); break;
    case 3: frm.APICallIncoming(seq, s, s, who, CALLEE, s, s, s, status); break;
    case 4: frm.APICallAnswer(seq, s, s, who, CALLEE, s, s, s); break;
    case 5:
      frm.APICallDisconnect(seq, s, s, who, CALLEE, s, s, s, seq % 1000, seq % 2, status);
      break;
    default:
      frm.APICallRecorded(seq, s, s, who, CALLEE, s, s, s, seq % 1000, "C:\\rec\\" + s + ".wav",
                          seq % 100);
      break;
  }
}

std::optional<ItemId> identify(const Lib::TItem& item) {
  const bool request = item.ID() == KIND_REQUEST_RESULT;
  const auto producer = parseNumber(request ? item.method() : item.caller());
  const Lib::Integer seq = request ? item.value() : item.call_idx();
  if (!producer || *producer < 0 || seq < 0) return std::nullopt;
  return ItemId{*producer, seq};
}

std::unique_ptr<Lib::TItem> ItemChecker::expected(ItemId id, std::size_t padding) {
  produceItem(frm_, id.producer, id.seq, padding);
  const auto queued = frm_.takeItems();
  if (queued->Count() != 1) return nullptr;
  return std::make_unique<Lib::TItem>(std::move(*(*queued)[0]));
}

std::string ItemChecker::check(const Lib::TItem& item, ItemId id, std::size_t padding) {
  const auto want = expected(id, padding);
  if (!want) return "its handler did not queue one item";
  if (item == *want) return "";
  return "item " + stamp(id.producer, id.seq) + " (kind " + std::to_string(item.ID()) +
         ", expected " + std::to_string(want->ID()) + ") differs from what its handler queued";
}

}  // namespace soak
