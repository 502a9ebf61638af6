// The events stream of the browser road as Ringdesk serves it: each page's session subscribes
// to TfrmMain's queued items (event_stream.h) and sends each as a Server-Sent Event
//
//   id: <its number>
//   event: item
//   data: <the item as one line of JSON>
//
// and a lost stretch as "event: gap" with data {"from":F,"to":T}. A session that a newer page
// took over ends with "event: replaced", so that its page does not reconnect and take the stream
// back. What a session was handed is delivered once the server says it was written (its next
// call); otherwise it waits in the queue again, at its place, when the page's connection is over.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/frmMainU.h"
#include "remoting/http_server.h"

namespace bridge {

inline constexpr std::string_view REPLACED_EVENT = "event: replaced\ndata: {}\n\n";

class PageStreams final : public remoting::EventStreamSource {
 public:
  // `itemJson` writes an item as one line of JSON, with the structure's field names.
  using ItemJson = std::function<std::string(const Lib::TItem&)>;
  PageStreams(TfrmMain& form, ItemJson itemJson);

  std::unique_ptr<remoting::EventStreamSession> open(std::optional<std::uint64_t> after,
                                                     bool reconnect) override;
  void beginStreams() override;
  void endStreams() override;

  // The text of one numbered item and of a gap, as the stream sends them.
  std::string itemEvent(const NumberedItem& item) const;
  static std::string gapEvent(std::uint64_t from, std::uint64_t to);

 private:
  class Session;
  TfrmMain& form_;
  ItemJson itemJson_;
};

}  // namespace bridge
