#include "bridge/page_streams.h"

#include <utility>

namespace bridge {

class PageStreams::Session final : public remoting::EventStreamSession {
 public:
  Session(PageStreams& owner, EventStream::Subscription subscription)
      : owner_(owner), subscription_(subscription) {}
  ~Session() override { owner_.form_.unsubscribeEvents(subscription_.id, written_); }

  std::optional<std::string> next(std::chrono::milliseconds wait) override {
    written_ = handed_;  // the text handed before has been written
    const EventStream::Next next =
        owner_.form_.Stream().next(subscription_.id, subscription_.cursor, wait);
    switch (next.what) {
      case EventStream::Next::What::Ended:
        // Taken over by a newer page: it is told, so that it does not take the stream back.
        if (!next.replaced || toldReplaced_) return std::nullopt;
        toldReplaced_ = true;
        return std::string(REPLACED_EVENT);
      case EventStream::Next::What::Idle:
        return std::string();
      case EventStream::Next::What::Gap:
        return gapEvent(next.gapFrom, next.gapTo);
      case EventStream::Next::What::Items:
        break;
    }
    std::string text;
    for (const NumberedItem& item : next.items) text += owner_.itemEvent(item);
    handed_ = subscription_.cursor;
    return text;
  }

 private:
  PageStreams& owner_;
  EventStream::Subscription subscription_;
  std::uint64_t handed_ = subscription_.cursor;   // the last number handed over
  std::uint64_t written_ = subscription_.cursor;  // and the last one known written
  bool toldReplaced_ = false;
};

PageStreams::PageStreams(TfrmMain& form, ItemJson itemJson)
    : form_(form), itemJson_(std::move(itemJson)) {}

std::unique_ptr<remoting::EventStreamSession> PageStreams::open(
    std::optional<std::uint64_t> after) {
  return std::make_unique<Session>(*this, form_.subscribeEvents(after));
}

void PageStreams::endStreams() { form_.Stream().endSubscription(); }

std::string PageStreams::itemEvent(const NumberedItem& item) const {
  return "id: " + std::to_string(item.seq) + "\nevent: item\ndata: " + itemJson_(*item.item) +
         "\n\n";
}

std::string PageStreams::gapEvent(std::uint64_t from, std::uint64_t to) {
  return "event: gap\ndata: {\"from\":" + std::to_string(from) + ",\"to\":" + std::to_string(to) +
         "}\n\n";
}

}  // namespace bridge
