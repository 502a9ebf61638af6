// The stream soak: event producers queue items at a rate while one poller takes them on the
// control's road (Events over loopback HTTP on the 300 ms beat) and several stream clients read
// the browser road's events stream and do to it, at random, what pages and their connections do:
// cut the connection (with bytes unread) and resume with Last-Event-ID, stop reading for longer
// than the server's write deadline and then read on, or open a fresh stream that takes over from
// the one reading. All in the whole server stack of one Ringdesk, in process: the HTTP server
// with the binary road and the events stream over the main window's log, through PageStreams.
//
// A client resumes as EventSource does: with the id of the last whole event it read, after a cut
// or after the server gave its stream up. Only a client that read up to "event: replaced" goes
// fresh, later, as the browser library does; and a client cuts only once it has read a whole
// event of its stream, since without an id EventSource would come back fresh, and what was
// written to it unread would be nobody's. One change of the stream's subscriber at a time (a
// cut and its resume, a stall and what follows, a take-over until the old stream read its end):
// when two overlap, a resume replays items that another page already read, which the events
// stream does by design and which would not tell a duplicate from a replay.
//
// It runs in rounds: the producers queue a fixed number of items each, then the clients keep
// still until every item has reached a consumer, and resident memory is sampled. At the end it
// checks that every item was delivered exactly once by number and by content, each consumer saw
// rising numbers, nothing was malformed, and resident memory after the last drain is not above
// that after the warm-up (the first quarter of the rounds) by more than the larger of 2 MiB and
// 10 % (shown, not judged, under ThreadSanitizer and in runs under Wine shorter than a minute;
// with glibc's allocator set as main() says). Exit code 0 only when all hold; the last line says
// "stream soak: passed" or "stream soak: FAILED".
//
//   stream_soak [--seconds N] [--producers N] [--rate N] [--produce-ms N] [--clients N]
//               [--deadline-ms N] [--interval-ms N] [--seed N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <boost/asio/ip/address_v4.hpp>

#include "bridge/PBX_Impl.h"
#include "bridge/frmMainU.h"
#include "bridge/page_streams.h"
#include "contract/Lib_Intf.h"
#include "contract/Lib_Invk.h"
#include "contract/lib_json.h"
#include "event_stream_reader.h"
#include "remoting/http_client.h"
#include "remoting/http_server.h"
#include "remoting/json.h"
#include "remoting/message_dispatcher.h"
#include "remoting/native_socket.h"
#include "resident_memory.h"
#include "soak_items.h"
#include "soak_run.h"
#include "stream_ledger.h"

