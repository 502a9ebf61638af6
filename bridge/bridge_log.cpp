#include "bridge/bridge_log.h"

#include "bridge/log_escape.h"

namespace bridge {

void BridgeLog::Entry::write(std::initializer_list<std::string_view> lines) {
  if (log_ == nullptr) return;
  log_->append(lines, !opened_);
  opened_ = true;
}

void BridgeLog::setListener(std::function<void()> onAppend) {
  std::lock_guard lock(mutex_);
  listener_ = std::move(onAppend);
}

void BridgeLog::append(std::initializer_list<std::string_view> lines, bool withSeparator) {
  std::vector<std::string> escaped;  // made before the lock is taken
  escaped.reserve(lines.size());
  for (std::string_view line : lines) escaped.push_back(escapeLogText(line));
  std::function<void()> listener;
  {
    std::lock_guard lock(mutex_);
    if (withSeparator) lines_.emplace_back(SEPARATOR_LINE);
    for (std::string& line : escaped) lines_.push_back(std::move(line));
    listener = listener_;
  }
  if (listener) listener();
}

std::vector<std::string> BridgeLog::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> BridgeLog::linesFrom(std::size_t first) const {
  std::lock_guard lock(mutex_);
  if (first >= lines_.size()) return {};
  return {lines_.begin() + static_cast<std::ptrdiff_t>(first), lines_.end()};
}

std::size_t BridgeLog::size() const {
  std::lock_guard lock(mutex_);
  return lines_.size();
}

void BridgeLog::clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
}

}  // namespace bridge
