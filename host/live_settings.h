// What a running --watch follows of the settings file the user edits: the file's identity
// (device, inode, size, modification time), looked at with one stat a poll, so a change made by
// --add, --import-opml or an editor (which replaces the file or writes it over) is seen at the
// next poll and the module loaded again with it.
#pragma once

#include <string>

// The settings file as one stat saw it.
struct SettingsLook {
  bool present = false;         // something was at the path
  unsigned long long device = 0;  // its device
  unsigned long long inode = 0;   // its inode (0 on Windows)
  long long size = 0;           // its size in bytes
  long long seconds = 0;        // its modification time, seconds
  long nanoseconds = 0;         // and nanoseconds (0 where the system keeps none)
};

// The settings file at path now (a link is followed).
SettingsLook LookAtSettings(const std::string& path);

// True when the two looks saw the same file unchanged.
bool SameSettings(const SettingsLook& a, const SettingsLook& b);
