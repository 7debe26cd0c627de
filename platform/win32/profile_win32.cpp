// Settings files on Windows, through the system's own profile functions.
#include <windows.h>

#include <cstring>

#include "base/bounded.h"
#include "platform/platform.h"

namespace {

// A settings file is a few lines: a directory or a file over this reads as absent and is not
// written back, so nothing is read without bound.
const ULONGLONG kSettingsFileLimit = 1024 * 1024;

// False when file exists but is no settings file (a directory, or larger than the limit).
bool UsableSettingsFile(const char* file) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(file, GetFileExInfoStandard, &data)) return true;  // absent
  ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) == 0 && size <= kSettingsFileLimit;
}

}  // namespace

int ProfileReadInt(const char* section, const char* key, int def, const char* file) {
  if (!UsableSettingsFile(file)) return def;
  // The system answers the default for an absent file, section or key and for an empty value.
  return static_cast<int>(GetPrivateProfileIntA(section, key, def, file));
}

size_t ProfileReadString(const char* section, const char* key, const char* def, char* area,
                         size_t size, const char* file) {
  if (size == 0) return 0;
  DWORD count = size > 0x7fffffffU ? 0x7fffffffU : static_cast<DWORD>(size);
  if (!UsableSettingsFile(file)) {
    CopyText(area, size, def ? def : "");
    return strlen(area);
  }
  // An empty default, so an empty value is told apart from a present one: the system would
  // answer an empty value as it stands, where the default is wanted.
  DWORD got = GetPrivateProfileStringA(section, key, "", area, count, file);
  if (got > 0) return got;
  CopyText(area, size, def ? def : "");
  return strlen(area);
}

int ProfileWriteString(const char* section, const char* key, const char* value, const char* file) {
  if (!UsableSettingsFile(file)) return 1;
  // The file already holds the value: the system call would rewrite it for nothing. (It does
  // not say whether the bytes would change, so the value it reads back is compared.)
  char held[64];
  size_t length = strlen(value);
  if (length > 0 && length < sizeof held &&
      GetPrivateProfileStringA(section, key, "", held, sizeof held, file) == length &&
      strcmp(held, value) == 0)
    return 0;
  return WritePrivateProfileStringA(section, key, value, file) ? 0 : 1;
}

bool ProfileKeyPresent(const char* section, const char* key, const char* file) {
  if (!UsableSettingsFile(file)) return false;
  // The system answers the default only for a key it does not find; an empty value is found.
  static const char kAbsent[] = "\x01";
  char held[4];
  return GetPrivateProfileStringA(section, key, kAbsent, held, sizeof held, file) != 1 ||
         strcmp(held, kAbsent) != 0;
}

int ProfileAddString(const char* section, const char* key, const char* value, const char* file) {
  if (!UsableSettingsFile(file)) return 1;
  if (ProfileKeyPresent(section, key, file)) return 0;
  return WritePrivateProfileStringA(section, key, value, file) ? 0 : 1;
}
