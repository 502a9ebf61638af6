// What a portable program that hosts the control (TCALL) needs of a page when it watches only a
// few events: a page that keeps the session results and takes every other event without a word,
// and a debug log view that stays hidden, as on a page that does not debug.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/call_host.h"
#include "testkit/null_page_events.h"  // made from contract/lib.def

namespace testkit {

// The session results in the order they came. A test or a benchmark that watches other events
// overrides them. The results are guarded: another thread may read them while the page's thread
// takes events.
class SessionResultPage : public NullPageEvents {
 public:
  std::vector<Integer> sessionResults() const {
    std::lock_guard lock(mutex_);
    return results_;
  }
  std::optional<Integer> lastSessionResult() const {
    std::lock_guard lock(mutex_);
    if (results_.empty()) return std::nullopt;
    return results_.back();
  }

  void OnSessionResult(Integer result, Str) override {
    std::lock_guard lock(mutex_);
    results_.push_back(result);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Integer> results_;
};

// The control's debug log view, never shown.
class HiddenMemo : public control::HostMemo {
 public:
  bool visible() const override { return false; }
  void show() override {}
  void hide() override {}
  void clear() override {}
  void append(const std::string&) override {}
};

}  // namespace testkit
