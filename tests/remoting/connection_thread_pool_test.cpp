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

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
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
  WORK_UNTIL_RELEASED,      // claimed for work, held in a handler, then writes WORK_DONE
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
  void noteDropped(int index) {
    std::lock_guard lock(mutex_);
    dropped_[index] = true;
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

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Plan> plans_;  // then CLOSE_AT_ONCE
  std::vector<int> servedBefore_;  // by each connection's thread; -1 until it has started
  std::vector<bool> dropped_;
  bool released_ = false;
};

class FakeConnection : public PooledConnection {
 public:
  FakeConnection(tcp::socket socket, ConnectionStanding& standing, Probe& probe, Plan plan,
                 int index)
      : socket_(std::move(socket)), standing_(standing), probe_(probe), plan_(plan),
        index_(index) {}

  void start() override {
    if (plan_.deadline) standing_.setDeadline(*plan_.deadline);
    if (plan_.act == Act::WORK_UNTIL_RELEASED || plan_.act == Act::WORK_ON_A_SILENT_CLIENT)
      standing_.claimForWork();
    probe_.noteStarted(index_);
    switch (plan_.act) {
      case Act::CLOSE_AT_ONCE:
        return close();
      case Act::WAIT_FOR_CLIENT:
      case Act::WORK_ON_A_SILENT_CLIENT:
        return read();
      case Act::WORK_UNTIL_RELEASED:
        asio::post(socket_.get_executor(), [this] {
          probe_.waitForRelease();
          asio::async_write(socket_, asio::buffer(WORK_DONE),
                            [this](const ErrorCode&, std::size_t) { close(); });
        });
        return;
    }
  }

  void drop() override {
    probe_.noteDropped(index_);
    close();
  }

 private:
  void read() {
    socket_.async_read_some(asio::buffer(buffer_), [this](const ErrorCode& ec, std::size_t) {
      if (!ec) read();
    });
  }
  void close() {
    ErrorCode ignored;
    socket_.cancel(ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  ConnectionStanding& standing_;
  Probe& probe_;
  const Plan plan_;
  const int index_;
  std::array<char, 256> buffer_{};
};

ConnectionFactory Probe::factory() {
  return [this](tcp::socket socket, ConnectionStanding& standing) {
    std::lock_guard lock(mutex_);
    Plan plan;
    if (!plans_.empty()) {
      plan = plans_.front();
      plans_.pop_front();
    }
    const int index = static_cast<int>(servedBefore_.size());
    servedBefore_.push_back(-1);
    dropped_.push_back(false);
    return std::make_unique<FakeConnection>(std::move(socket), standing, *this, plan, index);
  };
}

// One connection after the other, each closed at once: the thread that served one rests, is
// woken to lead, and serves a later one; with no room to rest, each has a thread of its own.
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

TEST(ConnectionThreadPool, TheWatchdogDropsAConnectionOnceItsDeadlineHasPassedAndNoOther) {
  Probe probe;
  probe.plan({Act::WAIT_FOR_CLIENT, 30ms});
  probe.plan({Act::WAIT_FOR_CLIENT, 1min});
  ConnectionPoolLimits limits;
  limits.watchInterval = 5ms;
  ConnectionThreadPool pool(ANY_LOOPBACK_PORT, probe.factory(), limits);
  RawConnection late(pool.port());
  probe.waitUntilStarted(1);
  RawConnection patient(pool.port());
  probe.waitUntilStarted(2);

  EXPECT_TRUE(late.readUntilClosed().closed);
  EXPECT_TRUE(probe.dropped(0));
  EXPECT_FALSE(probe.dropped(1)) << "dropped before its deadline";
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
