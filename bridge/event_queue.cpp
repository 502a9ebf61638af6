#include "bridge/event_queue.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "remoting/ansi.h"
#include "remoting/message_codec.h"

namespace bridge {

namespace {

// The item's texts, which a cut may shorten.
struct TextField {
  const Lib::AnsiString& (Lib::TItem::*get)() const;
  void (Lib::TItem::*set)(Lib::AnsiString);
};
constexpr TextField TEXT_FIELDS[] = {
    {&Lib::TItem::caller_session_id, &Lib::TItem::set_caller_session_id},
    {&Lib::TItem::callee_session_id, &Lib::TItem::set_callee_session_id},
    {&Lib::TItem::caller, &Lib::TItem::set_caller},
    {&Lib::TItem::callee, &Lib::TItem::set_callee},
    {&Lib::TItem::caller_channel, &Lib::TItem::set_caller_channel},
    {&Lib::TItem::callee_channel, &Lib::TItem::set_callee_channel},
    {&Lib::TItem::answer_time, &Lib::TItem::set_answer_time},
    {&Lib::TItem::start_time, &Lib::TItem::set_start_time},
    {&Lib::TItem::end_time, &Lib::TItem::set_end_time},
    {&Lib::TItem::file_path, &Lib::TItem::set_file_path},
    {&Lib::TItem::service, &Lib::TItem::set_service},
    {&Lib::TItem::method, &Lib::TItem::set_method},
    {&Lib::TItem::param, &Lib::TItem::set_param},
};

std::size_t ansiBytes(std::string_view utf8) { return remoting::utf8ToAnsi(utf8).size(); }

// The longest prefix of at most `bytes` bytes that does not end inside a UTF-8 sequence.
std::string_view prefixAtBoundary(std::string_view text, std::size_t bytes) {
  if (bytes >= text.size()) return text;
  while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
  return text.substr(0, bytes);
}

// A prefix of `text` that takes at most `limit` bytes in the ANSI code page, where the whole
// text takes `ansiSize`. The first try assumes the text's bytes per character are even, which
// is near enough for the texts of one event; each further try is shorter by the excess.
std::string cutToAnsiBytes(std::string_view text, std::size_t ansiSize, std::size_t limit) {
  const double utf8PerAnsi = ansiSize > 0 ? static_cast<double>(text.size()) / ansiSize : 1.0;
  std::string_view kept = prefixAtBoundary(text, static_cast<std::size_t>(limit * utf8PerAnsi));
  for (;;) {
    const std::size_t bytes = ansiBytes(kept);
    if (bytes <= limit || kept.empty()) return std::string(kept);
    const std::size_t excess = std::max<std::size_t>(bytes - limit, 1);
    kept = prefixAtBoundary(kept, kept.size() > excess ? kept.size() - excess : 0);
  }
}

// The greatest length L such that the texts, each cut to at most L, take at most `room` bytes.
std::size_t commonLength(std::vector<std::size_t> lengths, std::size_t room) {
  std::sort(lengths.begin(), lengths.end());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const std::size_t left = lengths.size() - i;  // texts not yet given their length
    if (lengths[i] > room / left) return room / left;
    room -= lengths[i];  // this text stays whole
  }
  return lengths.empty() ? 0 : lengths.back();
}

}  // namespace

std::size_t encodedItemBytes(const Lib::TItem& item) {
  remoting::MessageWriter writer(remoting::MessageKind::Message, remoting::ClientId{});
  writer.writeStructBegin(Lib::TItem::TYPE_NAME, Lib::TItem::TYPE_NAME);
  item.WriteComplex(writer);
  return writer.bytes().size() - remoting::HEADER_SIZE;
}

ItemCut fitItem(Lib::TItem& item, std::size_t limit) {
  ItemCut cut;
  cut.encodedBefore = encodedItemBytes(item);
  cut.encodedAfter = cut.encodedBefore;
  if (cut.encodedBefore <= limit) return cut;

  std::vector<std::size_t> lengths;
  std::size_t texts = 0;
  for (const TextField& field : TEXT_FIELDS) {
    lengths.push_back(ansiBytes((item.*field.get)()));
    texts += lengths.back();
  }
  const std::size_t fixed = cut.encodedBefore - texts;  // the structure without its texts
  const std::size_t room = limit > fixed ? limit - fixed : 0;
  const std::size_t longest = commonLength(lengths, room);
  for (std::size_t i = 0; i < std::size(TEXT_FIELDS); ++i) {
    if (lengths[i] <= longest) continue;
    const TextField& field = TEXT_FIELDS[i];
    (item.*field.set)(cutToAnsiBytes((item.*field.get)(), lengths[i], longest));
  }
  cut.encodedAfter = encodedItemBytes(item);
  return cut;
}

}  // namespace bridge
