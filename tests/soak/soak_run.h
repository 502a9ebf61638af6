// What the soaks' programs share in running their rounds and telling what they saw: the integer
// flags of their command lines, the rounds' bounds, the wait of a drain, the memory rule and the
// lines they print (each round's memory, RESULT lines under their section, the verdict).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

namespace soak {

using Clock = std::chrono::steady_clock;

// ThreadSanitizer's own records grow with every thread the server starts, so its resident memory
// says nothing about ours: it is shown but not judged.
#if defined(__SANITIZE_THREAD__)
constexpr bool JUDGE_MEMORY = false;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool JUDGE_MEMORY = false;
#else
constexpr bool JUDGE_MEMORY = true;
#endif
#else
constexpr bool JUDGE_MEMORY = true;
#endif

constexpr std::size_t MIN_ROUNDS = 2;                       // the warm-up and at least one more
constexpr std::chrono::milliseconds DRAIN_DEADLINE{30000};  // a round not drained by then fails
constexpr std::uint64_t MIN_GROWTH_MARGIN = 2u << 20;       // bytes
constexpr double GROWTH_MARGIN_SHARE = 0.10;                // of the resident memory after warm-up
constexpr std::int64_t MAX_ITEMS_PER_ROUND = 1000000;       // per producer: a ledger holds a round

struct IntFlag {
  const char* name;  // "--seconds"
  int* value;
  int min;
  int max;
};

// Reads "name N" pairs into the flags' values. False on an unknown flag, one without its value,
// or a value that is not all digits or lies outside [min, max].
bool parseIntFlags(int argc, char** argv, std::initializer_list<IntFlag> flags);

// How many items each producer makes in a round: rate per second over produceMs, at least 1.
int itemsPerRound(int rate, int produceMs);
// Whether a round of that rate and length stays within MAX_ITEMS_PER_ROUND per producer.
bool roundFits(int rate, int produceMs);

// How many rounds fit in the run, and whether another one begins: always the first MIN_ROUNDS,
// then while a round of produceMs ends before the run's deadline and the round's sequence
// numbers (the items' call_idx, a 32-bit integer) do not run out.
class RoundBounds {
 public:
  RoundBounds(Clock::time_point start, int seconds, int produceMs, int perRound);
  std::size_t expected() const { return expected_; }  // for reserving the rounds' records
  bool another(std::size_t roundsDone, int firstSeq) const;

 private:
  Clock::time_point deadline_;
  std::chrono::milliseconds produce_;
  int perRound_;
  std::size_t expected_;
};

// What a round's end measured.
struct Round {
  bool clean = false;
  double drainMs = 0;
  std::uint64_t resident = 0;
  std::uint64_t heap = 0;  // 0 where not known
};

// Waits until done() holds, looking every 5 ms; false once the deadline has passed without.
template <class Done>
bool waitUntil(Clock::time_point deadline, Done done) {
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The memory rule: resident memory at the end is not above that after the warm-up by more than
// the larger of MIN_GROWTH_MARGIN and GROWTH_MARGIN_SHARE of it. A reading of 0 (not known)
// never passes.
struct MemoryGrowth {
  std::uint64_t first = 0;   // bytes after the warm-up
  std::uint64_t last = 0;    // bytes after the last drain
  std::uint64_t margin = 0;  // bytes allowed above first
  bool flat = false;
  double growthMib = 0;
  const char* notJudged = nullptr;  // why the memory is shown but not judged; none: judged

  bool judged() const { return notJudged == nullptr; }
  bool grew() const { return judged() && !flat; }
  std::string goal() const;        // the RESULT line's goal: the margin, or that it is not judged
  std::string judgedNote() const;  // added to the summary's "allowed" where it is not judged
};
// Judged unless under ThreadSanitizer, or `notJudged` says why not.
MemoryGrowth judgeGrowth(std::uint64_t first, std::uint64_t last, const char* notJudged = nullptr);

double mib(std::uint64_t bytes);
std::string format(const char* pattern, double value);  // one double, as printf would

// A line for bench/run: RESULT, the section, the measure, its value and goal, tab-separated.
void result(const char* section, const char* measure, const std::string& value,
            const std::string& goal);

// A round line's end: how long the drain took and the memory after it; then the line is out.
void printRoundEnd(const Round& round);
void printNotDrained();
// The summary's line of resident memory after each drain.
void printResidentSeries(const std::vector<Round>& rounds);

// The last line, "<name>: passed" with 0, or "<name>: FAILED (the reasons)" with 1.
int verdict(const char* name, const std::vector<std::string>& reasons);

}  // namespace soak
