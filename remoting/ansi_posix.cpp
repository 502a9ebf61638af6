// The conversion of remoting/ansi.h natively: iconv's, through tables of each code page.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <iconv.h>

#include "remoting/ansi_platform.h"
#include "remoting/utf8.h"

namespace remoting {

namespace {

// The code page is a property of the process, like the machine's ACP it stands in for.
std::atomic<int> codePageSetting{949};

std::string iconvName(int codePage) {
  if (codePage == 65001) return "UTF-8";
  return "CP" + std::to_string(codePage);
}

const iconv_t INVALID_DESCRIPTOR = reinterpret_cast<iconv_t>(-1);

// An iconv descriptor of its own, for building the tables below.
class Descriptor {
 public:
  Descriptor(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Descriptor() {
    if (valid()) iconv_close(cd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  bool valid() const { return cd_ != INVALID_DESCRIPTOR; }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

class Converter {
 public:
  explicit Converter(bool toAnsi) : toAnsi_(toAnsi) {}
  ~Converter() { close(); }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // The descriptor for `codePage`, or nullptr when iconv does not know it.
  iconv_t get(int codePage) {
    if (codePage != codePage_) {
      close();
      const std::string name = iconvName(codePage);
      cd_ = toAnsi_ ? iconv_open(name.c_str(), "UTF-8") : iconv_open("UTF-8", name.c_str());
      codePage_ = codePage;
    }
    if (cd_ == INVALID_DESCRIPTOR) return nullptr;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return cd_;
  }

 private:
  void close() {
    if (cd_ != INVALID_DESCRIPTOR) iconv_close(cd_);
    cd_ = INVALID_DESCRIPTOR;
    codePage_ = -1;
  }
  bool toAnsi_;
  int codePage_ = -1;
  iconv_t cd_ = INVALID_DESCRIPTOR;
};
// One per thread and direction: an iconv descriptor must not be shared between threads.

struct Skip {
  std::string_view replacement;  // appended in place of the bytes skipped
  std::size_t bytes;             // how many bytes to skip; 0 ends the conversion
};

// At most this many bytes go to one iconv call. Where glibc's iconv meets a character the code
// page lacks, it converts again the whole input of that call up to it, so a text of such
// characters would cost time quadratic in its length; in slices the cost stays linear.
constexpr std::size_t ICONV_SLICE = 64;

// Runs `cd` over `in`; at each place it cannot convert, `onError` (given the rest of the input
// and whether it was cut short) says what to write and how far to skip. The output grows
// geometrically, so text full of errors still converts in linear time. The way of the code pages
// that have no tables below.
template <class OnError>
std::string convert(iconv_t cd, std::string_view in, std::size_t initialSize, OnError onError) {
  std::string out(initialSize, '\0');
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  std::size_t used = 0;
  std::size_t slice = ICONV_SLICE;
  while (inLeft > 0) {
    char* outPtr = out.data() + used;
    std::size_t outLeft = out.size() - used;
    std::size_t sliceLeft = std::min(inLeft, slice);
    const std::size_t beyond = inLeft - sliceLeft;  // the input after this slice
    const std::size_t rc = iconv(cd, &inPtr, &sliceLeft, &outPtr, &outLeft);
    const int error = errno;
    const bool progressed = inLeft != sliceLeft + beyond;
    inLeft = sliceLeft + beyond;
    used = out.size() - outLeft;
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (error == E2BIG) {
      out.resize(out.size() * 2 + 16);
      continue;
    }
    if (error == EINVAL && beyond > 0) {
      // A character across the end of the slice: the next slice takes it whole.
      slice = progressed ? ICONV_SLICE : slice * 2;
      continue;
    }
    // EILSEQ: a byte or character the other side cannot take; EINVAL: cut short at the end.
    const bool cutShort = error == EINVAL;
    const Skip skip = onError(std::string_view(inPtr, inLeft), cutShort);
    if (out.size() - used < skip.replacement.size()) out.resize(out.size() * 2 + 16);
    std::copy(skip.replacement.begin(), skip.replacement.end(), out.begin() + used);
    used += skip.replacement.size();
    if (cutShort || skip.bytes == 0 || skip.bytes > inLeft) break;
    inPtr += skip.bytes;
    inLeft -= skip.bytes;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.resize(used);
  return out;
}

// ---- Conversion by table
//
// For the single- and double-byte ANSI code pages a table holds what iconv gives for each
// character (to the code page) and for each byte and pair of bytes (from it), each converted
// alone; the conversion then costs the same per character whatever the text holds. The iconv
// converters of these code pages keep no state from one character to the next, so a text
// converts by table exactly as iconv converts it whole. (1255 and 1258 are not among them:
// iconv joins their accents to the letter before.)
bool hasTables(int codePage) {
  switch (codePage) {
    case 874:
    case 932:
    case 936:
    case 949:
    case 950:
    case 1250:
    case 1251:
    case 1252:
    case 1253:
    case 1254:
    case 1256:
    case 1257: return true;
    default: return false;
  }
}

// What iconv makes of `in` alone, from the initial state.
struct Alone {
  int error = 0;             // 0, or errno of the call
  std::size_t consumed = 0;  // bytes of `in` converted
  std::string out;
};

Alone convertAlone(iconv_t cd, std::string_view in) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char buffer[32];
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  char* outPtr = buffer;
  std::size_t outLeft = sizeof buffer;
  const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
  Alone alone;
  alone.error = rc == static_cast<std::size_t>(-1) ? errno : 0;
  alone.consumed = in.size() - inLeft;
  alone.out.assign(buffer, sizeof buffer - outLeft);
  return alone;
}

// True if iconv takes `rest`, the end of a text that is not well-formed UTF-8 there, for a
// character cut short, and stops: it judges by the lead byte alone, the old five- and six-byte
// forms included, and by whether the bytes after it are continuation bytes.
bool isCutShortUtf8(std::string_view rest) {
  if (rest.size() >= 6) return false;  // the longest such form
  const unsigned lead = static_cast<unsigned char>(rest[0]);
  const std::size_t length = lead >= 0xC2 && lead <= 0xDF   ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF7 ? 4
                             : lead >= 0xF8 && lead <= 0xFB ? 5
                             : lead >= 0xFC && lead <= 0xFD ? 6
                                                            : 0;
  if (length == 0 || rest.size() >= length) return false;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) return false;
  }
  return true;
}

// One character in the code page, as iconv converts it alone.
struct AnsiCharacter {
  bool lacking = true;    // the code page cannot hold it: it becomes "?"
  std::uint8_t size = 0;  // 0 for the characters iconv drops (the tags U+E0000 to U+E007F)
  char bytes[2] = {};
};

// The characters of the code page: the basic plane at once, each other plane on first use.
class AnsiTable {
 public:
  static constexpr std::size_t PLANE = 0x10000;
  static constexpr std::size_t PLANES = 17;

  explicit AnsiTable(int codePage) : name_(iconvName(codePage)) {}

  // False if iconv does not know the code page or it does not fit a table.
  bool buildBasicPlane() { return plane(0) != nullptr; }

  // The plane of 65,536 characters `p`, or nullptr if it does not fit a table.
  const AnsiCharacter* plane(std::size_t p) const {
    Plane& slot = planes_[p];
    std::call_once(slot.built, [&] { slot.fits = build(p, slot); });
    if (!slot.fits) return nullptr;
    return slot.characters.empty() ? &LACKING : slot.characters.data();
  }

  const AnsiCharacter* basicPlane() const { return planes_[0].characters.data(); }

  static const AnsiCharacter LACKING;

 private:
  struct Plane {
    std::once_flag built;
    bool fits = false;
    std::vector<AnsiCharacter> characters;  // empty: the code page lacks them all
  };

  bool build(std::size_t p, Plane& slot) const {
    const Descriptor cd(name_, "UTF-8");
    if (!cd.valid()) return false;
    std::vector<AnsiCharacter> characters(PLANE);
    bool holdsAny = false;
    for (std::size_t i = 0; i < PLANE; ++i) {
      const char32_t codePoint = static_cast<char32_t>(p * PLANE + i);
      if (codePoint >= 0xD800 && codePoint <= 0xDFFF) continue;  // not UTF-8: never looked up
      const std::string utf8 = encodeUtf8(codePoint);
      const Alone alone = convertAlone(cd.get(), utf8);
      if (alone.error == EILSEQ && alone.consumed == 0) continue;  // lacking
      if (alone.error != 0 || alone.consumed != utf8.size() ||
          alone.out.size() > sizeof(AnsiCharacter::bytes)) {
        return false;
      }
      AnsiCharacter& c = characters[i];
      c.lacking = false;
      c.size = static_cast<std::uint8_t>(alone.out.size());
      std::copy(alone.out.begin(), alone.out.end(), c.bytes);
      holdsAny = true;
    }
    if (holdsAny || p == 0) slot.characters = std::move(characters);
    return true;
  }

  std::string name_;
  mutable std::array<Plane, PLANES> planes_;
};

const AnsiCharacter AnsiTable::LACKING{};

// What a byte or a pair of bytes of the code page gives, as iconv converts it alone with the
// rules of ansiToUtf8 below.
struct Utf8Character {
  bool lead = false;         // a byte that needs the byte after it (at the end: one U+FFFD)
  std::uint8_t advance = 1;  // the bytes of the text this takes
  std::uint8_t size = 0;
  char bytes[6] = {};  // what it gives: the character, or U+FFFD
};

// The bytes and pairs of bytes of the code page, all built at once.
class Utf8Table {
 public:
  static constexpr std::size_t MOST_PER_BYTE = 3;  // bytes of UTF-8 for one byte of the text
  // False if iconv does not know the code page or it does not fit a table (a longer sequence).
  bool build(int codePage) {
    const Descriptor cd("UTF-8", iconvName(codePage));
    if (!cd.valid()) return false;
    bool anyLead = false;
    for (unsigned b = 0; b < 256; ++b) {
      const char in[1] = {static_cast<char>(b)};
      if (!classify(cd.get(), std::string_view(in, 1), singles_[b])) return false;
      anyLead = anyLead || singles_[b].lead;
    }
    if (anyLead) pairs_.resize(256 * 256);
    for (unsigned lead = 0; lead < 256; ++lead) {
      if (!singles_[lead].lead) continue;
      for (unsigned trail = 0; trail < 256; ++trail) {
        const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        Utf8Character& pair = pairs_[lead * 256 + trail];
        if (!classify(cd.get(), std::string_view(in, 2), pair) || pair.lead) return false;
      }
    }
    return true;
  }

  const Utf8Character& single(unsigned char b) const { return singles_[b]; }
  const Utf8Character& pair(unsigned char lead, unsigned char trail) const {
    return pairs_[lead * 256u + trail];
  }

 private:
  // Converted whole; invalid, after the bytes iconv passed over (ansiToUtf8 skips one byte more
  // from there: iconv passes over some invalid pairs of 949, such as A2 E8); or cut short
  // (lead). False for anything else: a converter that holds a character back, or a longer
  // sequence.
  static bool classify(iconv_t cd, std::string_view in, Utf8Character& c) {
    const Alone alone = convertAlone(cd, in);
    if (alone.error == EINVAL && alone.consumed == 0) {
      c.lead = true;
      return true;
    }
    if (alone.error == EILSEQ && alone.out.empty()) {
      c.advance = static_cast<std::uint8_t>(alone.consumed + 1);
      c.size = static_cast<std::uint8_t>(UTF8_REPLACEMENT.size());
      std::copy(UTF8_REPLACEMENT.begin(), UTF8_REPLACEMENT.end(), c.bytes);
      return true;
    }
    if (alone.error != 0 || alone.consumed != in.size() || alone.out.empty() ||
        alone.out.size() > sizeof(c.bytes) || alone.out.size() > MOST_PER_BYTE * in.size()) {
      return false;
    }
    c.advance = static_cast<std::uint8_t>(in.size());
    c.size = static_cast<std::uint8_t>(alone.out.size());
    std::copy(alone.out.begin(), alone.out.end(), c.bytes);
    return true;
  }

  Utf8Character singles_[256];
  std::vector<Utf8Character> pairs_;  // by lead and trail byte; only if the code page has leads
};

struct CodePageTables {
  std::unique_ptr<AnsiTable> toAnsi;  // nullptr: by iconv
  std::unique_ptr<Utf8Table> toUtf8;  // nullptr: by iconv
};

std::unique_ptr<CodePageTables> buildTables(int codePage) {
  auto tables = std::make_unique<CodePageTables>();
  if (!hasTables(codePage)) return tables;
  auto toAnsi = std::make_unique<AnsiTable>(codePage);
  if (toAnsi->buildBasicPlane()) tables->toAnsi = std::move(toAnsi);
  auto toUtf8 = std::make_unique<Utf8Table>();
  if (toUtf8->build(codePage)) tables->toUtf8 = std::move(toUtf8);
  return tables;
}

// The tables of `codePage`, built on its first use (about 10 ms) and kept for the process.
const CodePageTables& tablesFor(int codePage) {
  thread_local int cachedCodePage = -1;
  thread_local const CodePageTables* cached = nullptr;
  if (codePage == cachedCodePage) return *cached;
  static std::mutex mutex;
  // Never freed: a thread may still convert while the process ends.
  static auto* built = new std::map<int, std::unique_ptr<CodePageTables>>;
  std::lock_guard<std::mutex> lock(mutex);
  std::unique_ptr<CodePageTables>& slot = (*built)[codePage];
  if (!slot) slot = buildTables(codePage);
  cachedCodePage = codePage;
  cached = slot.get();
  return *cached;
}

// The text in the code page, as iconv would give it with the rules of utf8ToAnsi below; nothing
// if it holds a character of a plane that does not fit the table.
std::optional<std::string> toAnsiByTable(const AnsiTable& table, std::string_view utf8) {
  // Each character takes at least one byte of UTF-8 and gives at most two.
  std::string out(utf8.size() * sizeof(AnsiCharacter::bytes), '\0');
  char* next = out.data();
  const AnsiCharacter* basicPlane = table.basicPlane();
  const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned lead = bytes[i];
    const AnsiCharacter* c = nullptr;
    std::size_t n = 0;
    if (lead < 0x80) {
      c = basicPlane + lead;
      n = 1;
    } else if ((lead & 0xF0) == 0xE0 && lead != 0xED && i + 2 < size &&
               (bytes[i + 1] & 0xC0) == 0x80 && (lead != 0xE0 || bytes[i + 1] >= 0xA0) &&
               (bytes[i + 2] & 0xC0) == 0x80) {
      // Three bytes, neither overlong nor a surrogate: Hangul, CJK, most of the basic plane.
      c = basicPlane + ((lead & 0x0F) << 12 | (bytes[i + 1] & 0x3F) << 6 | (bytes[i + 2] & 0x3F));
      n = 3;
    } else {
      const std::string_view rest = utf8.substr(i);
      const Utf8Char character = decodeUtf8(rest);
      n = character.length;
      if (n == 0) {  // malformed: one "?" for its first byte, or for the cut-short end
        *next++ = REPLACEMENT_ANSI;
        if (isCutShortUtf8(rest)) break;
        ++i;
        continue;
      }
      const char32_t codePoint = character.codePoint;
      c = basicPlane + codePoint;
      if (codePoint >= AnsiTable::PLANE) {
        const AnsiCharacter* plane = table.plane(codePoint / AnsiTable::PLANE);
        if (plane == nullptr) return std::nullopt;
        c = plane == &AnsiTable::LACKING ? plane : plane + codePoint % AnsiTable::PLANE;
      }
    }
    if (c->lacking) {
      *next++ = REPLACEMENT_ANSI;
    } else {
      std::memcpy(next, c->bytes, sizeof c->bytes);
      next += c->size;
    }
    i += n;
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  return out;
}

// The text in UTF-8, as iconv would give it with the rules of ansiToUtf8 below.
std::string toUtf8ByTable(const Utf8Table& table, std::string_view ansi) {
  // Room for the most a byte gives, and for the last copy of a whole entry.
  std::string out(ansi.size() * Utf8Table::MOST_PER_BYTE + sizeof(Utf8Character::bytes), '\0');
  char* next = out.data();
  const auto* bytes = reinterpret_cast<const unsigned char*>(ansi.data());
  const std::size_t size = ansi.size();
  for (std::size_t i = 0; i < size;) {
    const Utf8Character* c = &table.single(bytes[i]);
    if (c->lead) {
      if (i + 1 == size) {  // cut short at the end
        next = std::copy(UTF8_REPLACEMENT.begin(), UTF8_REPLACEMENT.end(), next);
        break;
      }
      c = &table.pair(bytes[i], bytes[i + 1]);
    }
    std::memcpy(next, c->bytes, sizeof c->bytes);
    next += c->size;
    i += c->advance;
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  return out;
}

}  // namespace

int ansiCodePage() { return codePageSetting.load(); }

void setAnsiCodePage(int codePage) { codePageSetting.store(codePage); }

std::string convertUtf8ToAnsi(std::string_view utf8, int codePage) {
  if (const AnsiTable* table = tablesFor(codePage).toAnsi.get()) {
    if (auto out = toAnsiByTable(*table, utf8)) return std::move(*out);
  }
  thread_local Converter converter(true);
  iconv_t cd = converter.get(codePage);
  if (cd == nullptr) return utf8AsAsciiOnly(utf8);
  return convert(cd, utf8, utf8.size() + 16, [](std::string_view rest, bool) {
    // A character the code page lacks is skipped whole; a malformed byte alone.
    const std::size_t n = utf8CharLength(rest);
    return Skip{std::string_view(&REPLACEMENT_ANSI, 1), n == 0 ? 1 : n};
  });
}

std::string convertAnsiToUtf8(std::string_view ansi, int codePage) {
  if (const Utf8Table* table = tablesFor(codePage).toUtf8.get()) return toUtf8ByTable(*table, ansi);
  thread_local Converter converter(false);
  iconv_t cd = converter.get(codePage);
  if (cd == nullptr) return ansiAsAsciiOnly(ansi);
  return convert(cd, ansi, ansi.size() * 3 + 16, [](std::string_view, bool) {
    return Skip{UTF8_REPLACEMENT, 1};
  });
}

}  // namespace remoting
