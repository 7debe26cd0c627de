// Text encoding conversion on Windows: MultiByteToWideChar from the feed's code page, then
// WideCharToMultiByte into the target's. Character set names are mapped to code pages here.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace {

const int kWideCapacity = 8192;  // UTF-16 units converted at most; longer texts are cut

struct CodePageName {
  const char* name;
  UINT codePage;
};

// The names feeds declare, as the registry of character sets spells them, and their aliases.
const CodePageName kCodePages[] = {
    {"UTF-8", CP_UTF8},          {"UTF8", CP_UTF8},           {"US-ASCII", 20127},
    {"ASCII", 20127},            {"ISO-8859-1", 28591},       {"LATIN1", 28591},
    {"ISO-8859-2", 28592},       {"ISO-8859-3", 28593},       {"ISO-8859-4", 28594},
    {"ISO-8859-5", 28595},       {"ISO-8859-6", 28596},       {"ISO-8859-7", 28597},
    {"ISO-8859-8", 28598},       {"ISO-8859-9", 28599},       {"ISO-8859-13", 28603},
    {"ISO-8859-15", 28605},      {"WINDOWS-1250", 1250},      {"WINDOWS-1251", 1251},
    {"WINDOWS-1252", 1252},      {"WINDOWS-1253", 1253},      {"WINDOWS-1254", 1254},
    {"WINDOWS-1255", 1255},      {"WINDOWS-1256", 1256},      {"WINDOWS-1257", 1257},
    {"WINDOWS-1258", 1258},      {"CP1252", 1252},            {"KOI8-R", 20866},
    {"KOI8-U", 21866},           {"SHIFT_JIS", 932},          {"EUC-JP", 20932},
    {"GB2312", 936},             {"GBK", 936},                {"BIG5", 950},
    {"EUC-KR", 949},             {"ISO-2022-JP", 50220}};

bool SameName(const char* a, const char* b) {
  for (; *a && *b; a++, b++) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 'a' + 'A') : *b;
    if (x == '_') x = '-';
    if (y == '_') y = '-';
    if (x != y) return false;
  }
  return *a == *b;
}

// The code page called name, or 0 when it is not known here.
UINT CodePageOf(const char* name) {
  for (const CodePageName& row : kCodePages)
    if (SameName(name, row.name)) return row.codePage;
  return 0;
}

bool IsHighSurrogate(WCHAR unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(WCHAR unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Makes each surrogate pair in units[0, wide) one '?', in place; answers the units left. No
// code page of this list but UTF-8 holds a character beyond the basic plane, and the system
// would give one default character per unit.
int PairsAsOneDefault(WCHAR* units, int wide) {
  int kept = 0;
  for (int i = 0; i < wide; i++) {
    if (IsHighSurrogate(units[i]) && i + 1 < wide && IsLowSurrogate(units[i + 1])) {
      units[kept++] = L'?';
      i++;
    } else {
      units[kept++] = units[i];
    }
  }
  return kept;
}

// Converts units[0, wide) into the target code page at area (room bytes), as much as fits,
// never parting a surrogate pair. Sets *written; returns 0, or 2 when it was cut.
int WideToTarget(UINT target, WCHAR* units, int wide, char* area, int room, int* written) {
  *written = 0;
  // The code pages of several bytes a character have no default character but their own, and
  // take no flags.
  BOOL usedDefault = FALSE;
  const char* defaultChar = target == CP_UTF8 || target >= 50000 ? NULL : "?";
  BOOL* usedFlag = defaultChar ? &usedDefault : NULL;
  // No look-alike in place of a character the code page lacks: a best fit makes infinity the
  // digit 8 and minus 5 a hyphen and 5, which say something else; '?' says something is missing.
  DWORD flags = defaultChar ? WC_NO_BEST_FIT_CHARS : 0;
  if (defaultChar) wide = PairsAsOneDefault(units, wide);
  int result = 0;
  for (;;) {
    int need = WideCharToMultiByte(target, flags, units, wide, NULL, 0, defaultChar, usedFlag);
    if (need <= room) break;
    result = 2;
    // Shrink in proportion, then by one.
    int fewer = static_cast<int>(static_cast<long long>(wide) * room / need);
    wide = fewer < wide ? fewer : wide - 1;
    if (wide > 0 && IsHighSurrogate(units[wide - 1])) wide--;
    if (wide <= 0) return 2;
  }
  int got = WideCharToMultiByte(target, flags, units, wide, area, room, defaultChar, usedFlag);
  *written = got > 0 ? got : 0;
  return result;
}

bool IsUtf16(const char* name, bool* bigEndian) {
  *bigEndian = SameName(name, "UTF-16BE");
  return *bigEndian || SameName(name, "UTF-16LE");
}

// UTF-16 needs no first conversion: its units go to the target a buffer at a time, so a whole
// copy converts through the one fixed buffer (kWideCapacity units of the caller's).
int ConvertUtf16(bool bigEndian, UINT target, WCHAR* units, const char* text, size_t count,
                 char* area, size_t size) {
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t total = count / 2, at = 0, out = 0;
  while (at < total) {
    int n = total - at > static_cast<size_t>(kWideCapacity) ? kWideCapacity : static_cast<int>(total - at);
    for (int i = 0; i < n; i++) {
      const unsigned char* unit = bytes + 2 * (at + i);
      units[i] = static_cast<WCHAR>(bigEndian ? (unit[0] << 8) | unit[1] : unit[0] | (unit[1] << 8));
    }
    // A pair parted by the buffer's end waits for the next round.
    if (at + n < total && n > 1 && IsHighSurrogate(units[n - 1])) n--;
    size_t room = size - 1 - out;
    int written = 0;
    int cut = WideToTarget(target, units, n, area + out, room > 0x7fffffff ? 0x7fffffff : static_cast<int>(room),
                           &written);
    out += static_cast<size_t>(written);
    at += static_cast<size_t>(n);
    if (cut) {
      area[out] = '\0';
      return 2;
    }
  }
  area[out] = '\0';
  return 0;
}

}  // namespace

int ConvertText(const char* from, const char* to, const char* text, size_t count, char* area,
                size_t size) {
  if (size == 0) return 2;
  area[0] = '\0';
  // The call's own units: threads convert at the same time (a report beside a data call).
  WCHAR units[kWideCapacity];
  UINT target = to == NULL ? GetACP() : CodePageOf(to);
  bool bigEndian = false;
  if (target != 0 && IsUtf16(from, &bigEndian))
    return ConvertUtf16(bigEndian, target, units, text, count, area, size);
  UINT source = CodePageOf(from);
  if (source == 0 || target == 0) return 1;
  if (count == 0) return 0;
  int result = 0;
  int inCount = count > static_cast<size_t>(kWideCapacity) ? kWideCapacity : static_cast<int>(count);
  if (static_cast<size_t>(inCount) < count) result = 2;
  int wide = MultiByteToWideChar(source, 0, text, inCount, units, kWideCapacity);
  if (wide == 0) return 1;
  int room = size - 1 > 0x7fffffff ? 0x7fffffff : static_cast<int>(size - 1);
  int written = 0;
  if (WideToTarget(target, units, wide, area, room, &written)) result = 2;
  area[written] = '\0';
  return result;
}

void ConvertTextRelease() {}

bool HostTextIsUtf8() { return GetACP() == CP_UTF8; }
