// Large items through a running Ringdesk's events stream, for measuring what Ringdesk's memory
// does once such a stream ends (bench/ringdesk-stream-memory runs it against ringdesk.exe under
// Wine with the simulated PBX). A page's stream is opened, the agent logs on with a JSON call,
// and then the agent dials numbers of `--number-kib` KiB: the simulator takes a number that is
// not all digits as one it cannot dial, and reports the call at once in two items, its dialing
// and its end, each carrying the number twice (the callee and its channel). The stream is read
// until `--megabytes` MB have come through it, then closed.
//
//   large_items --port PORT --server ADDRESS --user ID --password TEXT
//               [--megabytes N] [--number-kib N]
//
// Prints what came through and one RESULT line; the exit code is 0 when every call's items came.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "bench/result_line.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr std::size_t MAX_JSON_BODY = 1024 * 1024;    // the server's cap on a request body
constexpr auto ITEM_WAIT = std::chrono::seconds(30);  // for a call's items, or the login

struct Options {
  int port = 8043;
  std::string server;
  std::string user;
  std::string password;
  long megabytes = 64;
  long numberKib = 256;
};

// What the stream brought so far.
struct StreamState {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t bytes = 0;  // of the stream's body
  long items = 0;
  long callItems = 0;  // items of the calls dialled (the number in their callee)
  bool loggedOn = false;
  bool ended = false;
};

void readStream(tcp::socket& socket, StreamState& state, const std::string& marker) {
  std::string pending;
  std::vector<char> buffer(256 * 1024);
  boost::system::error_code ec;
  bool inBody = false;
  for (;;) {
    const std::size_t n = socket.read_some(asio::buffer(buffer), ec);
    if (ec) break;
    pending.append(buffer.data(), n);
    std::lock_guard lock(state.mutex);
    if (!inBody) {
      const std::size_t head = pending.find("\r\n\r\n");
      if (head == std::string::npos) continue;
      pending.erase(0, head + 4);
      inBody = true;
    }
    for (std::size_t end; (end = pending.find("\n\n")) != std::string::npos;) {
      state.bytes += end + 2;
      if (pending.compare(0, 4, "id: ") == 0) {
        ++state.items;
        const std::string_view event(pending.data(), end);
        if (event.find("\"ID\":8,") != std::string_view::npos &&
            event.find("\"value\":12292") != std::string_view::npos) {
          state.loggedOn = true;
        }
        if (event.find(marker) != std::string_view::npos) ++state.callItems;
      }
      pending.erase(0, end + 2);
    }
    state.changed.notify_all();
  }
  std::lock_guard lock(state.mutex);
  state.ended = true;
  state.changed.notify_all();
}

// One JSON call as a local program makes it; its reply is read and dropped (what it does comes
// as items).
bool postJson(asio::io_context& io, int port, const std::string& body) {
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)),
                 ec);
  if (ec) return false;
  const std::string head =
      "POST /json HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Ringdesk-Client: local\r\n"
      "Content-Type: application/json\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n";
  asio::write(socket, asio::buffer(head), ec);
  if (!ec) asio::write(socket, asio::buffer(body), ec);
  std::string reply;
  char buffer[4096];
  while (!ec) reply.append(buffer, socket.read_some(asio::buffer(buffer), ec));
  return reply.rfind("HTTP/1.1 200", 0) == 0 || reply.rfind("HTTP/1.1 204", 0) == 0;
}

