// Settings files on Windows, through the system's own profile functions.
#include <windows.h>

#include <cstring>

#include "platform/platform.h"
#include "platform/win32/bounded_win32.h"

int ProfileReadInt(const char* section, const char* key, int def, const char* file) {
  // The system answers the default for an absent file, section or key and for an empty value.
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, file));
}

size_t ProfileReadString(const char* section, const char* key, const char* def, char* area,
                         size_t size, const char* file) {
  if (size == 0) return 0;
  DWORD count = size > 0x7fffffffU ? 0x7fffffffU : static_cast<DWORD>(size);
  // An empty default, so an empty value is told apart from a present one: the system would
  // answer an empty value as it stands, where the default is wanted.
  DWORD got = GetPrivateProfileStringA(section, key, "", area, count, file);
  if (got > 0) return got;
  CopyBounded(area, size, def ? def : "");
  return strlen(area);
}

int ProfileWriteString(const char* section, const char* key, const char* value, const char* file) {
  return WritePrivateProfileStringA(section, key, value, file) ? 0 : 1;
}
