// The HTTP session on Boost.Beast. This is the server side's only Beast translation unit: Beast
// is slow to compile, so nothing else includes it.
#include "remoting/http_session.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/status.hpp>
#include <boost/beast/http/string_body.hpp>

#include "remoting/request_admission.h"

namespace remoting {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using ErrorCode = boost::system::error_code;

constexpr std::size_t LINGER_BYTES = 64 * 1024;         // drained after the reply, at most
constexpr std::chrono::milliseconds LINGER_TIME{1000};  // and for at most this long
constexpr std::size_t READ_SLACK = 64 * 1024;           // buffer room beyond header and body caps

std::string_view toStd(beast::string_view s) { return {s.data(), s.size()}; }

class HttpSession final : public PooledConnection {
 public:
  HttpSession(NativeSocket& socket, ConnectionStanding& standing, const SessionSettings& settings)
      : socket_(socket),
        settings_(settings),
        standing_(standing),
        buffer_(settings.limits.maxHeaderBytes + settings.limits.maxBodyBytes + READ_SLACK) {}

  void serve() override {
    const auto deadline = SocketClock::now() + settings_.limits.requestDeadline;
    DeadlineStream stream(socket_, deadline);
    parser_.header_limit(static_cast<std::uint32_t>(
        std::min<std::size_t>(settings_.limits.maxHeaderBytes, UINT32_MAX)));
    // The gate judges Content-Length itself, after the header. (Not boost::none: this Beast
    // compares a length against an empty limit as if the limit were below everything.)
    parser_.body_limit(std::numeric_limits<std::uint64_t>::max());
    ErrorCode ec;
    http::read_header(stream, buffer_, parser_, ec);
    if (ec) return onReadError(ec);
    if (const int refusal = admit(requestHead())) return reply(refusal, {});
    parser_.body_limit(settings_.limits.maxBodyBytes);  // also bounds a chunked body as it comes
    http::read(stream, buffer_, parser_, ec);
    if (ec) return onReadError(ec);
    perform();
  }

 private:
  RequestHead requestHead() const {
    const auto& request = parser_.get();
    RequestHead head;
    head.method = std::string(toStd(request.method_string()));
    head.target = std::string(toStd(request.target()));
    for (const auto& field : request)
      head.fields.emplace_back(std::string(toStd(field.name_string())),
                               std::string(toStd(field.value())));
    if (const auto length = parser_.content_length()) head.contentLength = *length;
    return head;
  }

  // 0 when the request goes on to the dispatcher, otherwise the status to refuse it with (204
  // for a preflight answered).
  int admit(const RequestHead& head) {
    ServedRoads roads;
    roads.dispatcherPath = settings_.dispatcherPath;
    if (const BrowserSettings* browser = settings_.browser.get()) {
      roads.allowed = &browser->allowed;
      roads.json = browser->json != nullptr;
      roads.events = browser->events != nullptr;
      roads.library = !browser->library.empty();
    }
    admission_ = admitRequest(head, roads, settings_.limits);
    return admission_.status;
  }

  void perform() {
    if (!standing_.claimForWork()) return;
    if (admission_.browserPath == BrowserPath::Events) return streamEvents();
    DispatchResult result;
    if (admission_.browserPath == BrowserPath::Library) {
      result = {200, settings_.browser->library};
      contentType_ = LIBRARY_CONTENT_TYPE;
    } else {
      HttpDispatcher& dispatcher =
          admission_.browserPath ? *settings_.browser->json : settings_.dispatcher;
      try {
        result = dispatcher.dispatch(parser_.get().body());
      } catch (...) {
        result = {500, {}};  // a dispatcher must not throw; if it does, the client still hears
      }
      if (admission_.browserPath && !result.body.empty()) contentType_ = JSON_REPLY_CONTENT_TYPE;
    }
    // A request read to its end leaves nothing unread, so closing sends a plain FIN. Bytes
    // beyond it (a pipelined request) would turn the close into a reset that can destroy our
    // reply in the client's buffers: only then is the rest drained first.
    linger_ = buffer_.size() != 0 || socket_.available() != 0;
    reply(result.status, result.body);
  }

