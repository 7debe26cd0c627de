// The rule by which the module names its settings file, pure and header-only: the module
// derives its own settings path by it, and a host reads it through the status report's header
// for a module it could not load.
#pragma once

#include <cstddef>

// The rule by which a module at modulePath names its settings file, for a host whose module
// could not be loaded: the three characters after the last full stop of the file name become
// "ini", a shorter extension is replaced by "ini", and a name without one gets ".ini".
// isSeparator tells the characters that end a directory part. Writes into area (size bytes);
// returns 0, or 1 when it does not fit.
inline int SettingsPathFor(const char* modulePath, bool (*isSeparator)(char), char* area,
                           size_t size) {
  size_t length = 0, dot = 0;
  bool dotSeen = false;
  for (; modulePath[length] != '\0'; length++) {
    if (isSeparator(modulePath[length])) {
      dotSeen = false;  // only a full stop of the file name counts
    } else if (modulePath[length] == '.') {
      dot = length;
      dotSeen = true;
    }
  }
  size_t keep = !dotSeen ? length : length - dot - 1 >= 3 ? length : dot + 1;
  size_t total = !dotSeen ? length + 4 : length - dot - 1 >= 3 ? length : dot + 4;
  if (length + 1 > size || total + 1 > size) return 1;
  for (size_t i = 0; i < keep; i++) area[i] = modulePath[i];
  if (!dotSeen) {
    area[length] = '.';
    area[length + 1] = 'i';
    area[length + 2] = 'n';
    area[length + 3] = 'i';
  } else {
    area[dot + 1] = 'i';
    area[dot + 2] = 'n';
    area[dot + 3] = 'i';
  }
  area[total] = '\0';
  return 0;
}
