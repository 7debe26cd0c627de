// The user's own files (settings, OPML) as the host reads and writes them: read through one
// guarded open that takes a regular file alone (no FIFO or device that could block or never
// end), within a size cap; a new file made only where nothing is, a link of any kind
// included; and a replacement through the checked handle of its directory, which also clears
// the host's own temporary files that a killed run left there.
#pragma once

#include <cstddef>
#include <string>

// How a guarded read came out.
enum UserFileRead {
  kUserFileRead = 0,     // *bytes holds the whole file
  kUserFileAbsent = 1,   // nothing is at the path
  kUserFileRefused = 2,  // something is there but may not or cannot be read (*why says why)
};

// The most bytes the host reads of an OPML file (a list of 20,000 feeds is about 3 MiB).
const size_t kOpmlFileLimit = 16 * 1024 * 1024;

// Reads the file at path into *bytes: opened without waiting and without making it the
// controlling terminal, taken only when it is a regular file of at most limit bytes, then read
// through that handle. A file that grows beyond limit while read is refused as well.
UserFileRead ReadUserFile(const std::string& path, size_t limit, std::string* bytes,
                          std::string* why);

// Reads name in the checked directory handle directory (its path shown in messages) as
// ReadUserFile reads a path, name opened without following a link; the file must also be the
// user's own and open to nobody else. POSIX only.
UserFileRead ReadUserFileAt(int directory, const std::string& shown, const std::string& name,
                            size_t limit, std::string* bytes, std::string* why);

// Reads the file open at fd (left open) to its end into *bytes: false when it is no regular
// file, holds or grows to more than limit bytes, or a read fails. POSIX only.
bool ReadRegularHandle(int fd, size_t limit, std::string* bytes);

// Makes path a new file holding bytes, only when nothing at all is at path (a dangling or any
// other link, a file that cannot be read, a FIFO: all count as there). Returns 0 when written,
// 1 when something is there, 2 when it cannot be written (*why says why; a file this call
// made is removed again).
int CreateUserFile(const std::string& path, const std::string& bytes, std::string* why);

// How ReplaceUserFile came out.
enum UserFileReplace {
  kUserFileReplaced = 0,    // the file holds bytes now
  kUserFileChanged = 1,     // it no longer held *before: nothing was written
  kUserFileNotWritten = 2,  // it cannot be written (*why says why)
};

// Replaces the file at path (a link is written through) with bytes, provided it still holds
// *before (is still absent, when before is NULL). The new file is written beside it and
// renamed over it, so a reader sees the old file or the new one whole, and keeps the old one's
// permissions. On POSIX this happens under the lock the module's own write-back of the file
// takes (an flock on "<file>.~part", the name the new file is written under, made through a
// handle of the directory), so the host's edit and the module's write never undo each other;
// the host's temporary files of the older "<file>.<pid>.~new" pattern whose process is gone are
// removed first, where the directory is the user's own and nobody else may write it.
UserFileReplace ReplaceUserFile(const std::string& path, const std::string* before,
                                const std::string& bytes, std::string* why);
