// Text encoding conversion on Windows: MultiByteToWideChar from the feed's code page, then
// WideCharToMultiByte into the target's. Character set names are mapped to code pages here.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"

namespace {

const int kWideCapacity = 8192;  // UTF-16 units converted at most; longer texts are cut
WCHAR g_wide[kWideCapacity];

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

}  // namespace

int ConvertText(const char* from, const char* to, const char* text, size_t count, char* area,
                size_t size) {
  if (size == 0) return 2;
  area[0] = '\0';
  UINT source = CodePageOf(from);
  UINT target = to == NULL ? GetACP() : CodePageOf(to);
  if (source == 0 || target == 0) return 1;
  if (count == 0) return 0;
  int result = 0;
  int inCount = count > static_cast<size_t>(kWideCapacity) ? kWideCapacity : static_cast<int>(count);
  if (static_cast<size_t>(inCount) < count) result = 2;
  int wide = MultiByteToWideChar(source, 0, text, inCount, g_wide, kWideCapacity);
  if (wide == 0) return 1;
  // The code pages of several bytes a character have no default character but their own.
  BOOL usedDefault = FALSE;
  const char* defaultChar = target == CP_UTF8 || target >= 50000 ? NULL : "?";
  BOOL* usedFlag = defaultChar ? &usedDefault : NULL;
  int room = size - 1 > 0x7fffffff ? 0x7fffffff : static_cast<int>(size - 1);
  for (;;) {
    int need = WideCharToMultiByte(target, 0, g_wide, wide, NULL, 0, defaultChar, usedFlag);
    if (need <= room) break;
    result = 2;
    // Shrink in proportion, then by one, never parting a surrogate pair.
    int fewer = static_cast<int>(static_cast<long long>(wide) * room / need);
    wide = fewer < wide ? fewer : wide - 1;
    if (wide > 0 && g_wide[wide - 1] >= 0xD800 && g_wide[wide - 1] <= 0xDBFF) wide--;
    if (wide <= 0) return 2;
  }
  int written = WideCharToMultiByte(target, 0, g_wide, wide, area, room, defaultChar, usedFlag);
  area[written > 0 ? written : 0] = '\0';
  return result;
}

void ConvertTextRelease() {}
