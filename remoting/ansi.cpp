#include "remoting/ansi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace remoting {

namespace {

constexpr char REPLACEMENT_ANSI = '?';
constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";  // U+FFFD

#ifdef _WIN32
constexpr int DEFAULT_CODE_PAGE = 0;  // 0: the machine's, GetACP()
#else
constexpr int DEFAULT_CODE_PAGE = 949;
#endif

std::atomic<int> codePageSetting{DEFAULT_CODE_PAGE};
// The code page is a property of the process, like the machine's ACP it stands in for.

bool isAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The length of the well-formed UTF-8 sequence at the start of `s`, or 0 if it is not one.
std::size_t utf8SequenceLength(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto trail = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < s.size() && byte(i) >= lo && byte(i) <= hi;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return trail(1) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = lead == 0xED ? 0x9F : 0xBF;  // no surrogates
    return trail(1, lo, hi) && trail(2) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
    return trail(1, lo, hi) && trail(2) && trail(3) ? 4 : 0;
  }
  return 0;
}

// Every ANSI code page agrees with ASCII below 0x80, so plain ASCII text (all names, most
// values) needs no conversion at all. For a code page the converter does not know, the rest
// becomes the replacement: one per character of UTF-8, one per byte of ANSI text.
std::string utf8AsAsciiOnly(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const std::size_t n = utf8SequenceLength(utf8.substr(i));
    out += n == 1 ? utf8[i] : REPLACEMENT_ANSI;
    i += n == 0 ? 1 : n;
  }
  return out;
}

std::string ansiAsAsciiOnly(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (char c : ansi) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
    } else {
      out.append(REPLACEMENT_UTF8);
    }
  }
  return out;
}

#ifndef _WIN32

std::string iconvName(int codePage) {
  if (codePage == 65001) return "UTF-8";
  return "CP" + std::to_string(codePage);
}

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
    if (cd_ == INVALID) return nullptr;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return cd_;
  }

 private:
  static inline const iconv_t INVALID = reinterpret_cast<iconv_t>(-1);
  void close() {
    if (cd_ != INVALID) iconv_close(cd_);
    cd_ = INVALID;
    codePage_ = -1;
  }
  bool toAnsi_;
  int codePage_ = -1;
  iconv_t cd_ = INVALID;
};
// One per thread and direction: an iconv descriptor must not be shared between threads.

struct Skip {
  std::string_view replacement;  // appended in place of the bytes skipped
  std::size_t bytes;             // how many bytes to skip; 0 ends the conversion
};

// Runs `cd` over `in`; at each place it cannot convert, `onError` (given the rest of the input
// and whether it was cut short) says what to write and how far to skip. The output grows
// geometrically, so text full of errors still converts in linear time.
template <class OnError>
std::string convert(iconv_t cd, std::string_view in, std::size_t initialSize, OnError onError) {
  std::string out(initialSize, '\0');
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  std::size_t used = 0;
  while (inLeft > 0) {
    char* outPtr = out.data() + used;
    std::size_t outLeft = out.size() - used;
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    const int error = errno;
    used = out.size() - outLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (error == E2BIG) {
      out.resize(out.size() * 2 + 16);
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

#endif  // !_WIN32

}  // namespace

int ansiCodePage() {
#ifdef _WIN32
  const int setting = codePageSetting.load();
  return setting == 0 ? static_cast<int>(GetACP()) : setting;
#else
  return codePageSetting.load();
#endif
}

void setAnsiCodePage(int codePage) { codePageSetting.store(codePage); }

#ifdef _WIN32

namespace {

std::wstring toWide(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  const int size = static_cast<int>(text.size());
  const int n = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), n);
  return wide;
}

// The ANSI code pages hold no character beyond the basic plane (only UTF-8 and GB18030 do), and
// WideCharToMultiByte would replace each half of a surrogate pair on its own, giving "??" for one
// character; such a pair becomes one U+FFFD first, which ends as one "?".
void joinSurrogatePairs(UINT codePage, std::wstring& wide) {
  if (codePage == CP_UTF8 || codePage == 54936) return;
  std::size_t out = 0;
  for (std::size_t i = 0; i < wide.size(); ++i, ++out) {
    const bool pair = wide[i] >= 0xD800 && wide[i] <= 0xDBFF && i + 1 < wide.size() &&
                      wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF;
    wide[out] = pair ? L'\xFFFD' : wide[i];
    if (pair) ++i;
  }
  wide.resize(out);
}

bool fromWide(UINT codePage, DWORD flags, const std::wstring& wide, std::string& out) {
  const int size = static_cast<int>(wide.size());
  const int n =
      WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return false;
  out.assign(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, wide.data(), size, out.data(), n, nullptr, nullptr);
  return true;
}

}  // namespace

std::string utf8ToAnsi(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  // Invalid UTF-8 becomes U+FFFD here, which no ANSI code page holds: it ends as "?".
  std::wstring wide = toWide(CP_UTF8, utf8);
  const UINT codePage = static_cast<UINT>(ansiCodePage());
  joinSurrogatePairs(codePage, wide);
  std::string out;
  // No best fit: a character the code page lacks becomes "?", not a look-alike letter.
  if (fromWide(codePage, WC_NO_BEST_FIT_CHARS, wide, out)) return out;
  if (fromWide(codePage, 0, wide, out)) return out;  // code pages that refuse the flag
  return utf8AsAsciiOnly(utf8);
}

std::string ansiToUtf8(std::string_view ansi) {
  if (isAscii(ansi)) return std::string(ansi);
  const std::wstring wide = toWide(static_cast<UINT>(ansiCodePage()), ansi);
  std::string out;
  if (!wide.empty() && fromWide(CP_UTF8, 0, wide, out)) return out;
  return ansiAsAsciiOnly(ansi);
}

#else

std::string utf8ToAnsi(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  thread_local Converter converter(true);
  iconv_t cd = converter.get(ansiCodePage());
  if (cd == nullptr) return utf8AsAsciiOnly(utf8);
  return convert(cd, utf8, utf8.size() + 16, [](std::string_view rest, bool) {
    // A character the code page lacks is skipped whole; a malformed byte alone.
    const std::size_t n = utf8SequenceLength(rest);
    return Skip{std::string_view(&REPLACEMENT_ANSI, 1), n == 0 ? 1 : n};
  });
}

std::string ansiToUtf8(std::string_view ansi) {
  if (isAscii(ansi)) return std::string(ansi);
  thread_local Converter converter(false);
  iconv_t cd = converter.get(ansiCodePage());
  if (cd == nullptr) return ansiAsAsciiOnly(ansi);
  return convert(cd, ansi, ansi.size() * 3 + 16, [](std::string_view, bool) {
    return Skip{REPLACEMENT_UTF8, 1};
  });
}

#endif

}  // namespace remoting