namespace {

using remoting::NativeSocket;
using soak::Clock;
using soak::format;
using soak::mib;
using std::chrono::milliseconds;

constexpr const char* NAME = "stream soak";        // its RESULT lines' section and its verdict's
constexpr milliseconds POLL_TIMEOUT{10000};        // one Events call, connect to reply
constexpr milliseconds TAKE_OVER_DEADLINE{10000};  // for the old stream to read its end
constexpr milliseconds HEAD_DEADLINE{5000};        // connect, request, the reply's head
// The clients' receive buffer, fixed: a buffer the system grows while the client reads fast
// would take seconds of a stall to fill.
constexpr int CLIENT_RECEIVE_BUFFER = 16 * 1024;
constexpr std::size_t WARM_UP_SHARE = 4;  // the first quarter of the rounds warms up

// Under Wine the working set climbs for about a minute before it levels, whatever the load: a
// shorter run there shows its memory but cannot judge it (bench/stream-soak runs long enough).
constexpr int WINE_MEMORY_SECONDS = 60;
const char* memoryNotJudged(int seconds) {
#ifdef _WIN32
  if (seconds < WINE_MEMORY_SECONDS) return "in a run under Wine shorter than 60 s";
#endif
  (void)seconds;
  return nullptr;
}
// One item in LARGE_EVERY is large (8 to 40 KiB), so that a stream that is not read fills its
// connection's buffers within a stall; the unread bytes of a cut stay well within what the log
// keeps while no page streams.
constexpr int LARGE_EVERY = 8;
constexpr std::size_t LARGE_PADDING = 8 * 1024;  // bytes added to each of the item's texts

std::size_t paddingOf(int seq) { return seq % LARGE_EVERY == LARGE_EVERY - 1 ? LARGE_PADDING : 0; }

struct Options {
  int seconds = 120;
  int producers = 4;
  int rate = 250;        // items per second per producer while producing
  int produceMs = 2000;  // how long the producers produce in a round
  int clients = 4;       // stream clients
  int deadlineMs = 500;  // the server's write deadline
  int intervalMs = 300;  // the poller's beat
  int seed = 1;
};

bool parseOptions(int argc, char** argv, Options& options) {
  return soak::parseIntFlags(
             argc, argv,
             {
                 {"--seconds", &options.seconds, 1, 24 * 3600},
                 {"--producers", &options.producers, 1, 64},
                 {"--rate", &options.rate, 1, 100000},
                 {"--produce-ms", &options.produceMs, 1, 600000},
                 {"--clients", &options.clients, 1, soak::StreamLedger::MAX_CLIENTS},
                 {"--deadline-ms", &options.deadlineMs, 100, 60000},
                 {"--interval-ms", &options.intervalMs, 1, 60000},
                 {"--seed", &options.seed, 0, 1 << 30},
             }) &&
         soak::roundFits(options.rate, options.produceMs);
}

// What the server wrote on each connection, as its sessions say: a text counts as written once
// the session is asked for the next one (the server's own rule). A resumed client learns from it
// which of the items it reads are the replay of what its cut connection had been written.
class WitnessedStreams final : public remoting::EventStreamSource {
 public:
  struct Record {
    std::atomic<std::uint64_t> writtenThrough{0};  // the highest number written
    std::atomic<bool> ended{false};                // the session is over
  };

  explicit WitnessedStreams(remoting::EventStreamSource& inner) : inner_(inner) {}

  // The next stream opened is `client`'s; it picks the record up once its head has come.
  void expect(int client) {
    std::lock_guard lock(mutex_);
    expected_ = client;
    opened_.reset();
  }
  std::shared_ptr<Record> takeOpened() {
    std::lock_guard lock(mutex_);
    expected_ = 0;
    return std::move(opened_);
  }

  std::unique_ptr<remoting::EventStreamSession> open(std::optional<std::uint64_t> after,
                                                     bool reconnect) override {
    auto record = std::make_shared<Record>();
    {
      std::lock_guard lock(mutex_);
      if (expected_ != 0) opened_ = record;
    }
    return std::make_unique<Session>(inner_.open(after, reconnect), std::move(record));
  }
  void beginStreams() override { inner_.beginStreams(); }
  void endStreams() override { inner_.endStreams(); }

 private:
  class Session final : public remoting::EventStreamSession {
   public:
    Session(std::unique_ptr<remoting::EventStreamSession> inner, std::shared_ptr<Record> record)
        : inner_(std::move(inner)), record_(std::move(record)) {}
    ~Session() override {
      inner_.reset();
      record_->ended.store(true);
    }
    std::optional<std::string> next(std::chrono::milliseconds wait) override {
      if (pending_ != 0) record_->writtenThrough.store(pending_);  // before the log hears it
      pending_ = 0;
      std::optional<std::string> text = inner_->next(wait);
      if (text && text->rfind("id: ", 0) == 0)
        pending_ = std::strtoull(text->c_str() + 4, nullptr, 10);
      return text;
    }

   private:
    std::unique_ptr<remoting::EventStreamSession> inner_;
    std::shared_ptr<Record> record_;
    std::uint64_t pending_ = 0;  // the number of the text last returned
  };

