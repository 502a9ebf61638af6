// Throughput of the ANSI code-page conversion of AnsiString texts under code page 949: ordinary
// Korean text beside text of characters 949 lacks and malformed UTF-8 (to the code page), and
// Korean text beside bytes 949 does not define (from it). Each text is 64 KiB; a conversion
// should cost the same per character whatever the text holds. Natively and, from the Windows
// build, under Wine. Prints nanoseconds per character and MB/s (10^6 bytes of input) per case,
// and RESULT lines for bench/run: the time per character of each case and, in each direction,
// that of the slowest text over that of Korean text.
//
//   ansi_bench [--quick]   (each case three rounds of at least 0.3 s, median; quick: one of 0.05 s)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/platform.h"
#include "bench/result_line.h"
#include "remoting/ansi.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t TEXT_BYTES = 64 * 1024;
constexpr int CODE_PAGE = 949;
constexpr const char* RATIO_GOAL = "≤ 2×";

struct Case {
  const char* measure;  // how the table names it
  bool toAnsi;          // utf8ToAnsi, else ansiToUtf8
  bool korean;          // the yardstick of its direction
  std::string pattern;  // repeated to TEXT_BYTES
  int characters;       // characters in the pattern (a malformed byte counts as one)
};

// "통화 연결: 홍길동 과장 (내선 1234) " — Korean with the spaces and digits it comes with.
const std::string KOREAN =
    "\xED\x86\xB5\xED\x99\x94 \xEC\x97\xB0\xEA\xB2\xB0: \xED\x99\x8D\xEA\xB8\xB8\xEB\x8F\x99 "
    "\xEA\xB3\xBC\xEC\x9E\xA5 (\xEB\x82\xB4\xEC\x84\xA0 1234) ";
constexpr int KOREAN_CHARACTERS = 23;

// Thai, Devanagari and an emoji: "สวัสดีनमस्ते😀", none of which 949 holds.
const std::string LACKING =
    "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5"
    "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87"
    "\xF0\x9F\x98\x80";
constexpr int LACKING_CHARACTERS = 13;

int copiesIn64KiB(const std::string& pattern) {
  return static_cast<int>(TEXT_BYTES / pattern.size());
}

std::string repeated(const std::string& pattern, int copies) {
  std::string text;
  text.reserve(pattern.size() * copies);
  for (int i = 0; i < copies; ++i) text += pattern;
  return text;
}

std::string convert(bool toAnsi, const std::string& text) {
  return toAnsi ? remoting::utf8ToAnsi(text) : remoting::ansiToUtf8(text);
}

// Nanoseconds per conversion of `text`: the median of `rounds` rounds of at least `minTime`.
double nanosPerConversion(bool toAnsi, const std::string& text, int rounds, double minTime) {
  std::vector<double> perRound;
  for (int r = 0; r < rounds; ++r) {
    long long conversions = 0;
    std::size_t sink = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
      sink += convert(toAnsi, text).size();
      ++conversions;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < minTime);
    if (sink == 0) std::fprintf(stderr, "ansi_bench: an empty conversion\n");
    perRound.push_back(elapsed * 1e9 / static_cast<double>(conversions));
  }
  std::sort(perRound.begin(), perRound.end());
  return perRound[perRound.size() / 2];
}

// Bytes that iconv's 949 does not define, each on its own, and a lead byte whose next byte is
// not a trail byte. (Windows' own table of 949 gives a few of them private-use characters.)
const std::string UNDEFINED_949 = "\x80\xFF\xC9\xFE\xFE\xFE\xA1 ";

// The bench measures the real conversion only if it gives what it should: Korean both ways
// unchanged, one "?" for each character 949 lacks and, from iconv, one U+FFFD for each byte it
// does not define.
bool convertsAsExpected(const std::string& korean949) {
  const int copies = 1000;
  const std::string korean = repeated(KOREAN, copies);
  const std::string replaced = remoting::utf8ToAnsi(repeated(LACKING, copies));
  return remoting::utf8ToAnsi(korean) == repeated(korean949, copies) &&
         remoting::ansiToUtf8(repeated(korean949, copies)) == korean &&
         replaced == std::string(copies * LACKING_CHARACTERS, '?')
#ifndef _WIN32
         && remoting::ansiToUtf8(repeated(UNDEFINED_949, copies)) ==
                repeated(repeated("\xEF\xBF\xBD", 7) + " ", copies)
#endif
      ;
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = bench::takeFlag(argc, argv, "--quick");
  if (argc > 1) {
    std::fprintf(stderr, "usage: ansi_bench [--quick]\n");
    return 2;
  }
  const int rounds = quick ? 1 : 3;
  const double minTime = quick ? 0.05 : 0.3;
  remoting::setAnsiCodePage(CODE_PAGE);

  const std::string korean949 = remoting::utf8ToAnsi(KOREAN);
  const std::vector<Case> cases = {
      {"to 949: Korean text", true, true, KOREAN, KOREAN_CHARACTERS},
      {"to 949: characters 949 lacks", true, false, LACKING, LACKING_CHARACTERS},
      {"to 949: malformed UTF-8", true, false, "\xFF\x80\xC0\xAF\xF5\xED\xA0\x80", 8},
      {"from 949: Korean text", false, true, korean949, KOREAN_CHARACTERS},
      {"from 949: bytes 949 does not define", false, false, UNDEFINED_949,
       static_cast<int>(UNDEFINED_949.size())},
  };

  if (!convertsAsExpected(korean949)) {
    std::fprintf(stderr, "ansi_bench: the conversion does not give the expected texts\n");
    return 1;
  }

  const std::string section = "ANSI text (" + bench::platform() + ")";
  std::printf("%s: texts of %zu KiB under code page %d\n", section.c_str(), TEXT_BYTES / 1024,
              CODE_PAGE);
  double koreanNanos[2] = {0, 0};  // per character, from and to the code page
  double slowestRatio[2] = {0, 0};
  for (const Case& c : cases) {
    const int copies = copiesIn64KiB(c.pattern);
    const std::string text = repeated(c.pattern, copies);
    const double nanos = nanosPerConversion(c.toAnsi, text, rounds, minTime);
    const double perCharacter = nanos / (static_cast<double>(copies) * c.characters);
    const double megabytes = static_cast<double>(text.size()) / nanos * 1e3;
    std::printf("  %-38s %10.1f ns/char %10.1f MB/s\n", c.measure, perCharacter, megabytes);
    bench::printResult(section, std::string(c.measure) + ", per character",
                       bench::figure(perCharacter, "ns"));
    if (c.korean) {
      koreanNanos[c.toAnsi] = perCharacter;
    } else if (koreanNanos[c.toAnsi] > 0) {
      const double ratio = perCharacter / koreanNanos[c.toAnsi];
      slowestRatio[c.toAnsi] = std::max(slowestRatio[c.toAnsi], ratio);
    }
  }
  bench::printResult(section, "to 949: slowest text / Korean, per character",
                     bench::figure(slowestRatio[1], "×"), RATIO_GOAL);
  bench::printResult(section, "from 949: slowest text / Korean, per character",
                     bench::figure(slowestRatio[0], "×"), RATIO_GOAL);
  return 0;
}
