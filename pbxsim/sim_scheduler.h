// The simulated PBX's own thread: it runs tasks at their time, one at a time, in the order of
// their time and, for the same time, in the order they were posted.
//
// Time is counted from the scheduler's start. With the real clock it passes by itself; with the
// manual clock it stands still until advance() moves it, so a test decides exactly when the far
// end rings or answers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace pbxsim {

class SimScheduler {
 public:
  enum class Clock { Real, Manual };
  using Task = std::function<void()>;

  explicit SimScheduler(Clock clock, std::chrono::system_clock::time_point wallStart =
                                         std::chrono::system_clock::now());
  ~SimScheduler();  // stop()
  SimScheduler(const SimScheduler&) = delete;
  SimScheduler& operator=(const SimScheduler&) = delete;

  void post(std::chrono::milliseconds delay, Task task);
  // Runs `task` on the scheduler's thread once `delay` has passed. A task that throws is
  // dropped and the next one runs.

  std::chrono::milliseconds now() const;                  // time since the start
  std::chrono::system_clock::time_point wallNow() const;  // the start's wall time + now()

  void advance(std::chrono::milliseconds by);
  // Manual clock only: moves the time on; the tasks that fall due run on the scheduler's thread.

  void waitIdle();
  // Waits until no task is due and none is running. Not from the scheduler's own thread.

  void stop();
  // Ends the thread; tasks still waiting are dropped. Not from the scheduler's own thread.

  bool onSchedulerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  using Key = std::pair<std::chrono::milliseconds, std::uint64_t>;  // (due, post order)

  void run();
  std::chrono::milliseconds nowLocked() const;
  bool idleLocked() const;

  const Clock clock_;
  const std::chrono::steady_clock::time_point steadyStart_;
  const std::chrono::system_clock::time_point wallStart_;

  mutable std::mutex mutex_;  // guards the fields below
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::map<Key, Task> tasks_;
  std::uint64_t nextSeq_ = 0;
  std::chrono::milliseconds manualNow_{0};
  bool running_ = false;
  bool stopping_ = false;

  std::thread thread_;  // last: starts once everything above exists
};

}  // namespace pbxsim