  // A page's events stream, on this connection's own thread until it ends: each text the
  // stream hands over is written at once, a keepalive when it had nothing for a while. It is
  // bound by a deadline for each write, not by the request's: a stream lasts as long as its
  // page. A page sends nothing after its request, so input on the connection is its close
  // (or a client that is no stream's): it is looked for before every write and at every short
  // wait, so that what the stream holds goes to the next consumer instead of a dead connection.
  void streamEvents() {
    std::unique_ptr<EventStreamSession> stream =
        settings_.browser->events->open(admission_.resume, admission_.reconnect);
    socket_.setSendBuffer(EVENTS_SEND_BUFFER_BYTES);
    ErrorCode ec;
    send(composeEventStreamHead(corsHeaderLines(admission_.browser)), ec);
    auto lastWrite = SocketClock::now();
    while (!ec) {
      const std::optional<std::string> text = stream->next(EVENTS_PEER_CHECK);
      if (!text || socket_.hasInput()) break;
      if (text->empty()) {
        if (SocketClock::now() - lastWrite < EVENTS_KEEPALIVE) continue;
        send(EVENTS_KEEPALIVE_TEXT, ec);
      } else {
        send(*text, ec);
      }
      lastWrite = SocketClock::now();
    }
    stream.reset();  // a text counts as written once next() was called again
    // Nothing is left unread after a stream's request: the pool's close ends it with a FIN.
  }

  // Each write with a deadline of its own.
  void send(std::string_view text, ErrorCode& ec) {
    socket_.sendAll(text.data(), text.size(), SocketClock::now() + settings_.limits.requestDeadline,
                    ec);
  }

  void onReadError(const ErrorCode& ec) {
    if (ec == http::error::header_limit) return reply(431, {});
    if (ec == http::error::body_limit) return reply(413, {});
    // A timeout, a closed or reset connection, the pool closing it: nobody to answer.
    if (ec == http::error::end_of_stream || ec == http::error::partial_message) return;
    if (ec.category() == ErrorCode(http::error::bad_method).category()) return reply(400, {});
  }

  // The whole reply in one write.
  void reply(int status, std::string_view body) {
    if (!standing_.claimForWork()) return;
    const BrowserAdmission& browser = admission_.browser;
    if (!admission_.browserPath) {
      replyText_ = composeReply(status, body);
    } else if (status == 204 && admission_.status == 204) {
      replyText_ = composePreflightReply(browser, *admission_.browserPath);
    } else {
      replyText_ = composeBrowserReply(status, contentType_, corsHeaderLines(browser), body);
    }
    ErrorCode ec;
    send(replyText_, ec);
    if (!ec) endReply();
  }

  // After the reply's last byte: nothing more is sent, and what the client may still send is
  // drained (waiting for the client again) before the close.
  void endReply() {
    if (!linger_) return;  // nothing unread: the close sends a plain FIN
    socket_.shutdownSend();
    standing_.waitAgain();
    const auto until = SocketClock::now() + std::min<SocketClock::duration>(
                                                LINGER_TIME, settings_.limits.requestDeadline);
    std::size_t drained = 0;
    ErrorCode ec;
    while (!ec && drained < LINGER_BYTES)
      drained += socket_.receive(drainBuffer_.data(), drainBuffer_.size(), until, ec);
  }

  NativeSocket& socket_;  // the pool's: it closes it after serve()
  const SessionSettings settings_;
  ConnectionStanding& standing_;
  beast::flat_buffer buffer_;
  http::request_parser<http::string_body> parser_;
  std::string replyText_;
  std::array<char, 4096> drainBuffer_{};
  bool linger_ = true;            // refusals answer before the body is read: drain what follows
  RequestAdmission admission_;    // its road and path, and the origin a reply names
  std::string_view contentType_;  // of a browser road's reply with a body
};

}  // namespace

std::unique_ptr<PooledConnection> makeHttpSession(NativeSocket& socket,
                                                  ConnectionStanding& standing,
                                                  const SessionSettings& settings) {
  return std::make_unique<HttpSession>(socket, standing, settings);
}

}  // namespace remoting
