// The conversion of remoting/ansi.h on Windows: the system's own, between the code page and
// UTF-16.
#include <atomic>
#include <string>

#include <windows.h>

#include "remoting/ansi_platform.h"

namespace remoting {

namespace {

// The code page is a property of the process, like the machine's ACP it stands in for.
std::atomic<int> codePageSetting{0};  // 0: the machine's, GetACP()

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

int ansiCodePage() {
  const int setting = codePageSetting.load();
  return setting == 0 ? static_cast<int>(GetACP()) : setting;
}

void setAnsiCodePage(int codePage) { codePageSetting.store(codePage); }

std::string convertUtf8ToAnsi(std::string_view utf8, int codePage) {
  // Invalid UTF-8 becomes U+FFFD here, which no ANSI code page holds: it ends as "?".
  std::wstring wide = toWide(CP_UTF8, utf8);
  const auto page = static_cast<UINT>(codePage);
  joinSurrogatePairs(page, wide);
  std::string out;
  // No best fit: a character the code page lacks becomes "?", not a look-alike letter.
  if (fromWide(page, WC_NO_BEST_FIT_CHARS, wide, out)) return out;
  if (fromWide(page, 0, wide, out)) return out;  // code pages that refuse the flag
  return utf8AsAsciiOnly(utf8);
}

std::string convertAnsiToUtf8(std::string_view ansi, int codePage) {
  const std::wstring wide = toWide(static_cast<UINT>(codePage), ansi);
  std::string out;
  if (!wide.empty() && fromWide(CP_UTF8, 0, wide, out)) return out;
  return ansiAsAsciiOnly(ansi);
}

}  // namespace remoting
