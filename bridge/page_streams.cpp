#include "bridge/page_streams.h"

#include <utility>
#include <vector>

#include "remoting/browser_gate.h"

namespace bridge {

// What a cut page had not read is in its connection's buffers; its resume finds it kept.
static_assert(2 * remoting::EVENTS_SEND_BUFFER_BYTES <= EventLogLimits{}.restingKeptBytes);

class PageStreams::Session final : public remoting::EventStreamSession {
 public:
  Session(PageStreams& owner, EventLog::Subscription subscription)
      : owner_(owner), subscription_(subscription) {}
  // What the last next() returned was not written when the server ends the session without
  // calling next() again.
  ~Session() override { log().unsubscribe(subscription_); }

  // One item a call, so that each is known written or not on its own: a page that got a whole
  // event has had a whole write.
  std::optional<std::string> next(std::chrono::milliseconds wait) override {
    if (position_ > 0) log().written(subscription_, batch_[position_ - 1].seq);
    if (position_ < batch_.size()) return owner_.itemEvent(batch_[position_++]);
    batch_.clear();
    position_ = 0;
    EventLog::Next next = log().next(subscription_, wait);
    switch (next.what) {
      case EventLog::Next::What::Ended:
        // Taken over by a newer page: it is told, so that it does not take the stream back.
        if (!next.replaced || toldReplaced_) return std::nullopt;
        toldReplaced_ = true;
        return std::string(REPLACED_EVENT);
      case EventLog::Next::What::Idle: return std::string();
      case EventLog::Next::What::Items: break;
    }
    batch_ = std::move(next.items);
    if (next.gapFrom) return gapEvent(*next.gapFrom, next.gapTo);
    if (!subscription_.resumeAfter && !toldStart_) {
      // Before a fresh page's first item, the number before it, in an event without data (which
      // EventSource does not dispatch, but whose id it keeps): cut before it has read the items,
      // the page comes back with that number and is replayed what its connection took, instead
      // of coming back fresh without it. No other stream's item lies above that number: a
      // hand-over waits for the one before to end.
      toldStart_ = true;
      return "id: " + std::to_string(batch_.front().seq - 1) + "\n\n";
    }
    return owner_.itemEvent(batch_[position_++]);
  }

 private:
  EventLog& log() { return owner_.form_.EventItems(); }

  PageStreams& owner_;
  EventLog::Subscription subscription_;
  std::vector<NumberedItem> batch_;  // the last hand-over, sent one item a call
  std::size_t position_ = 0;         // the items of it returned so far
  bool toldStart_ = false;
  bool toldReplaced_ = false;
};

PageStreams::PageStreams(TfrmMain& form, ItemJson itemJson)
    : form_(form), itemJson_(std::move(itemJson)) {}

std::unique_ptr<remoting::EventStreamSession> PageStreams::open(std::optional<std::uint64_t> after,
                                                                bool reconnect) {
  return std::make_unique<Session>(*this, form_.EventItems().subscribe(after, !reconnect));
}

void PageStreams::beginStreams() { form_.EventItems().openStreams(); }

void PageStreams::endStreams() { form_.EventItems().closeStreams(); }

std::string PageStreams::itemEvent(const NumberedItem& item) const {
  return "id: " + std::to_string(item.seq) + "\nevent: item\ndata: " + itemJson_(*item.item) +
         "\n\n";
}

std::string PageStreams::gapEvent(std::uint64_t from, std::uint64_t to) {
  return "event: gap\ndata: {\"from\":" + std::to_string(from) + ",\"to\":" + std::to_string(to) +
         "}\n\n";
}

}  // namespace bridge
