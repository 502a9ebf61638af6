// A TCP socket used with the operating system's blocking calls, each bound by a deadline, and
// interruptible from another thread. The loopback server and the client channel exchange one
// small request and one reply per connection: a blocking call that finds its data already there
// returns at once, where an event loop would first register the socket, wait and be woken (on
// Linux epoll and eventfd calls; under Wine each of them a round trip to the wineserver).
//
// Deadlines are the socket's receive and send time-outs (SO_RCVTIMEO, SO_SNDTIMEO), set to what
// is left before each call (unless what was set is within DEADLINE_SLACK of it; a send that a
// new connection's buffer takes whole needs none). interrupt()
// ends the call under way on another thread and makes every later one fail at once: on Linux by
// shutting the socket down, on Windows (where a shutdown wakes no call already waiting) by
// cancelling its pending operations as well.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace remoting {

using SocketClock = std::chrono::steady_clock;
inline constexpr std::chrono::milliseconds DEADLINE_SLACK{100};

enum class SocketTimeout { Receive, Send };  // SO_RCVTIMEO, SO_SNDTIMEO

class NativeSocket {
 public:
#ifdef _WIN32
  using Handle = std::uintptr_t;  // SOCKET
#else
  using Handle = int;
#endif
  static constexpr Handle INVALID = static_cast<Handle>(-1);

  NativeSocket() = default;
  explicit NativeSocket(Handle handle) : handle_(handle) {}
  ~NativeSocket() { close(); }
  NativeSocket(NativeSocket&& other) noexcept;
  NativeSocket& operator=(NativeSocket&& other) noexcept;
  NativeSocket(const NativeSocket&) = delete;
  NativeSocket& operator=(const NativeSocket&) = delete;

  // A socket connected to `endpoint`; an invalid one and `ec` on failure. A loopback address is
  // answered within the call itself; any other one is waited for until the deadline.
  static NativeSocket connect(const boost::asio::ip::tcp::endpoint& endpoint,
                              SocketClock::time_point deadline, boost::system::error_code& ec);

  // The next connection of a listening socket (blocking); an invalid one and `ec` on failure.
  static NativeSocket accept(Handle listener, boost::system::error_code& ec);

  bool valid() const { return handle_ != INVALID; }
  Handle handle() const { return handle_; }
  void setNoDelay();
  // Fixes the system's buffer for what is sent and not yet taken by the peer at `bytes` (the
  // system no longer grows it).
  void setSendBuffer(int bytes);

  // Some bytes, at most `size`; 0 with asio::error::eof when the peer has finished sending;
  // timed_out past the deadline; operation_aborted once interrupted.
  std::size_t receive(void* data, std::size_t size, SocketClock::time_point deadline,
                      boost::system::error_code& ec);
  // All of it, or an error as receive's.
  void sendAll(const void* data, std::size_t size, SocketClock::time_point deadline,
               boost::system::error_code& ec);
  std::size_t available();  // bytes that a receive would bring at once
  // Whether a receive would return at once, without waiting: bytes have come, the peer has
  // closed, or the connection failed. Never waits.
  bool hasInput();
  void shutdownSend();
  // From any thread, while the owner may be in a call: ends that call and fails every later one.
  // The owner keeps the socket and closes it; interrupt() must not race with that close.
  void interrupt();
  // The same for a socket this object does not own (a listener: ends the accepts under way).
  static void interruptHandle(Handle handle);
  void close();

 private:
  bool setTimeout(SocketTimeout which, SocketClock::time_point deadline, SocketClock::duration& set,
                  boost::system::error_code& ec);

  Handle handle_ = INVALID;
  std::atomic<bool> interrupted_{false};
  SocketClock::duration receiveTimeout_{};  // what SO_RCVTIMEO is set to (zero: not yet)
  SocketClock::duration sendTimeout_{};
  std::size_t sent_ = 0;  // bytes sent so far
};

// The socket as Beast's synchronous reads and writes want a stream, with one deadline for them.
class DeadlineStream {
 public:
  DeadlineStream(NativeSocket& socket, SocketClock::time_point deadline)
      : socket_(socket), deadline_(deadline) {}

  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers, boost::system::error_code& ec) {
    for (auto it = boost::asio::buffer_sequence_begin(buffers);
         it != boost::asio::buffer_sequence_end(buffers); ++it) {
      const boost::asio::mutable_buffer buffer = *it;
      if (buffer.size() != 0) return socket_.receive(buffer.data(), buffer.size(), deadline_, ec);
    }
    ec = {};
    return 0;
  }
  template <class MutableBuffers>
  std::size_t read_some(const MutableBuffers& buffers) {
    boost::system::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  NativeSocket& socket_;
  SocketClock::time_point deadline_;
};

}  // namespace remoting
