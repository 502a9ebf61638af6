// What a portable program that hosts the control (TCALL) needs of a page when it watches only a
// few events: a page that keeps the session results and takes every other event without a word,
// and a debug log view that stays hidden, as on a page that does not debug.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "control/call_host.h"
#include "control/ICALLEvents.h"

namespace testkit {

// The session results in the order they came. A test or a benchmark that watches other events
// overrides them. The results are guarded: another thread may read them while the page's thread
// takes events.
class SessionResultPage : public control::ICALLEvents {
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

  void OnActivate() override {}
  void OnAfterMonitorDpiChanged(Integer, Integer) override {}
  void OnBeforeMonitorDpiChanged(Integer, Integer) override {}
  void OnCreate() override {}
  void OnDestroy() override {}
  void OnDeactivate() override {}
  void OnPaint() override {}
#define TESTKIT_IGNORE_ITEM_EVENT(kind, event, componentDispid, pageEvent, pageDispid, ...) \
  void pageEvent(LIB_EVENT_PARAMETERS(__VA_ARGS__)) override {}
  LIB_ITEM_EVENTS(TESTKIT_IGNORE_ITEM_EVENT)
#undef TESTKIT_IGNORE_ITEM_EVENT
  void OnCallRecordFailed(Integer, Integer) override {}
  void OnBLFNotified(Str, Str, Integer) override {}
  void OnNoti(Str, Str, Str) override {}
  void OnCallStatus(Str, bool) override {}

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
