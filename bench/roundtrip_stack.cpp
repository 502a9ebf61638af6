#include "bench/roundtrip_stack.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "remoting/http_client.h"
#include "remoting/http_server.h"
#include "remoting/message_dispatcher.h"
#include "testkit/recording_pbx.h"

namespace bench {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Lib::Integer;

// The service object of a call: only Sum is called, answered by the wrapping sum alone (nothing
// recorded, no text made of its arguments).
std::unique_ptr<Lib::IPBX> sumPbx(const std::shared_ptr<testkit::PbxCallLog>& log) {
  auto pbx = std::make_unique<testkit::RecordingPbx>(log);
  pbx->setRecording(false);
  pbx->answers.Sum = [](Integer A, Integer B) {
    return static_cast<Integer>(static_cast<std::uint32_t>(A) + static_cast<std::uint32_t>(B));
  };
  return pbx;
}

tcp::endpoint loopback(int port) {
  return {asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)};
}

}  // namespace

struct SumStack::Parts {
  remoting::Registry registry;
  remoting::MessageDispatcher dispatcher{registry};
  remoting::HttpServer server{std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher};
  remoting::HttpClientChannel channel;
  remoting::BinMessage message;
  Lib::TPBX_Proxy proxy{message, channel};
};

SumStack::SumStack() : parts_(std::make_unique<Parts>()) {
  // One log for all the calls' service objects, made once: it stays empty.
  Lib::registerLibServer(parts_->registry,
                         [log = std::make_shared<testkit::PbxCallLog>()] { return sumPbx(log); });
  parts_->server.start();
  parts_->channel.setTargetUrl("http://127.0.0.1:" + std::to_string(parts_->server.boundPort()) +
                               "/bin");
}

SumStack::~SumStack() = default;

std::int32_t SumStack::sum(std::int32_t a, std::int32_t b) { return parts_->proxy.Sum(a, b); }

std::size_t SumStack::requestSize() const {
  auto request = parts_->message.startRequest("PBX", "Sum");
  request.writeInteger("A", 2);
  request.writeInteger("B", 3);
  const std::string head =
      "POST /bin HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(parts_->server.boundPort()) +
      "\r\nUser-Agent: Remoting SDK\r\nContent-Type: "
      "application/octet-stream\r\nContent-Length: " +
      std::to_string(request.bytes().size()) + "\r\nConnection: close\r\n\r\n";
  return head.size() + request.bytes().size();
}

std::size_t SumStack::replySize() const {
  auto reply = remoting::MessageWriter::call(parts_->message.clientId(), "PBX", "SumResponse");
  reply.writeInteger("Result", 5);
  const std::string head =
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
      std::to_string(reply.bytes().size()) + "\r\nConnection: close\r\n\r\n";
  return head.size() + reply.bytes().size();
}

struct RawServer::Impl {
  Impl(std::size_t requestSize, std::size_t replySize)
      : request(requestSize, '\0'), reply(replySize, 'r'), acceptor(io, loopback(0)) {
    port = acceptor.local_endpoint().port();
    thread = std::thread([this] { serve(); });
  }

  void serve() {
    while (!stopping) {
      tcp::socket socket(io);
      boost::system::error_code ec;
      acceptor.accept(socket, ec);
      if (ec || stopping) continue;
      socket.set_option(tcp::no_delay(true), ec);
      asio::read(socket, asio::buffer(request), ec);
      if (!ec) asio::write(socket, asio::buffer(reply), ec);
    }
  }

  std::string request;
  std::string reply;
  asio::io_context io;
  tcp::acceptor acceptor;
  int port = 0;
  std::atomic<bool> stopping{false};
  std::thread thread;
};

RawServer::RawServer(std::size_t requestSize, std::size_t replySize)
    : impl_(std::make_unique<Impl>(requestSize, replySize)) {}

RawServer::~RawServer() {
  impl_->stopping = true;
  {
    // Unblocks the accept.
    asio::io_context io;
    tcp::socket wake(io);
    boost::system::error_code ignored;
    wake.connect(loopback(impl_->port), ignored);
  }
  impl_->thread.join();
}

int RawServer::port() const { return impl_->port; }

struct RawClient::Impl {
  asio::io_context io;
  int port = 0;
  std::string request;
  std::string reply;
};

RawClient::RawClient(int port, std::size_t requestSize) : impl_(std::make_unique<Impl>()) {
  impl_->port = port;
  impl_->request.assign(requestSize, 'q');
}

RawClient::~RawClient() = default;

std::size_t RawClient::roundTrip() {
  tcp::socket socket(impl_->io);
  socket.connect(loopback(impl_->port));
  socket.set_option(tcp::no_delay(true));
  asio::write(socket, asio::buffer(impl_->request));
  impl_->reply.clear();
  boost::system::error_code ec;
  asio::read(socket, asio::dynamic_buffer(impl_->reply), ec);  // until end of stream
  return impl_->reply.size();
}

Percentiles percentiles(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  const auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<std::size_t>(q * samples.size()))];
  };
  return {at(0.5), at(0.99)};
}

}  // namespace bench
