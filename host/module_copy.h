// Private copies of the module, each with a settings file of its own beside it: the module reads
// the settings file named after its own file, so a copy under the user's cache place can read a
// settings file the user keeps anywhere (a link to it), or one the host writes for one run (a
// single feed of the list). On POSIX a copy's directory is checked on the way down through
// handles and kept open: the copy is written, loaded and removed through that handle alone.
#pragma once

#include <string>

// A module copy and the settings file it reads.
struct ModuleCopy {
  std::string module;    // the copy's path
  std::string settings;  // the settings file beside it
  int directory = -1;    // the checked handle of the directory holding both; -1 for none
};

// Makes directory/name<the module's extension> a copy of module, written again only when its
// bytes differ (an upgraded module), with its settings file name.ini a symbolic link to the
// absolute path settings. own is how many of directory's last levels are the host's own
// (OpenCheckedDirectory). False with *why set on failure (Windows: no links, always false).
bool LinkedCopy(const std::string& module, const std::string& directory, int own,
                const std::string& name, const std::string& settings, ModuleCopy* copy,
                std::string* why);

// Makes a fresh copy of the module in directory, named after stem with this process's number
// and a random part, with its settings file holding settingsText; from is the copy the bytes
// are read from when it has a directory, else the file module. Before anything is made there,
// the directory is checked (own levels as for LinkedCopy) and the copies of this kind whose
// process ended without removing them are swept through its handle. False with *why set on
// failure.
bool OneRunCopy(const std::string& module, const ModuleCopy& from, const std::string& directory,
                int own, const std::string& stem, const std::string& settingsText,
                ModuleCopy* copy, std::string* why);

// True when name is one that OneRunCopy gives a file: "<stem>-<digits>-<16 lowercase
// hexadecimal digits>" followed by extension or ".ini", or such a name followed by
// ".<16 lowercase hexadecimal digits>.~new" (a file being written); *pid is the digits.
bool IsOneRunName(const std::string& name, const std::string& extension, long* pid);

// Replaces the settings file of copy with text, through its directory. False with *why set.
bool RewriteCopySettings(const ModuleCopy& copy, const std::string& text, std::string* why);

// Removes path, one of copy's files, through copy's directory; no operation for the empty
// path.
void RemoveCopyFile(const ModuleCopy& copy, const std::string& path);

// Closes copy's directory handle.
void CloseCopy(ModuleCopy* copy);
