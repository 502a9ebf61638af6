// The bridge log: the one ordered list of text lines that the main window's log view shows.
//
// Writers are the request threads, the PBX event threads and the window thread. None of them
// waits for the window: after each append the listener is told, and the window repaints later
// from lines() or linesFrom().
//
// Each line is kept in the escaped form of log_escape.h, so a line of the log is always one line
// of the view and of the saved file, whatever a client or the PBX put into the values it holds.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace bridge {

inline constexpr std::string_view SEPARATOR_LINE = "=================================";

class BridgeLog {
 public:
  class Entry {
   public:
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    void write(std::initializer_list<std::string_view> lines);
    // Appends `lines` as one unit, after the separator line on the first call; each line escaped.
    bool active() const { return log_ != nullptr; }

   private:
    friend class BridgeLog;
    explicit Entry(BridgeLog* log) : log_(log) {}
    BridgeLog* log_;  // nullptr when logging was off as the entry began
    bool opened_ = false;
  };
  // One entry: the separator line and the lines that follow it. Whether anything is written is
  // decided once, when the entry begins. An entry whose lines are written in several steps (a
  // command that dials between two of its lines) may have lines of other entries between them.

  Entry begin(bool enabled) { return Entry(enabled ? this : nullptr); }
  // An entry that writes only if `enabled` (the "LOG" box at this moment).

  void setListener(std::function<void()> onAppend);
  // Called after every append, on the appending thread, with no lock held.

  std::vector<std::string> lines() const;
  std::vector<std::string> linesFrom(std::size_t first) const;  // from index first on
  std::size_t size() const;
  void clear();

 private:
  void append(std::initializer_list<std::string_view> lines, bool withSeparator);

  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::function<void()> listener_;
};

}  // namespace bridge
