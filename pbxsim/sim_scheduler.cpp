#include "pbxsim/sim_scheduler.h"

#include <stdexcept>

namespace pbxsim {

using std::chrono::milliseconds;

SimScheduler::SimScheduler(Clock clock, std::chrono::system_clock::time_point wallStart)
    : clock_(clock),
      steadyStart_(std::chrono::steady_clock::now()),
      wallStart_(wallStart),
      thread_([this] { run(); }) {}

SimScheduler::~SimScheduler() { stop(); }

void SimScheduler::stop() {
  if (onSchedulerThread()) throw std::logic_error("SimScheduler::stop from its own thread");
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  tasks_.clear();
  idle_.notify_all();
}

void SimScheduler::post(milliseconds delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    tasks_.emplace(Key{nowLocked() + delay, nextSeq_++}, std::move(task));
  }
  wake_.notify_all();
}

milliseconds SimScheduler::nowLocked() const {
  if (clock_ == Clock::Manual) return manualNow_;
  return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - steadyStart_);
}

milliseconds SimScheduler::now() const {
  std::lock_guard lock(mutex_);
  return nowLocked();
}

std::chrono::system_clock::time_point SimScheduler::wallNow() const { return wallStart_ + now(); }

void SimScheduler::advance(milliseconds by) {
  if (clock_ != Clock::Manual) throw std::logic_error("SimScheduler::advance on the real clock");
  {
    std::lock_guard lock(mutex_);
    manualNow_ += by;
  }
  wake_.notify_all();
}

bool SimScheduler::idleLocked() const {
  return stopping_ || (!running_ && (tasks_.empty() || tasks_.begin()->first.first > nowLocked()));
}

void SimScheduler::waitIdle() {
  if (onSchedulerThread()) throw std::logic_error("SimScheduler::waitIdle from its own thread");
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return idleLocked(); });
}

void SimScheduler::run() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (tasks_.empty() || tasks_.begin()->first.first > nowLocked()) {
      idle_.notify_all();
      if (tasks_.empty() || clock_ == Clock::Manual) {
        wake_.wait(lock);
      } else {
        wake_.wait_until(lock, steadyStart_ + tasks_.begin()->first.first);
      }
      continue;
    }
    auto first = tasks_.begin();
    Task task = std::move(first->second);
    tasks_.erase(first);
    running_ = true;
    lock.unlock();
    try {
      task();
    } catch (...) {
      // a failing task, or a sink that raised from an event, does not stop the PBX
    }
    lock.lock();
    running_ = false;
  }
  idle_.notify_all();
}

}  // namespace pbxsim
