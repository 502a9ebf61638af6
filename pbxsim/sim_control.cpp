#include "pbxsim/sim_control.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include <charconv>
#include <cstdlib>
#include <istream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace pbxsim {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

std::vector<std::string_view> wordsOf(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A decimal number, or a hexadecimal one after "0x".
std::optional<std::int32_t> numberOf(std::string_view text) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

constexpr std::string_view DEFAULT_FAILURE_MESSAGE = "the simulated component failed the request";

std::string okWith(std::int32_t value) { return "ok " + std::to_string(value); }

}  // namespace

std::string runControlLine(PbxSimulator& sim, std::string_view line) {
  const std::vector<std::string_view> w = wordsOf(line);
  if (w.empty()) return "error empty command";
  const std::string_view command = w[0];
  const std::size_t args = w.size() - 1;
  auto text = [&](std::size_t i) { return std::string(w[i]); };

  if (command == "call-agent" && args == 1) return okWith(sim.callAgent(text(1)));
  if (command == "call-group" && args == 2) return okWith(sim.callGroup(text(1), text(2)));
  if (command == "call-extension" && args == 2) {
    return okWith(sim.callExtension(text(1), text(2)));
  }
  if ((command == "answer" || command == "hangup") && args == 1) {
    const auto idx = numberOf(w[1]);
    if (!idx) return "error not a call index: " + text(1);
    const bool done = command == "answer" ? sim.farEndAnswer(*idx) : sim.farEndHangup(*idx);
    return done ? "ok" : "error no such call: " + text(1);
  }
  if (command == "drop" && args <= 1) {
    std::int32_t result = Lib::SESSION_NETWORK_ERROR;
    if (args == 1) {
      const auto given = numberOf(w[1]);
      if (!given) return "error not a session result: " + text(1);
      result = *given;
    }
    return sim.dropSession(result) ? "ok" : "error no session";
  }
  if (command == "logged-in" && args == 0) return okWith(sim.loggedIn() ? 1 : 0);
  if (command == "fail" && args >= 1) {
    // the message is the rest of the line, blanks and all
    const std::size_t after = static_cast<std::size_t>(w[1].data() + w[1].size() - line.data());
    std::string message(trimmed(line.substr(after)));
    if (message.empty()) message = DEFAULT_FAILURE_MESSAGE;
    return sim.failNext(text(1), std::move(message)) ? "ok" : "error no such method: " + text(1);
  }
  return "error unknown command: " + std::string(line.substr(0, 64));
}

std::optional<int> controlPortFromEnvironment() {
  const char* value = std::getenv(CONTROL_PORT_ENV_VAR);
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string_view text(value);
  int port = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (error != std::errc() || end != text.data() + text.size() || port < 1 || port > 65535) {
    throw std::invalid_argument(std::string(CONTROL_PORT_ENV_VAR) +
                                " is not a port: " + std::string(text));
  }
  return port;
}

struct SimControlPort::Server {
  Server(PbxSimulator& sim, int port) : sim(sim), acceptor(io) {
    const tcp::endpoint at(asio::ip::make_address_v4("127.0.0.1"),
                           static_cast<unsigned short>(port));
    boost::system::error_code ec;
    acceptor.open(at.protocol(), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      throw std::runtime_error("the simulator's control port " + std::to_string(port) + ": " +
                               ec.message());
    }
    boundPort = acceptor.local_endpoint().port();
    accept();
    thread = std::thread([this] { io.run(); });
  }

  ~Server() {
    io.stop();
    if (thread.joinable()) thread.join();
    closing = true;  // the connections left go with io, and must not accept again
  }

  void accept();
  void finished();

  PbxSimulator& sim;
  // Before io: its destruction ends the connections still open, which look at these.
  bool closing = false;
  std::size_t open = 0;    // connections being served; io thread only
  bool accepting = false;  // an accept is pending
  int boundPort = 0;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::thread thread;  // last: runs once everything above exists
};

namespace {

// One control connection: reads lines, answers each, ends on error, overlong line or idleness.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, PbxSimulator& sim, std::function<void()> onEnd)
      : socket_(std::move(socket)),
        timer_(socket_.get_executor()),
        sim_(sim),
        buffer_(MAX_LINE_BYTES + 2),
        onEnd_(std::move(onEnd)) {}
  ~Connection() { onEnd_(); }

  void start() { readLine(); }

 private:
  void readLine() {
    timer_.expires_after(CONNECTION_IDLE_LIMIT);
    timer_.async_wait([self = shared_from_this()](boost::system::error_code ec) {
      if (!ec) self->socket_.close();
    });
    asio::async_read_until(socket_, buffer_, '\n',
                           [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                             self->timer_.cancel();
                             self->lineRead(ec);
                           });
  }

  void lineRead(boost::system::error_code ec) {
    if (ec == asio::error::not_found) {  // no line break within the limit
      reply("error line too long", false);
      return;
    }
    if (ec) return;
    std::istream in(&buffer_);
    std::string line;
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string answer;
    try {
      answer = runControlLine(sim_, line);
    } catch (const std::exception& e) {
      answer = std::string("error ") + e.what();
    }
    reply(answer, true);
  }

  void reply(const std::string& text, bool goOn) {
    auto out = std::make_shared<std::string>(text + "\n");
    asio::async_write(
        socket_, asio::buffer(*out),
        [self = shared_from_this(), out, goOn](boost::system::error_code ec, std::size_t) {
          if (!ec && goOn) self->readLine();
        });
  }

  tcp::socket socket_;
  asio::steady_timer timer_;
  PbxSimulator& sim_;
  asio::streambuf buffer_;
  std::function<void()> onEnd_;
};

}  // namespace

void SimControlPort::Server::accept() {
  accepting = true;
  acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
    accepting = false;
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (!ec) {
      ++open;
      std::make_shared<Connection>(std::move(socket), sim, [this] { finished(); })->start();
    }
    if (open < MAX_CONTROL_CONNECTIONS) accept();
  });
}

void SimControlPort::Server::finished() {
  --open;
  if (!closing && !accepting && acceptor.is_open()) accept();
}

SimControlPort::SimControlPort(PbxSimulator& sim, int port)
    : server_(std::make_unique<Server>(sim, port)) {}

SimControlPort::~SimControlPort() = default;

int SimControlPort::port() const { return server_->boundPort; }

}  // namespace pbxsim
