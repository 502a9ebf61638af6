// A load of pages polling a running Ringdesk: N pollers (threads), each calling Events every
// 300 ms on a fixed beat over loopback HTTP for a given time, as N Phonelet controls would. One
// Login before the beat starts gives the bridge a session, so that events can flow; one Logout
// ends it afterwards. Counts answers, failures and items and the round trip of each poll, and
// prints them for humans and as RESULT lines.
//
//   poller [--port 8043] [--pollers 1] [--seconds 60] [--section NAME]
//          [--server 127.0.0.1] [--user 1001] [--password demo1001]
//
// Exit code 0 when every poll was answered, 1 when any failed, 2 on bad arguments.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/result_line.h"
#include "contract/Lib_Intf.h"
#include "remoting/message_codec.h"
#include "remoting/errors.h"
#include "remoting/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds POLL_INTERVAL{300};
constexpr milliseconds POLL_TIMEOUT{10000};  // a poll that takes longer counts as failed

struct Options {
  int port = 8043;
  int pollers = 1;
  int seconds = 60;
  std::string section;
  std::string server = "127.0.0.1";
  std::string user = "1001";
  std::string password = "demo1001";
};

struct PollerTally {
  long answered = 0;
  long failed = 0;
  long items = 0;
  long lateBeats = 0;                    // beats skipped because a poll overran its slot
  std::vector<double> roundTrips;        // ms, answered polls only
  std::map<std::string, long> failures;  // first line of each failure's message -> count
};

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr,
               "poller: %s\nusage: poller [--port P] [--pollers N] [--seconds T] [--section NAME]"
               " [--server S] [--user U] [--password W]\n",
               why);
  std::exit(2);
}

int positive(const char* text, const char* what) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value <= 0 || value > 1000000) usage(what);
  return static_cast<int>(value);
}

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (i + 1 >= argc) usage("an option lacks its value");
    const char* value = argv[++i];
    if (arg == "--port")
      o.port = positive(value, "bad --port");
    else if (arg == "--pollers")
      o.pollers = positive(value, "bad --pollers");
    else if (arg == "--seconds")
      o.seconds = positive(value, "bad --seconds");
    else if (arg == "--section")
      o.section = value;
    else if (arg == "--server")
      o.server = value;
    else if (arg == "--user")
      o.user = value;
    else if (arg == "--password")
      o.password = value;
    else
      usage("unknown option");
  }
  if (o.port > 65535) usage("bad --port");
  if (o.section.empty()) {
    o.section =
        "Ringdesk, " + std::to_string(o.pollers) + (o.pollers == 1 ? " poller" : " pollers");
  }
  return o;
}

std::string firstLine(const std::exception& e) {
  std::string text = e.what();
  text = text.substr(0, text.find('\n'));
  if (const auto* r = dynamic_cast<const remoting::RemotingError*>(&e)) {
    text = r->className() + ": " + text;
  }
  return text;
}

// One call on a channel of its own, outside the pollers' beat.
template <typename Call>
void callOnce(const std::string& url, Call call) {
  remoting::HttpClientChannel channel(url);
  channel.setTimeout(POLL_TIMEOUT);
  remoting::BinMessage message;
  Lib::TPBX_Proxy proxy(message, channel);
  call(proxy);
}

// One poller: Events on a fixed beat from `start` until `end`. A poll that overruns its slot
// does not bunch up the following ones: the beat resumes at the next slot still ahead, as a
// window timer would.
void poll(const std::string& url, Clock::time_point start, Clock::time_point end,
          PollerTally& tally) {
  remoting::HttpClientChannel channel(url);
  channel.setTimeout(POLL_TIMEOUT);
  remoting::BinMessage message;
  Lib::TPBX_Proxy proxy(message, channel);
  for (auto next = start; next < end; next += POLL_INTERVAL) {
    std::this_thread::sleep_until(next);
    const auto sent = Clock::now();
    try {
      const auto items = proxy.Events();
      tally.roundTrips.push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
      ++tally.answered;
      if (items) tally.items += items->Count();
    } catch (const std::exception& e) {
      ++tally.failed;
      ++tally.failures[firstLine(e)];
    }
    while (next + POLL_INTERVAL < Clock::now()) {
      next += POLL_INTERVAL;
      ++tally.lateBeats;
    }
  }
}

