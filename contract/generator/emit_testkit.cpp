// The recording IPBX double that the tests, the benchmarks, the demo and the fuzz targets share:
// every operation records its call with its arguments as text, then answers what the test set
// for it, or the empty value of its result type.
#include "contract/generator/emit.h"

namespace generator {

namespace {

std::string recordingPbx(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the OPERATION rows")
    << R"(// A PBX service object for tests: every operation of IPBX records its call, then answers.
//
//   testkit::RecordingPbx pbx;
//   pbx.answers.GetStatus = [] { return std::string("REST"); };
//   ... pbx.Dial("1001") ...
//   EXPECT_EQ(pbx.calls(), (std::vector<testkit::PbxCall>{{"Dial", {"1001"}}}));
//
// An operation's answer is the function set in `answers` under its name (it may raise, to make
// the operation fail), or else the empty value of its result: 0, false, "", an empty list. Calls
// may come from several threads; each is recorded whole, in the order they arrive.
//
// A server makes a new service object for each call and drops it after: give the doubles a
// factory makes one log, and read the calls there.
//
//   auto log = std::make_shared<testkit::PbxCallLog>();
//   registerLibServer(registry, [log] { return std::make_unique<testkit::RecordingPbx>(log); });
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "contract/Lib_Intf.h"

namespace testkit {

struct PbxCall {
  std::string operation;
  std::vector<std::string> arguments;  // as pbxArgumentText writes them
  bool operator==(const PbxCall&) const = default;
};

// An argument as a call records it: integers in decimal, Booleans "true" or "false", texts as
// they are, a DateTime as its OLE date with every digit.
inline std::string pbxArgumentText(Lib::Integer value) { return std::to_string(value); }
inline std::string pbxArgumentText(Lib::Boolean value) { return value ? "true" : "false"; }
inline std::string pbxArgumentText(const Lib::AnsiString& value) { return value; }
inline std::string pbxArgumentText(Lib::DateTime value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// The calls of one or more doubles, oldest first; it outlives them.
class PbxCallLog {
 public:
  std::vector<PbxCall> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // The operations' names alone.
  std::vector<std::string> operations() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& call : calls_) names.push_back(call.operation);
    return names;
  }
  void add(PbxCall call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  void clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // The calls so far, which the log then forgets: what a test looks at once.
  std::vector<PbxCall> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(calls_, {});
  }

 private:
  mutable std::mutex mutex_;
  std::vector<PbxCall> calls_;
};

class RecordingPbx : public Lib::IPBX {
 public:
  RecordingPbx() : log_(std::make_shared<PbxCallLog>()) {}
  explicit RecordingPbx(std::shared_ptr<PbxCallLog> log) : log_(std::move(log)) {}

  struct Answers {
)";
  for (const auto& op : c.operations) {
    std::string types;
    for (const auto& p : op.parameters)
      types += (types.empty() ? "" : ", ") + inType(p.type, "Lib::");
    o << "    std::function<" << outType(op.result, "Lib::") << "(" << types << ")> " << op.name
      << ";\n";
  }
  o << "  };\n  Answers answers;\n\n";
  for (const auto& op : c.operations) {
    o << "  " << outType(op.result, "Lib::") << " " << op.name << "("
      << parameterList(op.parameters, "Lib::")
      << ") override {\n    if (recording_.load(std::memory_order_relaxed)) record({\"" << op.name
      << "\", {";
    for (std::size_t i = 0; i < op.parameters.size(); ++i) {
      o << (i ? ", " : "") << "pbxArgumentText(" << op.parameters[i].name << ")";
    }
    o << "}});\n    if (answers." << op.name << ") return answers." << op.name << "("
      << argumentList(op.parameters) << ");\n";
    if (op.result == "TItems" || op.result == "TUsers") {
      o << "    return std::make_unique<Lib::" << op.result << ">();\n";
    } else if (op.result != "void") {
      o << "    return {};\n";
    }
    o << "  }\n";
  }
  o << R"(
  // The calls so far in this double's log, oldest first.
  std::vector<PbxCall> calls() const { return log_->calls(); }
  // The operations' names alone, oldest first.
  std::vector<std::string> operations() const { return log_->operations(); }
  void clearCalls() { log_->clear(); }
  const std::shared_ptr<PbxCallLog>& log() const { return log_; }
  // Off, calls are answered and neither recorded nor shown to record(), and an answer costs no
  // more than its own function (a fuzz target's or a benchmark's long run).
  void setRecording(bool on) { recording_.store(on, std::memory_order_relaxed); }

 protected:
  // Called first by every operation while recording is on; a double made for one test may look
  // at each call here.
  virtual void record(PbxCall call) { log_->add(std::move(call)); }

 private:
  std::shared_ptr<PbxCallLog> log_;
  std::atomic<bool> recording_{true};
};

}  // namespace testkit
)";
  return o.str();
}

}  // namespace

std::string nullEvn(const Contract& c) {
  std::ostringstream o;
  o << madeFrom("the EVENT rows")
    << R"(// An Evn sink that takes every event and does nothing: what the invoker of Evn events is
// driven with where only the reading of the message is under test.
#pragma once

#include "contract/Lib_Intf.h"

namespace testkit {

class NullEvn : public Lib::IEvn {
 public:
)";
  for (const auto& e : c.events) {
    std::string list;
    for (const auto& f : e.fields) list += (list.empty() ? "" : ", ") + inType(f.type, "Lib::");
    o << "  void " << e.name << "(" << list << ") override {}\n";
  }
  o << "};\n\n}  // namespace testkit\n";
  return o.str();
}

void writeTestkit(const Contract& c, Outputs& out) {
  out.push_back({"testkit/null_evn.h", nullEvn(c)});
  out.push_back({"testkit/recording_pbx.h", recordingPbx(c)});
}

}  // namespace generator
