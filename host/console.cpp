// The host's output, converted for its reader: see console.h.
#include "host/console.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

bool ReaderWantsUtf8(const RenderOptions& options) {
  return FormatRowOf(options.format).object != nullptr;  // the object formats are JSON
}

#ifdef _WIN32
namespace {

// text in codePage as UTF-16; as much as converts (a text too long for the system's int is
// cut there).
std::wstring Widen(const std::string& text, UINT codePage) {
  int count = text.size() > 0x7fffffff ? 0x7fffffff : static_cast<int>(text.size());
  if (count == 0) return std::wstring();
  int need = MultiByteToWideChar(codePage, 0, text.data(), count, NULL, 0);
  if (need <= 0) return std::wstring();
  std::wstring wide(static_cast<size_t>(need), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), count, &wide[0], need);
  return wide;
}

}  // namespace

std::string AnswerAsUtf8(const std::string& text) {
  std::wstring wide = Widen(text, CP_ACP);
  if (wide.empty()) return std::string();
  int count = static_cast<int>(wide.size());
  int need = WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, NULL, 0, NULL, NULL);
  if (need <= 0) return std::string();
  std::string utf8(static_cast<size_t>(need), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), count, &utf8[0], need, NULL, NULL);
  return utf8;
}

bool WriteOutput(const std::string& text, bool utf8) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (out == NULL || out == INVALID_HANDLE_VALUE || !GetConsoleMode(out, &mode)) {
    if (fputs(text.c_str(), stdout) == EOF) return false;
    return fflush(stdout) == 0;
  }
  // A console: characters, not bytes, so its code page does not matter. What stdio holds goes
  // first, to keep the order.
  fflush(stdout);
  std::wstring wide = Widen(text, utf8 ? CP_UTF8 : CP_ACP);
  const size_t kPiece = 8192;  // older consoles refuse long writes
  for (size_t at = 0; at < wide.size();) {
    size_t left = wide.size() - at;
    DWORD ask = static_cast<DWORD>(left < kPiece ? left : kPiece);
    if (ask < left && ask > 1 && wide[at + ask - 1] >= 0xD800 && wide[at + ask - 1] <= 0xDBFF) ask--;
    DWORD written = 0;
    if (!WriteConsoleW(out, wide.data() + at, ask, &written, NULL) || written == 0) return false;
    at += written;
  }
  return true;
}
#else
std::string AnswerAsUtf8(const std::string& text) { return text; }

bool WriteOutput(const std::string& text, bool) {
  if (fputs(text.c_str(), stdout) == EOF) return false;
  return fflush(stdout) == 0;
}
#endif

TickerView ViewForReader(const TickerView& view, const RenderOptions& options) {
  if (!ReaderWantsUtf8(options)) return view;
  TickerView converted = view;
  converted.feed = AnswerAsUtf8(view.feed);
  converted.image = AnswerAsUtf8(view.image);
  for (Headline& headline : converted.headlines) {
    headline.title = AnswerAsUtf8(headline.title);
    headline.link = AnswerAsUtf8(headline.link);
  }
  return converted;
}
