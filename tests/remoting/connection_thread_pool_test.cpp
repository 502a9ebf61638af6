// The server's threads on their own, with fake connections instead of HTTP sessions: each does
// what its test plans (close at once, wait for its client, work until released...) and notes
// what the pool did to it.
#include "remoting/connection_thread_pool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/error.hpp>
#include <boost/asio/ip/address_v4.hpp>
#include <gtest/gtest.h>

#include "raw_client.h"

namespace {

using namespace remoting;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;
using rdtest::RawConnection;

const tcp::endpoint ANY_LOOPBACK_PORT(asio::ip::address_v4::loopback(), 0);

enum class Act {
  CLOSE_AT_ONCE,
  WAIT_FOR_CLIENT,          // reads, and the client sends nothing
  WORK_UNTIL_RELEASED,      // claimed for work, held until released, then writes WORK_DONE
  WORK_ON_A_SILENT_CLIENT,  // claimed for work, then reads, and the client sends nothing
};

struct Plan {
  Act act = Act::CLOSE_AT_ONCE;
  std::optional<std::chrono::milliseconds> deadline;  // none: the connection sets none
};

// In HTTP's form only so that the raw client reads it as a status and a body.
const std::string WORK_DONE = "HTTP/1.1 200 OK\r\n\r\ndone";

thread_local int servedOnThisThread = 0;

// The connections' plans, in the order they are accepted, and what became of them.
class Probe {
 public:
  void plan(Plan plan) {
    std::lock_guard lock(mutex_);
    plans_.push_back(plan);
  }
  ConnectionFactory factory();

  void noteStarted(int index) {
    std::lock_guard lock(mutex_);
    servedBefore_[index] = servedOnThisThread++;
    changed_.notify_all();
  }
  void noteDropped(int index) {  // the pool interrupted it
    std::lock_guard lock(mutex_);
    dropped_[index] = true;
  }
  void noteTimedOut(int index) {  // its own deadline ended it
    std::lock_guard lock(mutex_);
    timedOut_[index] = true;
  }
  void noteEnded(int index) {
    std::lock_guard lock(mutex_);
    ended_[index] = true;
    changed_.notify_all();
  }
  // The client may see its connection closed before the connection's thread has noted why.
  void waitUntilEnded(int index) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, rdtest::GUARD,
                      [&] { return index < static_cast<int>(ended_.size()) && ended_[index]; });
  }
  void waitUntilStarted(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, rdtest::GUARD, [&] {
      return std::count_if(servedBefore_.begin(), servedBefore_.end(),
                           [](int n) { return n >= 0; }) >= count;
    });
  }
  void waitForRelease() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return released_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  // Whether a connection was served by a thread that had served one before.
  bool anyOnAThreadServedBefore() const {
    std::lock_guard lock(mutex_);
    return std::any_of(servedBefore_.begin(), servedBefore_.end(), [](int n) { return n > 0; });
  }
  bool dropped(int index) const {
    std::lock_guard lock(mutex_);
    return index < static_cast<int>(dropped_.size()) && dropped_[index];
  }
  bool timedOut(int index) const {
    std::lock_guard lock(mutex_);
    return index < static_cast<int>(timedOut_.size()) && timedOut_[index];
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Plan> plans_;         // then CLOSE_AT_ONCE
  std::vector<int> servedBefore_;  // by each connection's thread; -1 until it has started
  std::vector<bool> dropped_;
  std::vector<bool> timedOut_;
  std::vector<bool> ended_;
  bool released_ = false;
};

class FakeConnection : public PooledConnection {
 public:
  FakeConnection(NativeSocket& socket, ConnectionStanding& standing, Probe& probe, Plan plan,
                 int index)
      : socket_(socket), standing_(standing), probe_(probe), plan_(plan), index_(index) {}

  void serve() override {
    if (plan_.act == Act::WORK_UNTIL_RELEASED || plan_.act == Act::WORK_ON_A_SILENT_CLIENT)
      standing_.claimForWork();
    probe_.noteStarted(index_);
    const auto deadline = SocketClock::now() + plan_.deadline.value_or(std::chrono::hours(1));
    ErrorCode ec;
    switch (plan_.act) {
      case Act::CLOSE_AT_ONCE: return;
      case Act::WAIT_FOR_CLIENT:
      case Act::WORK_ON_A_SILENT_CLIENT:
        while (!ec) socket_.receive(buffer_.data(), buffer_.size(), deadline, ec);
        break;
      case Act::WORK_UNTIL_RELEASED:
        probe_.waitForRelease();
        socket_.sendAll(WORK_DONE.data(), WORK_DONE.size(), deadline, ec);
        break;
    }
    if (ec == asio::error::operation_aborted) probe_.noteDropped(index_);
    if (ec == asio::error::timed_out) probe_.noteTimedOut(index_);
    probe_.noteEnded(index_);
  }

 private:
  NativeSocket& socket_;
  ConnectionStanding& standing_;
  Probe& probe_;
  const Plan plan_;
  const int index_;
  std::array<char, 256> buffer_{};
};

ConnectionFactory Probe::factory() {
  return [this](NativeSocket& socket, ConnectionStanding& standing) {
    std::lock_guard lock(mutex_);
    Plan plan;
    if (!plans_.empty()) {
      plan = plans_.front();
      plans_.pop_front();
    }
    const int index = static_cast<int>(servedBefore_.size());
    servedBefore_.push_back(-1);
    dropped_.push_back(false);
    timedOut_.push_back(false);
    ended_.push_back(false);
    return std::make_unique<FakeConnection>(socket, standing, *this, plan, index);
  };
}