  remoting::EventStreamSource& inner_;
  std::mutex mutex_;  // guards the two below
  int expected_ = 0;
  std::shared_ptr<Record> opened_;
};

struct ActionCounts {
  std::atomic<std::int64_t> cuts{0};
  std::atomic<std::int64_t> stalls{0};
  std::atomic<std::int64_t> givenUp{0};  // stalls that the server gave the stream up in
  std::atomic<std::int64_t> takeOvers{0};
  std::atomic<std::int64_t> resumes{0};  // streams opened with Last-Event-ID
  std::atomic<std::int64_t> fresh{0};    // streams opened without
  std::atomic<std::int64_t> gaps{0};
  std::atomic<std::int64_t> unasked{0};  // streams that ended while their client read them
  std::atomic<std::int64_t> failedOpens{0};
};

class StreamSoak;

// One page's stream, as EventSource and the browser library read it.
class StreamClient {
 public:
  StreamClient(StreamSoak& soak, int index) : soak_(soak), index_(index), random_(seedOf(index)) {}
  void run();
  bool over() const { return over_.load(); }  // no connection: cut, or read up to its end

 private:
  enum class End { Open, Replaced, Closed };
  unsigned seedOf(int index) const;
  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  bool sleepFor(milliseconds time);  // false when the soak stops meanwhile
  bool open(std::optional<std::uint64_t> after);
  void resume();
  void closeConnection();
  End readFor(milliseconds time);
  void handle(const soak::StreamEvent& event);
  void takeOver();
  void cut();
  void stall();

  StreamSoak& soak_;
  const int index_;
  std::mt19937 random_;
  soak::ItemChecker checker_;
  NativeSocket socket_;
  soak::EventStreamReader reader_;
  std::optional<std::uint64_t> lastId_;  // the last whole event's id, on this EventSource
  std::shared_ptr<WitnessedStreams::Record> current_;
  std::shared_ptr<WitnessedStreams::Record> previous_;  // of the connection a resume follows
  bool replaced_ = false;
  std::atomic<bool> over_{true};
  std::vector<char> buffer_ = std::vector<char>(64 * 1024);
};

class StreamSoak {
 public:
  explicit StreamSoak(const Options& options)
      : options_(options),
        frm_(api_),
        dispatcher_(registry_),
        streams_(frm_,
                 [](const Lib::TItem& item) { return remoting::writeJson(Lib::itemToJson(item)); }),
        witness_(streams_),
        server_(std::string(remoting::MESSAGE_DISPATCHER_PATH), dispatcher_, limits(options)),
        ledger_(options.producers, options.clients) {
    Lib::registerLibServer(registry_, [this] { return std::make_unique<bridge::TPBX>(frm_); });
    server_.setPort(0);
    server_.setBrowserRoad({nullptr, &witness_, std::string(), [] { return std::string(); }});
  }

  int run();

 private:
  friend class StreamClient;

  static remoting::HttpServerLimits limits(const Options& options) {
    remoting::HttpServerLimits limits;
    limits.requestDeadline =
        milliseconds(options.deadlineMs);  // a stream not read is given up sooner
    return limits;
  }
  void poll();
  void produce(int producer, int firstSeq, int count);
  bool drain(double& drainMs);
  std::int64_t sinceStart() const {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start_).count();
  }

  const Options options_;
  soak::NullPbxApi api_;
  bridge::TfrmMain frm_;
  remoting::Registry registry_;
  remoting::MessageDispatcher dispatcher_;
  bridge::PageStreams streams_;
  WitnessedStreams witness_;
  remoting::HttpServer server_;
  soak::StreamLedger ledger_;
  ActionCounts actions_;
  std::vector<std::unique_ptr<StreamClient>> clients_;  // clients_[i] is client i + 1
  std::mutex turn_;                // one change of the stream's subscriber at a time
  std::atomic<int> owner_{0};      // the client whose stream is the latest, 0 for none
  std::atomic<bool> calm_{false};  // a round drains: no new cuts, stalls or take-overs
  std::atomic<bool> stopping_{false};
  std::atomic<std::int64_t> lastPollBegan_{-1};  // of the last poll that completed
  std::int64_t polls_ = 0;
  std::int64_t failedPolls_ = 0;
  std::string firstFailure_;
  Clock::time_point start_ = Clock::now();
};

