// The user's own places for the host's files: the private directory where a running --watch
// leaves what it shows (for --open), the cache place that holds private copies of the module,
// and the configuration place of the settings files. Files in the private directory are read
// and written through a checked handle of that directory, so nobody else can plant or read them.
#pragma once

#include <string>

// A directory of the user's own: $XDG_RUNTIME_DIR/rdfticker, else <cache place>/rdfticker.
// The empty text when neither can be made or one is not private (*why says why).
std::string PrivateDirectory(std::string* why);

// The user's cache place for the host: $XDG_CACHE_HOME/rdfticker, else ~/.cache/rdfticker
// (on Windows %LOCALAPPDATA%\rdfticker). The empty text when no home is known (HOME unset
// or relative).
std::string CacheDirectory();

// The user's configuration place: $XDG_CONFIG_HOME/rdfticker, else ~/.config/rdfticker (on
// Windows %APPDATA%\rdfticker). The empty text when no home is known (HOME unset or
// relative).
std::string ConfigDirectory();

// Makes directory and its missing parents with mode 0700 (on POSIX through checked handles, as
// OpenCheckedDirectory with directory itself the user's own). False when it is not such a
// directory afterwards.
bool MakeDirectories(const std::string& directory);

// Opens the absolute path directory by a walk down from the root: each directory opened
// through the handle of the one above it without following a link (O_DIRECTORY | O_NOFOLLOW)
// and checked on its own handle, so nothing can be swapped in between. Every directory on the
// way must be the user's or root's and writable by nobody else (root's sticky directories, as
// /tmp, excepted); a link on the way is followed only when the user or root made it, its
// target walked the same way. The last own levels must be directories of the user's own, no
// link, whose mode has none of the closed bits (022: nobody else may write; 077: nobody else
// may open). With make, missing directories are made (mode 0700) through their parent's
// handle. Returns the handle, or -1 with *why set. POSIX only.
int OpenCheckedDirectory(const std::string& directory, int own, int closed, bool make,
                         std::string* why);

// Replaces name in the checked directory handle directory (shown in messages) with bytes: a
// new file of mode made and renamed over the old one there. False with *why set on failure.
// POSIX only.
bool WriteFileAt(int directory, const std::string& shown, const std::string& name,
                 const std::string& bytes, int mode, std::string* why);

// Makes name in the checked directory handle directory (shown in messages) a symbolic link to
// target, unless it is one already: a new link renamed over what is there, so a reader sees
// the old one or the new one. False with *why set on failure. POSIX only.
bool ReplaceLinkAt(int directory, const std::string& shown, const std::string& name,
                   const std::string& target, std::string* why);

// Sixteen hexadecimal digits from the system's random source: a part of a name nobody else
// can guess or match by chance.
std::string RandomName();

// Replaces directory/name with bytes through a checked handle of directory (the user's own,
// open to nobody else): a new file of mode 0600 renamed over the old one. False on failure,
// with *why set.
bool WritePrivateFile(const std::string& directory, const std::string& name,
                      const std::string& bytes, std::string* why);

// Reads directory/name through a checked handle: the directory and the file must be the
// user's own and open to nobody else, the file a plain file (no link). 1 when read, 0 when it
// does not exist, -1 when refused or unreadable (*why says why).
int ReadPrivateFile(const std::string& directory, const std::string& name, std::string* bytes,
                    std::string* why);

// Replaces path with bytes: a temporary file beside it, renamed over it, so a reader sees the
// old file or the new one whole. The new file keeps the old one's permissions (0644 for a new
// one) and a link at path is written through. False on failure, with *why set.
bool ReplaceWholeFile(const std::string& path, const std::string& bytes, std::string* why);

// The whole file at path into *bytes; false when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string* bytes);

// path made absolute and free of links; path itself when that fails.
std::string RealPath(const std::string& path);

// Sixteen hexadecimal digits that stand for text (FNV-1a, 64 bits): a short file name for a
// long path.
std::string NameFor(const std::string& text);