// One connection after the other, each closed at once: the thread that served one waits in
// accept again and serves a later one; with no room to rest, each has a thread of its own.
TEST(ConnectionThreadPool, AThreadRestsForALaterConnectionWithinTheRestingBound) {
  const struct {
    const char* shows;
    std::size_t maxRestingThreads;
    bool reused;
  } cases[] = {
      {"threads rest and serve later connections", MAX_RESTING_THREADS, true},
      {"no thread rests when none may", 0, false},
  };
  for (const auto& c : cases) {
    Probe probe;
    ConnectionPoolLimits limits;
    limits.maxRestingThreads = c.maxRestingThreads;
    ConnectionThreadPool pool(ANY_LOOPBACK_PORT, probe.factory(), limits);
    // A client that reconnects at once may come before the last thread has gone to rest.
    for (int i = 0; i < 30 && !probe.anyOnAThreadServedBefore(); ++i) {
      RawConnection client(pool.port());
      EXPECT_TRUE(client.readUntilClosed().closed) << c.shows;
    }
    EXPECT_EQ(probe.anyOnAThreadServedBefore(), c.reused) << c.shows;
  }
}

TEST(ConnectionThreadPool, ADeadlineEndsItsOwnConnectionAndNoOther) {
  Probe probe;
  probe.plan({Act::WAIT_FOR_CLIENT, 30ms});
  probe.plan({Act::WAIT_FOR_CLIENT, 1min});
  ConnectionThreadPool pool(ANY_LOOPBACK_PORT, probe.factory());
  RawConnection late(pool.port());
  probe.waitUntilStarted(1);
  RawConnection patient(pool.port());
  probe.waitUntilStarted(2);

  EXPECT_TRUE(late.readUntilClosed().closed);
  probe.waitUntilEnded(0);
  EXPECT_TRUE(probe.timedOut(0));
  EXPECT_FALSE(probe.timedOut(1) || probe.dropped(1)) << "ended before its deadline";
}

// At the bound a new connection takes the place of the one that has waited longest for its
// client; a connection at work is never closed for it.
TEST(ConnectionThreadPool, AtTheBoundTheLongestWaitingConnectionMakesRoom) {
  Probe probe;
  probe.plan({Act::WORK_UNTIL_RELEASED, {}});
  probe.plan({Act::WAIT_FOR_CLIENT, {}});
  probe.plan({Act::WAIT_FOR_CLIENT, {}});
  probe.plan({Act::CLOSE_AT_ONCE, {}});
  ConnectionPoolLimits limits;
  limits.maxConnections = 3;
  ConnectionThreadPool pool(ANY_LOOPBACK_PORT, probe.factory(), limits);
  RawConnection working(pool.port());
  probe.waitUntilStarted(1);
  RawConnection older(pool.port());
  probe.waitUntilStarted(2);
  RawConnection newer(pool.port());
  probe.waitUntilStarted(3);
  RawConnection fourth(pool.port());

  EXPECT_TRUE(fourth.readUntilClosed().closed) << "the fourth connection was never served";
  EXPECT_TRUE(older.readUntilClosed().closed);
  probe.waitUntilEnded(1);
  EXPECT_TRUE(probe.dropped(1));
  EXPECT_FALSE(probe.dropped(2)) << "room was made twice";
  EXPECT_FALSE(probe.dropped(0)) << "a connection at work was closed for room";
  probe.release();
  EXPECT_EQ(working.readUntilClosed().body, "done");
}

TEST(ConnectionThreadPool, StopClosesWaitingConnectionsAtOnceAndLetsWorkUnderWayFinish) {
  Probe probe;
  probe.plan({Act::WAIT_FOR_CLIENT, {}});
  probe.plan({Act::WORK_UNTIL_RELEASED, {}});
  ConnectionPoolLimits limits;
  limits.stopGrace = 2 * rdtest::GUARD;  // longer than the client waits for the close
  ConnectionThreadPool pool(ANY_LOOPBACK_PORT, probe.factory(), limits);
  RawConnection waiting(pool.port());
  probe.waitUntilStarted(1);
  RawConnection working(pool.port());
  probe.waitUntilStarted(2);

  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    pool.stop();
    stopped = true;
  });
  EXPECT_TRUE(waiting.readUntilClosed().closed);
  EXPECT_FALSE(stopped) << "the stop did not wait for the work under way";
  probe.release();
  const auto reply = working.readUntilClosed();
  stopper.join();
  EXPECT_EQ(reply.body, "done") << "the work under way was cut off";
  EXPECT_FALSE(probe.dropped(1));
}

TEST(ConnectionThreadPool, StopDropsWorkStillUnderWayOnceTheGraceIsOver) {
  Probe probe;
  probe.plan({Act::WORK_ON_A_SILENT_CLIENT, {}});
  ConnectionPoolLimits limits;
  limits.stopGrace = 50ms;
  ConnectionThreadPool pool(ANY_LOOPBACK_PORT, probe.factory(), limits);
  RawConnection silent(pool.port());
  probe.waitUntilStarted(1);

  pool.stop();
  EXPECT_TRUE(probe.dropped(0));
  EXPECT_TRUE(silent.readUntilClosed().closed);
  pool.stop();  // a second stop does nothing
}

}  // namespace