unsigned StreamClient::seedOf(int index) const {
  return static_cast<unsigned>(soak_.options_.seed) * 7919u + static_cast<unsigned>(index);
}

bool StreamClient::sleepFor(milliseconds time) {
  const auto until = Clock::now() + time;
  while (Clock::now() < until) {
    if (soak_.stopping_.load()) return false;
    std::this_thread::sleep_for(std::min<Clock::duration>(milliseconds(10), until - Clock::now()));
  }
  return !soak_.stopping_.load();
}

// Opens a stream, Last-Event-ID `after` if given, and reads its reply's head.
bool StreamClient::open(std::optional<std::uint64_t> after) {
  closeConnection();
  const auto deadline = Clock::now() + HEAD_DEADLINE;
  boost::system::error_code ec;
  const boost::asio::ip::tcp::endpoint endpoint(
      boost::asio::ip::address_v4::loopback(),
      static_cast<unsigned short>(soak_.server_.boundPort()));
  soak_.witness_.expect(index_);
  NativeSocket socket = NativeSocket::connect(endpoint, deadline, ec);
  std::string request =
      "GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n"
      "X-Ringdesk-Client: local\r\n";
  if (after) request += "Last-Event-ID: " + std::to_string(*after) + "\r\n";
  request += "\r\n";
  if (!ec) {
    const int size = CLIENT_RECEIVE_BUFFER;
    setsockopt(socket.handle(), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&size),
               sizeof size);
    socket.sendAll(request.data(), request.size(), deadline, ec);
  }
  std::string head;
  while (!ec && head.find("\r\n\r\n") == std::string::npos) {
    char c = 0;
    if (socket.receive(&c, 1, deadline, ec) == 1) head += c;
  }
  current_ = soak_.witness_.takeOpened();
  if (ec || head.rfind("HTTP/1.1 200", 0) != 0 || !current_) {
    ++soak_.actions_.failedOpens;
    soak_.ledger_.malformed("client " + std::to_string(index_) + " could not open its stream: " +
                            (ec ? ec.message() : head.substr(0, head.find('\r'))));
    current_.reset();
    return false;
  }
  ++(after ? soak_.actions_.resumes : soak_.actions_.fresh);
  soak_.owner_.store(index_);
  socket_ = std::move(socket);
  reader_ = soak::EventStreamReader();
  replaced_ = false;
  over_.store(false);
  return true;
}

// After a cut, or a stream the server gave up: from the last whole event read, as EventSource.
void StreamClient::resume() {
  std::shared_ptr<WitnessedStreams::Record> before = current_;
  if (open(lastId_)) previous_ = std::move(before);
}

void StreamClient::closeConnection() {
  socket_.close();
  over_.store(true);
}

StreamClient::End StreamClient::readFor(milliseconds time) {
  const auto until = Clock::now() + time;
  while (socket_.valid() && Clock::now() < until && !soak_.stopping_.load()) {
    if (!socket_.hasInput()) {
      std::this_thread::sleep_for(milliseconds(1));
      continue;
    }
    boost::system::error_code ec;
    const std::size_t n =
        socket_.receive(buffer_.data(), buffer_.size(), Clock::now() + HEAD_DEADLINE, ec);
    if (ec) {
      // The end: whatever is left unfinished in the reader is no event.
      closeConnection();
      return replaced_ ? End::Replaced : End::Closed;
    }
    for (const soak::StreamEvent& event : reader_.feed(std::string_view(buffer_.data(), n))) {
      handle(event);
    }
    if (replaced_) {
      closeConnection();  // the library closes its EventSource: it must not come back
      return End::Replaced;
    }
  }
  return End::Open;
}