double percentile(const std::vector<double>& sorted, double p) {
  const std::size_t i = std::min(sorted.size() - 1, static_cast<std::size_t>(p * sorted.size()));
  return sorted[i];
}

std::string ms(double value) { return bench::figure(value, "ms"); }

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  const std::string url = "http://127.0.0.1:" + std::to_string(o.port) + "/bin";

  try {
    callOnce(url, [&](Lib::TPBX_Proxy& pbx) { pbx.Login(o.server, o.user, o.password); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "poller: Login failed: %s\n", firstLine(e).c_str());
    return 1;
  }

  // The pollers' beats are spread evenly over one interval, as independent pages would be.
  std::vector<PollerTally> tallies(static_cast<std::size_t>(o.pollers));
  const auto start = Clock::now() + milliseconds(50);
  const auto end = start + std::chrono::seconds(o.seconds);
  std::vector<std::thread> threads;
  for (int i = 0; i < o.pollers; ++i) {
    const auto phase = std::chrono::duration_cast<Clock::duration>(POLL_INTERVAL * i / o.pollers);
    threads.emplace_back(poll, std::cref(url), start + phase, end + phase,
                         std::ref(tallies[static_cast<std::size_t>(i)]));
  }
  for (auto& t : threads) t.join();

  try {
    callOnce(url, [](Lib::TPBX_Proxy& pbx) { pbx.Logout(); });
  } catch (const std::exception& e) {
    std::fprintf(stderr, "poller: Logout failed: %s\n", firstLine(e).c_str());
  }

  PollerTally all;
  for (auto& t : tallies) {
    all.answered += t.answered;
    all.failed += t.failed;
    all.items += t.items;
    all.lateBeats += t.lateBeats;
    all.roundTrips.insert(all.roundTrips.end(), t.roundTrips.begin(), t.roundTrips.end());
    for (const auto& [what, count] : t.failures) all.failures[what] += count;
  }
  std::sort(all.roundTrips.begin(), all.roundTrips.end());
  const long polls = all.answered + all.failed;

  std::printf("%s: %d poller(s), Events every %lld ms for %d s against %s\n", o.section.c_str(),
              o.pollers, static_cast<long long>(POLL_INTERVAL.count()), o.seconds, url.c_str());
  std::printf("  polls %s, answered %s, failed %s, items %s, late beats %s\n",
              bench::grouped(polls).c_str(), bench::grouped(all.answered).c_str(),
              bench::grouped(all.failed).c_str(), bench::grouped(all.items).c_str(),
              bench::grouped(all.lateBeats).c_str());
  for (const auto& [what, count] : all.failures) {
    std::printf("  failure x%s: %s\n", bench::grouped(count).c_str(), what.c_str());
  }
  if (!all.roundTrips.empty()) {
    std::printf("  round trip per poll: p50 %s  p99 %s  max %s\n",
                ms(percentile(all.roundTrips, 0.50)).c_str(),
                ms(percentile(all.roundTrips, 0.99)).c_str(), ms(all.roundTrips.back()).c_str());
  }

  std::fflush(stdout);
  bench::printResult(o.section, "polls answered",
                     bench::grouped(all.answered) + " of " + bench::grouped(polls), "all");
  bench::printResult(o.section, "poll failures", bench::grouped(all.failed), "0");
  bench::printResult(o.section, "items fetched", bench::grouped(all.items));
  if (!all.roundTrips.empty()) {
    bench::printResult(o.section, "poll p50", ms(percentile(all.roundTrips, 0.50)));
    bench::printResult(o.section, "poll p99", ms(percentile(all.roundTrips, 0.99)));
    bench::printResult(o.section, "poll max", ms(all.roundTrips.back()));
  }
  return all.failed == 0 && all.answered > 0 ? 0 : 1;
}
