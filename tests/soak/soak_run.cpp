#include "soak_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace soak {

bool parseIntFlags(int argc, char** argv, std::initializer_list<IntFlag> flags) {
  for (int i = 1; i < argc; ++i) {
    const IntFlag* flag = nullptr;
    for (const IntFlag& f : flags) {
      if (std::strcmp(argv[i], f.name) == 0) flag = &f;
    }
    if (flag == nullptr || i + 1 == argc) return false;
    char* end = nullptr;
    const long value = std::strtol(argv[++i], &end, 10);
    if (*end != '\0' || value < flag->min || value > flag->max) return false;
    *flag->value = static_cast<int>(value);
  }
  return true;
}

int itemsPerRound(int rate, int produceMs) {
  return std::max(1, static_cast<int>(static_cast<std::int64_t>(rate) * produceMs / 1000));
}

bool roundFits(int rate, int produceMs) {
  return static_cast<std::int64_t>(rate) * produceMs / 1000 <= MAX_ITEMS_PER_ROUND;
}

RoundBounds::RoundBounds(Clock::time_point start, int seconds, int produceMs, int perRound)
    : deadline_(start + std::chrono::seconds(seconds)),
      produce_(produceMs),
      perRound_(perRound),
      expected_(static_cast<std::size_t>(seconds) * 1000 / produceMs + MIN_ROUNDS) {}

bool RoundBounds::another(std::size_t roundsDone, int firstSeq) const {
  return (roundsDone < MIN_ROUNDS || Clock::now() + produce_ < deadline_) &&
         firstSeq <= INT32_MAX - perRound_;
}

std::string MemoryGrowth::goal() const {
  return judged() ? format("≤ +%.1f MiB", mib(margin)) : "(not judged)";
}

std::string MemoryGrowth::judgedNote() const {
  return judged() ? "" : std::string(", not judged ") + notJudged;
}

MemoryGrowth judgeGrowth(std::uint64_t first, std::uint64_t last, const char* notJudged) {
  MemoryGrowth growth;
  growth.notJudged = JUDGE_MEMORY ? notJudged : "under ThreadSanitizer";
  growth.first = first;
  growth.last = last;
  growth.margin = std::max<std::uint64_t>(MIN_GROWTH_MARGIN,
                                          static_cast<std::uint64_t>(GROWTH_MARGIN_SHARE * first));
  growth.flat = first > 0 && last > 0 && last <= first + growth.margin;
  growth.growthMib = mib(last) - mib(first);
  return growth;
}

double mib(std::uint64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

std::string format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

void result(const char* section, const char* measure, const std::string& value,
            const std::string& goal) {
  std::printf("RESULT\t%s\t%s\t%s\t%s\n", section, measure, value.c_str(), goal.c_str());
}

void printRoundEnd(const Round& round) {
  std::printf("; drained in %.0f ms; resident %.1f MiB", round.drainMs, mib(round.resident));
  if (round.heap > 0) std::printf(", heap in use %.2f MiB", mib(round.heap));
  std::printf("\n");
  std::fflush(stdout);
}

void printNotDrained() {
  std::printf("not drained within %lld ms\n", static_cast<long long>(DRAIN_DEADLINE.count()));
}

void printResidentSeries(const std::vector<Round>& rounds) {
  std::printf("  resident memory after each drain (MiB):");
  for (const Round& round : rounds) std::printf(" %.1f", mib(round.resident));
  std::printf("\n");
}

int verdict(const char* name, const std::vector<std::string>& reasons) {
  if (reasons.empty()) {
    std::printf("%s: passed\n", name);
    return 0;
  }
  std::string text;
  for (const std::string& reason : reasons) text += (text.empty() ? "" : ", ") + reason;
  std::printf("%s: FAILED (%s)\n", name, text.c_str());
  return 1;
}

}  // namespace soak