void StreamClient::handle(const soak::StreamEvent& event) {
  const std::string at = ", at client " + std::to_string(index_);
  if (replaced_) {
    soak_.ledger_.malformed("an event after \"replaced\"" + at);
    return;
  }
  if (event.type == "replaced") {
    replaced_ = true;
    return;
  }
  if (event.type == "message" && event.data.empty() && event.id && event.unknown.empty()) {
    // A fresh stream's first event: no data, so EventSource fires nothing, but keeps its id to
    // resume from.
    lastId_ = *event.id;
    return;
  }
  if (event.type == "gap") {
    // The log no longer kept what this client resumed after: what it had not read is lost.
    ++soak_.actions_.gaps;
    std::printf("  gap %s at client %d, resuming after %s\n", event.data.c_str(), index_,
                lastId_ ? std::to_string(*lastId_).c_str() : "nothing");
    return;
  }
  if (event.type != "item" || !event.id || event.badId || !event.unknown.empty()) {
    soak_.ledger_.malformed("an event of type \"" + event.type + "\"" +
                            (event.id ? "" : " without a number") + at);
    return;
  }
  const std::uint64_t number = *event.id;
  lastId_ = number;
  std::optional<soak::ItemId> id;
  std::string expected;
  try {
    const remoting::JsonValue json = remoting::parseJson(event.data);
    const auto text = [&json](const char* name) {
      const remoting::JsonValue* value = json.find(name);
      return value && value->kind() == remoting::JsonValue::Kind::String ? value->text() : "";
    };
    const auto integer = [&json](const char* name) {
      const remoting::JsonValue* value = json.find(name);
      return value ? value->int32().value_or(-1) : -1;
    };
    Lib::TItem named;
    named.set_ID(integer("ID"));
    named.set_method(text("method"));
    named.set_value(integer("value"));
    named.set_caller(text("caller"));
    named.set_call_idx(integer("call_idx"));
    id = soak::identify(named);
    if (id) {
      const auto want = checker_.expected(*id, paddingOf(id->seq));
      if (want) expected = remoting::writeJson(Lib::itemToJson(*want));
    }
  } catch (const std::exception& e) {
    soak_.ledger_.malformed("item " + std::to_string(number) + " is not JSON (" + e.what() + ")" +
                            at);
    return;
  }
  if (!id) {
    soak_.ledger_.malformed("item " + std::to_string(number) + " names no producer" + at);
    return;
  }
  if (event.data != expected) {
    soak_.ledger_.malformed("item " + std::to_string(number) +
                            " differs from what its handler queued" + at);
  }
  const bool replay = previous_ && number <= previous_->writtenThrough.load();
  soak_.ledger_.recordStream(index_, number, *id, replay);
}

// A fresh stream, which takes over from the one being read; the old client reads up to its end.
void StreamClient::takeOver() {
  lastId_.reset();  // a new EventSource
  previous_.reset();
  const int old = soak_.owner_.load();
  if (!open(std::nullopt)) return;
  if (old == 0 || old == index_) return;
  ++soak_.actions_.takeOvers;
  const StreamClient& before = *soak_.clients_[static_cast<std::size_t>(old - 1)];
  const auto until = Clock::now() + TAKE_OVER_DEADLINE;
  while (!before.over() && Clock::now() < until && !soak_.stopping_.load()) {
    if (readFor(milliseconds(5)) != End::Open) break;
  }
  if (!before.over() && !soak_.stopping_.load()) {
    soak_.ledger_.malformed("client " + std::to_string(old) +
                            " did not read the end of its stream");
  }
}

// Closes the connection with what came since the last read still unread, and resumes.
void StreamClient::cut() {
  if (!lastId_) return;
  ++soak_.actions_.cuts;
  if (!sleepFor(milliseconds(between(0, 10)))) return;
  closeConnection();
  if (!sleepFor(milliseconds(between(0, 300)))) return;
  resume();
}

// Reads nothing for longer than the write deadline, then reads on: what the server could write
// is in the connection's buffers, and when its write ran past the deadline, the stream ends after
// it and the client resumes.
void StreamClient::stall() {
  ++soak_.actions_.stalls;
  const int deadline = soak_.options_.deadlineMs;
  if (!sleepFor(milliseconds(between(3 * deadline, 6 * deadline)))) return;
  const auto until = Clock::now() + milliseconds(2 * deadline);
  while (Clock::now() < until) {
    const End end = readFor(milliseconds(20));
    if (end == End::Closed) {
      ++soak_.actions_.givenUp;
      resume();
      return;
    }
    if (end == End::Replaced || soak_.stopping_.load()) return;
  }
}