std::string jsonString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const char* value = argv[i + 1];
    if (flag == "--port") {
      options.port = std::atoi(value);
    } else if (flag == "--server") {
      options.server = value;
    } else if (flag == "--user") {
      options.user = value;
    } else if (flag == "--password") {
      options.password = value;
    } else if (flag == "--megabytes") {
      options.megabytes = std::atol(value);
    } else if (flag == "--number-kib") {
      options.numberKib = std::atol(value);
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && options.port > 0 && !options.user.empty() && options.megabytes >= 0 &&
         options.numberKib > 0 && options.numberKib * 1024 + 200 < static_cast<long>(MAX_JSON_BODY);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: large_items --port PORT --server ADDRESS --user ID --password TEXT "
                 "[--megabytes N] [--number-kib N] (a number under the 1 MiB body cap)\n");
    return 2;
  }
  asio::io_context io;
  tcp::socket stream(io);
  boost::system::error_code ec;
  stream.connect(
      tcp::endpoint(asio::ip::address_v4::loopback(), static_cast<unsigned short>(options.port)),
      ec);
  if (ec) {
    std::fprintf(stderr, "large_items: no Ringdesk on port %d: %s\n", options.port,
                 ec.message().c_str());
    return 1;
  }
  asio::write(stream,
              asio::buffer(std::string("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                       "Accept: text/event-stream\r\n"
                                       "X-Ringdesk-Client: local\r\n\r\n")),
              ec);
  // A number no call was dialled to before: all zeros, and a letter so that the simulator ends
  // the call at once.
  const std::string number =
      std::string(static_cast<std::size_t>(options.numberKib) * 1024 - 1, '0') + "x";
  StreamState state;
  std::thread reader([&] { readStream(stream, state, "\"callee\":\"" + number.substr(0, 64)); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // subscribed before the login

  int status = 0;
  const auto began = Clock::now();
  long calls = 0;
  if (!postJson(io, options.port,
                R"({"jsonrpc":"2.0","id":1,"method":"Login","params":{"server_addr":)" +
                    jsonString(options.server) + R"(,"username":)" + jsonString(options.user) +
                    R"(,"passwd":)" + jsonString(options.password) + "}}")) {
    std::fprintf(stderr, "large_items: the Login call failed\n");
    status = 1;
  } else {
    std::unique_lock lock(state.mutex);
    if (!state.changed.wait_for(lock, ITEM_WAIT, [&] { return state.loggedOn || state.ended; }) ||
        !state.loggedOn) {
      std::fprintf(stderr, "large_items: the agent did not log on\n");
      status = 1;
    }
  }
  const std::uint64_t target = static_cast<std::uint64_t>(options.megabytes) * 1000 * 1000;
  const std::string dial =
      R"({"jsonrpc":"2.0","id":2,"method":"Dial","params":{"Value":")" + number + "\"}}";
  while (status == 0) {
    {
      std::lock_guard lock(state.mutex);
      if (state.bytes >= target) break;
    }
    // One call at a time: its two items come before the next is dialled.
    if (!postJson(io, options.port, dial)) {
      std::fprintf(stderr, "large_items: Dial call %ld failed\n", calls + 1);
      status = 1;
      break;
    }
    ++calls;
    std::unique_lock lock(state.mutex);
    if (!state.changed.wait_for(lock, ITEM_WAIT,
                                [&] { return state.callItems >= 2 * calls || state.ended; }) ||
        state.callItems < 2 * calls) {
      std::fprintf(stderr, "large_items: call %ld's items did not come (%ld of %ld)\n", calls,
                   state.callItems, 2 * calls);
      status = 1;
    }
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  stream.shutdown(tcp::socket::shutdown_both, ec);
  stream.close(ec);
  reader.join();
  std::printf(
      "large_items: %ld calls with numbers of %ld KiB, %ld items (%ld of the calls), "
      "%.1f MB through the stream in %.1f s\n",
      calls, options.numberKib, state.items, state.callItems,
      static_cast<double>(state.bytes) / 1e6, seconds);
  bench::printResult("Ringdesk's memory after a stream of large items", "through the stream",
                     bench::figure(static_cast<double>(state.bytes) / 1e6, "MB") + " in " +
                         std::to_string(state.callItems) + " items",
                     "≥ " + std::to_string(options.megabytes) + " MB");
  return status;
}
