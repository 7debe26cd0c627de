// One stat of the settings file, in the form each system gives it.
#include "host/live_settings.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

SettingsLook LookAtSettings(const std::string& path) {
  SettingsLook look;
  struct stat st;
  // A failed stat leaves present false and the rest zero, so two such looks compare equal and a
  // file appearing or vanishing shows as a change.
  if (stat(path.c_str(), &st) != 0) return look;
  look.present = true;
  look.device = static_cast<unsigned long long>(st.st_dev);
  look.inode = static_cast<unsigned long long>(st.st_ino);
  look.size = static_cast<long long>(st.st_size);
#ifdef _WIN32
  look.seconds = static_cast<long long>(st.st_mtime);
#else
  look.seconds = static_cast<long long>(st.st_mtim.tv_sec);
  look.nanoseconds = static_cast<long>(st.st_mtim.tv_nsec);
#endif
  return look;
}

// The inode tells a replaced file from the old one even when size and time agree.
bool SameSettings(const SettingsLook& a, const SettingsLook& b) {
  return a.present == b.present && a.device == b.device && a.inode == b.inode &&
         a.size == b.size && a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}