void StreamClient::run() {
  bool first = true;  // the first client streams from the start
  while (!soak_.stopping_.load()) {
    if (!socket_.valid() && first && index_ == 1) {
      std::lock_guard turn(soak_.turn_);
      takeOver();
    }
    first = false;
    if (!socket_.valid()) {
      // Replaced (or never opened): later, a fresh stream, as the browser library's next page.
      if (!sleepFor(milliseconds(between(1000, 8000))) || soak_.calm_.load()) continue;
      std::lock_guard turn(soak_.turn_);
      if (!soak_.calm_.load() && !soak_.stopping_.load()) takeOver();
      continue;
    }
    const End end = readFor(milliseconds(between(100, 800)));
    if (end == End::Replaced || soak_.stopping_.load()) continue;
    if (end == End::Closed) {
      // The server ended a stream that was being read: EventSource comes back.
      ++soak_.actions_.unasked;
      std::lock_guard turn(soak_.turn_);
      if (!soak_.stopping_.load()) resume();
      continue;
    }
    if (soak_.calm_.load()) continue;
    std::unique_lock turn(soak_.turn_, std::try_to_lock);
    if (!turn.owns_lock()) continue;  // a take-over is under way: read up to its end
    const int action = between(0, 9);
    if (action < 4) {
      cut();
    } else if (action < 7) {
      stall();
    }
  }
  closeConnection();
}

void StreamSoak::poll() {
  const std::string url = "http://127.0.0.1:" + std::to_string(server_.boundPort()) + "/bin";
  remoting::HttpClientChannel channel(url);
  channel.setTimeout(POLL_TIMEOUT);
  remoting::BinMessage message;
  Lib::TPBX_Proxy proxy(message, channel);
  soak::ItemChecker checker;
  const milliseconds interval(options_.intervalMs);
  auto next = Clock::now();
  while (!stopping_.load()) {
    std::this_thread::sleep_until(next);
    const std::int64_t began = sinceStart();
    std::unique_ptr<Lib::TItems> items;
    try {
      items = proxy.Events();
      if (!items) throw std::runtime_error("Events answered nil");
    } catch (const std::exception& e) {
      if (failedPolls_++ == 0) firstFailure_ = e.what();
    }
    ++polls_;
    if (items) {
      for (const auto& item : *items) {
        const auto id = item ? soak::identify(*item) : std::nullopt;
        if (!id) {
          ledger_.malformed("a polled item naming no producer");
          continue;
        }
        if (std::string fault = checker.check(*item, *id, paddingOf(id->seq)); !fault.empty()) {
          ledger_.malformed(std::move(fault));
        }
        ledger_.recordPoll(*id);
      }
    }
    lastPollBegan_.store(began);
    next = std::max(next + interval, Clock::now());
  }
}

void StreamSoak::produce(int producer, int firstSeq, int count) {
  const auto began = Clock::now();
  const milliseconds period(options_.produceMs);
  for (int i = 0; i < count; ++i) {
    std::this_thread::sleep_until(began + period * i / count);
    const int seq = firstSeq + i;
    soak::produceItem(frm_, producer, seq, paddingOf(seq));
  }
}

// Waits until every item of the round has reached a consumer, and the poll has completed one
// call that began after that.
bool StreamSoak::drain(double& drainMs) {
  const auto began = Clock::now();
  const auto deadline = began + soak::DRAIN_DEADLINE;
  const std::int64_t expected = static_cast<std::int64_t>(options_.producers) *
                                soak::itemsPerRound(options_.rate, options_.produceMs);
  if (!soak::waitUntil(deadline, [&] { return ledger_.deliveredSoFar() >= expected; })) {
    return false;
  }
  const std::int64_t doneAt = sinceStart();
  if (!soak::waitUntil(deadline, [&] { return lastPollBegan_.load() >= doneAt; })) return false;
  drainMs = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
  return true;
}

