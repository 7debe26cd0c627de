// Private copies of the module, each with a settings file of its own beside it: the module reads
// the settings file named after its own file, so a copy under the user's cache place can read a
// settings file the user keeps anywhere (a link to it), or one the host writes for one run (a
// single feed of the list).
#pragma once

#include <string>

// A module copy and the settings file it reads.
struct ModuleCopy {
  std::string module;    // the copy's path
  std::string settings;  // the settings file beside it
};

// Makes directory/name<the module's extension> a copy of module, written again only when its
// bytes differ (an upgraded module), with its settings file name.ini a symbolic link to the
// absolute path settings. False with *why set on failure (Windows: no links, always false).
bool LinkedCopy(const std::string& module, const std::string& directory, const std::string& name,
                const std::string& settings, ModuleCopy* copy, std::string* why);

// Makes directory/name<the module's extension> a fresh copy of module with its settings file
// holding settingsText. False with *why set on failure.
bool OneRunCopy(const std::string& module, const std::string& directory, const std::string& name,
                const std::string& settingsText, ModuleCopy* copy, std::string* why);

// Removes the files of one-run copies in directory whose process ("<name>-<pid>.<ext>") has
// ended without removing them (it was killed). No operation on Windows.
void RemoveLeftCopies(const std::string& directory);

// Removes a file of a copy; no operation for the empty path.
void RemoveCopyFile(const std::string& path);
