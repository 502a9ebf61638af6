// The round trip of one remote call beside a raw TCP exchange of the same sizes, interleaved in
// one run: natively and, from the Windows build, under Wine. Prints the median and the 99th
// percentile of single round trips of each, their ratios, and RESULT lines for bench/run.
//
//   roundtrip [--quick] [--samples N]   (N round trips of each kind, default 10,000; quick 2,000)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bench/platform.h"
#include "bench/result_line.h"
#include "bench/roundtrip_stack.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int DEFAULT_SAMPLES = 10000;
constexpr int QUICK_SAMPLES = 2000;
constexpr int WARM_UP = 200;  // of each kind, not counted: first connections, first allocations
// Of a call to a raw exchange in the same run, natively and under Wine alike.
constexpr const char* MEDIAN_RATIO_GOAL = "≤ 1.3×";
constexpr const char* P99_RATIO_GOAL = "≤ 1.5×";

double micros(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// Right-aligned in `width` characters; the texts hold UTF-8 (µ, ×), which printf counts in bytes.
std::string column(const std::string& text, std::size_t width) {
  std::size_t characters = 0;
  for (const char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return std::string(width > characters ? width - characters : 0, ' ') + text;
}

void row(const char* name, const std::string& median, const std::string& p99) {
  std::printf("  %-8s%s%s\n", name, column(median, 12).c_str(), column(p99, 12).c_str());
}

int usage() {
  std::fprintf(stderr, "usage: roundtrip [--quick] [--samples N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int samples = DEFAULT_SAMPLES;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--quick") == 0) {
      samples = QUICK_SAMPLES;
    } else if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
      samples = std::atoi(argv[++i]);
      if (samples < 4) return usage();
    } else {
      return usage();
    }
  }

  try {
    bench::SumStack stack;
    bench::RawServer server(stack.requestSize(), stack.replySize());
    bench::RawClient raw(server.port(), stack.requestSize());
    const auto sumCall = [&] { return stack.sum(2, 3) == 5; };
    const auto rawExchange = [&] { return raw.roundTrip() == stack.replySize(); };

    int wrong = 0;
    for (int i = 0; i < WARM_UP; ++i) wrong += !sumCall() + !rawExchange();

    // Long blocks in the order raw, sum, sum, raw, twice, so that each kind comes first as often
    // as the other. (Short alternations mislead on a virtual machine: raw exchanges right after
    // a run of calls come out three times faster than in a run of their own.)
    const int block = samples / 4;
    std::vector<double> sumTimes, rawTimes;
    sumTimes.reserve(samples);
    rawTimes.reserve(samples);
    for (int i = 0; i < 8 * block; ++i) {
      const int turn = i / block % 4;
      const bool sumTurn = turn == 1 || turn == 2;
      const auto start = Clock::now();
      const bool right = sumTurn ? sumCall() : rawExchange();
      (sumTurn ? sumTimes : rawTimes).push_back(micros(Clock::now() - start));
      wrong += !right;
    }
    if (wrong != 0) {
      std::fprintf(stderr, "roundtrip: %d wrong answers\n", wrong);
      return 1;
    }

    const auto s = bench::percentiles(std::move(sumTimes));
    const auto r = bench::percentiles(std::move(rawTimes));
    const double ratioMedian = r.median > 0 ? s.median / r.median : 0;
    const double ratioP99 = r.p99 > 0 ? s.p99 / r.p99 : 0;
    const std::string section = "round trip (" + bench::platform() + ")";

    std::printf("%s: %d Sum calls and %d raw TCP exchanges of %zu and %zu bytes, interleaved\n",
                section.c_str(), 4 * block, 4 * block, stack.requestSize(), stack.replySize());
    const auto us = [](double v) { return bench::figure(v, "µs"); };
    const auto times = [](double v) { return bench::figure(v, "×"); };
    row("", "median", "p99");
    row("Sum", us(s.median), us(s.p99));
    row("raw TCP", us(r.median), us(r.p99));
    row("ratio", times(ratioMedian), times(ratioP99));
    bench::printResult(section, "Sum median", us(s.median));
    bench::printResult(section, "Sum p99", us(s.p99));
    bench::printResult(section, "raw TCP median", us(r.median));
    bench::printResult(section, "raw TCP p99", us(r.p99));
    bench::printResult(section, "ratio median", times(ratioMedian), MEDIAN_RATIO_GOAL);
    bench::printResult(section, "ratio p99", times(ratioP99), P99_RATIO_GOAL);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "roundtrip: %s\n", e.what());
    return 1;
  }
  return 0;
}