void result(const char* measure, const std::string& value, const std::string& goal) {
  soak::result(NAME, measure, value, goal);
}

int StreamSoak::run() {
  server_.start();
  const int perRound = soak::itemsPerRound(options_.rate, options_.produceMs);
  std::printf(
      "stream soak: %d stream clients and a poller every %d ms on port %d (write deadline "
      "%d ms); %d producers, %d items each per round of %d ms; for %d s\n",
      options_.clients, options_.intervalMs, server_.boundPort(), options_.deadlineMs,
      options_.producers, perRound, options_.produceMs, options_.seconds);
  std::fflush(stdout);

  for (int c = 1; c <= options_.clients; ++c)
    clients_.push_back(std::make_unique<StreamClient>(*this, c));
  std::vector<std::thread> threads;
  threads.emplace_back([this] { poll(); });
  for (auto& client : clients_) threads.emplace_back([&client] { client->run(); });

  const soak::RoundBounds bounds(start_, options_.seconds, options_.produceMs, perRound);
  std::vector<soak::Round> rounds;
  rounds.reserve(bounds.expected());
  bool drained = true;
  std::uint64_t firstNumber = 1;
  for (int firstSeq = 0; bounds.another(rounds.size(), firstSeq); firstSeq += perRound) {
    ledger_.beginRound(firstSeq, perRound, firstNumber);
    firstNumber += static_cast<std::uint64_t>(options_.producers) * perRound;
    calm_.store(false);
    std::vector<std::thread> producers;
    for (int p = 0; p < options_.producers; ++p) {
      producers.emplace_back([this, p, firstSeq, perRound] { produce(p, firstSeq, perRound); });
    }
    for (auto& t : producers) t.join();
    calm_.store(true);
    soak::Round round;
    drained = drain(round.drainMs);
    const soak::StreamCounts counts = ledger_.endRound();
    round.clean = counts.clean();
    round.resident = soak::residentBytes();
    round.heap = soak::heapInUseBytes();
    rounds.push_back(round);
    std::printf("round %zu: %lld items, %lld by poll, %lld by stream (%lld replayed), ",
                rounds.size(), static_cast<long long>(counts.expected),
                static_cast<long long>(counts.byPoll), static_cast<long long>(counts.byStream),
                static_cast<long long>(counts.replayed));
    if (!drained) {
      soak::printNotDrained();
      break;
    }
    if (round.clean) {
      std::printf("each delivered once");
    } else {
      std::printf("%lld lost, %lld twice, %lld stray, %lld out of order, %lld malformed",
                  static_cast<long long>(counts.lost), static_cast<long long>(counts.duplicates),
                  static_cast<long long>(counts.strays), static_cast<long long>(counts.outOfOrder),
                  static_cast<long long>(counts.malformed));
    }
    soak::printRoundEnd(round);
  }

  stopping_.store(true);
  for (auto& t : threads) t.join();
  server_.stop();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  const soak::StreamCounts totals = ledger_.totals();

  // The memory is judged from the end of the warm-up, when every kind of hand-over has happened
  // a few times (the log kept its most, polls carried what stalls left), to the last drain.
  const std::size_t warmUp = std::max<std::size_t>(1, rounds.size() / WARM_UP_SHARE);
  const soak::Round& first = rounds[warmUp - 1];
  const soak::MemoryGrowth memory =
      soak::judgeGrowth(first.resident, rounds.back().resident, memoryNotJudged(options_.seconds));
  const auto count = [](const std::atomic<std::int64_t>& value) {
    return static_cast<long long>(value.load());
  };

  std::printf("\nstream soak summary: %.1f s, rounds: %zu\n", elapsed, rounds.size());
  std::printf(
      "  items: %lld produced, %lld delivered by poll, %lld by stream (%lld of them "
      "replayed), %lld duplicates, %lld lost, %lld stray, %lld out of order, %lld "
      "malformed\n",
      static_cast<long long>(totals.expected), static_cast<long long>(totals.byPoll),
      static_cast<long long>(totals.byStream), static_cast<long long>(totals.replayed),
      static_cast<long long>(totals.duplicates), static_cast<long long>(totals.lost),
      static_cast<long long>(totals.strays), static_cast<long long>(totals.outOfOrder),
      static_cast<long long>(totals.malformed));
  std::printf(
      "  streams: %lld cuts, %lld stalls (%lld given up by the server), %lld take-overs, "
      "%lld resumes, %lld fresh, %lld gaps, %lld ended unasked, %lld failed to open\n",
      count(actions_.cuts), count(actions_.stalls), count(actions_.givenUp),
      count(actions_.takeOvers), count(actions_.resumes), count(actions_.fresh),
      count(actions_.gaps), count(actions_.unasked), count(actions_.failedOpens));
  std::printf("  polls: %lld, %lld failed\n", static_cast<long long>(polls_),
              static_cast<long long>(failedPolls_));
  if (!firstFailure_.empty()) std::printf("  first failed poll: %s\n", firstFailure_.c_str());
  soak::printResidentSeries(rounds);
  std::printf(
      "  resident memory: %.1f MiB after the warm-up (%zu rounds), %.1f MiB after the "
      "last drain (%+.1f MiB; allowed +%.1f MiB%s)\n",
      mib(memory.first), warmUp, mib(memory.last), memory.growthMib, mib(memory.margin),
      memory.judgedNote().c_str());
  if (first.heap > 0 && rounds.back().heap > 0) {
    std::printf("  heap in use: %.2f MiB after the warm-up, %.2f MiB after the last drain\n",
                mib(first.heap), mib(rounds.back().heap));
  }
  for (const std::string& note : ledger_.notes()) std::printf("  fault: %s\n", note.c_str());

  const auto slash = [](std::initializer_list<long long> values) {
    std::string text;
    for (long long value : values) text += (text.empty() ? "" : " / ") + std::to_string(value);
    return text;
  };
  result("items: produced / by poll / by stream / of them replayed",
         slash({totals.expected, totals.byPoll, totals.byStream, totals.replayed}), "");
  result(
      "duplicates / lost / out of order / malformed",
      slash({totals.duplicates + totals.strays, totals.lost, totals.outOfOrder, totals.malformed}),
      "0 / 0 / 0 / 0");
  result("cuts / stalls / take-overs / resumes / gaps",
         slash({count(actions_.cuts), count(actions_.stalls), count(actions_.takeOvers),
                count(actions_.resumes), count(actions_.gaps)}),
         "");
  result("RSS warm-up → last drain",
         format("%.1f", mib(memory.first)) + " → " + format("%.1f MiB", mib(memory.last)),
         memory.goal());

  std::vector<std::string> reasons;
  if (!drained) reasons.push_back("a round was not drained");
  if (!totals.clean()) reasons.push_back("items not delivered exactly once and in order");
  if (failedPolls_ > 0) reasons.push_back("failed polls");
  if (actions_.failedOpens.load() > 0) reasons.push_back("streams that could not be opened");
  if (memory.grew()) reasons.push_back("resident memory grew");
  return soak::verdict(NAME, reasons);
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  // glibc keeps what each thread's arena once held, and after a large block is freed it raises
  // the size from which it maps blocks of their own: with items of tens of KiB on dozens of
  // connection threads the resident set would follow its high-water mark, not what the process
  // holds. One arena, and blocks of 64 KiB and more mapped and given back on their own.
  mallopt(M_ARENA_MAX, 1);
  mallopt(M_MMAP_THRESHOLD, 64 * 1024);
#endif
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: stream_soak [--seconds N] [--producers N] [--rate N] [--produce-ms N] "
                 "[--clients N] [--deadline-ms N] [--interval-ms N] [--seed N]\n");
    return 2;
  }
  try {
    return StreamSoak(options).run();
  } catch (const std::exception& e) {
    return soak::verdict(NAME, {e.what()});
  }
}
