// Settings files on POSIX, read and written with the rules the Windows profile functions apply
// to the same files: section and key names compare without regard to case, white space around
// names and values is ignored, one pair of matching quotes around a value is removed.
#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/platform.h"

namespace {

const size_t kChunk = 4096;
const size_t kLineCapacity = 8192;  // longer lines are seen cut; no value read is this long
const char kTemporarySuffix[] = ".~part";
// A settings file is a few lines. Anything larger (a sparse 1 GB file, /dev/zero) reads as
// absent, so nothing is read without bound and nothing is written back dense.
const off_t kSettingsFileLimit = 1024 * 1024;

// Opens file for reading as a settings file: a regular file of at most kSettingsFileLimit
// bytes. Opened without blocking, so a FIFO or a device cannot hang the host in open. Returns
// the descriptor (reads block again) and its stat, or -1 with errno ENOENT when it is absent.
int OpenSettingsFile(const char* file, struct stat* st) {
  int fd = open(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_size > kSettingsFileLimit) {
    close(fd);
    errno = EINVAL;
    return -1;
  }
  int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

enum LineKind { kLineOther, kLineSection, kLineKey };

struct ParsedLine {
  LineKind kind;
  const char* name;  // section or key name, trimmed
  size_t nameLength;
  const char* value;  // value, trimmed, quotes removed
  size_t valueLength;
};

// Classifies one line (without its '\n'). lastNonBlank is the line's last non-blank character
// even when line holds only its first length bytes (cut).
ParsedLine ParseLine(const char* line, size_t length, bool cut, char lastNonBlank) {
  ParsedLine parsed = {kLineOther, NULL, 0, NULL, 0};
  size_t i = 0;
  while (i < length && IsBlank(line[i])) i++;
  if (i == length || line[i] == ';') return parsed;
  if (line[i] == '[') {
    const char* start = line + i + 1;
    const char* close = static_cast<const char*>(memchr(start, ']', length - i - 1));
    const char* end = close ? close : line + length;
    while (start < end && IsBlank(*start)) start++;
    while (end > start && IsBlank(end[-1])) end--;
    parsed.kind = kLineSection;
    parsed.name = start;
    parsed.nameLength = static_cast<size_t>(end - start);
    return parsed;
  }
  const char* equals = static_cast<const char*>(memchr(line + i, '=', length - i));
  if (equals == NULL) return parsed;
  const char* keyEnd = equals;
  while (keyEnd > line + i && IsBlank(keyEnd[-1])) keyEnd--;
  const char* value = equals + 1;
  const char* valueEnd = line + length;
  while (value < valueEnd && IsBlank(*value)) value++;
  while (valueEnd > value && IsBlank(valueEnd[-1])) valueEnd--;
  if (value < valueEnd && (*value == '"' || *value == '\'')) {
    // The closing quote is the line's last non-blank character, which a cut line may not hold.
    bool closed = cut ? lastNonBlank == *value : (valueEnd - value >= 2 && valueEnd[-1] == *value);
    if (closed) {
      value++;
      if (!cut) valueEnd--;
    }
  }
  parsed.kind = kLineKey;
  parsed.name = line + i;
  parsed.nameLength = static_cast<size_t>(keyEnd - (line + i));
  parsed.value = value;
  parsed.valueLength = static_cast<size_t>(valueEnd - value);
  return parsed;
}

// ASCII letters fold to lower case; every other byte stands for itself, whatever locale the
// host set, so the index's hash and the comparison agree on what is the same name.
unsigned char FoldLetter(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

bool SameNames(const char* a, size_t aLength, const char* b, size_t bLength) {
  if (aLength != bLength) return false;
  for (size_t i = 0; i < aLength; i++)
    if (FoldLetter(static_cast<unsigned char>(a[i])) != FoldLetter(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool SameName(const char* name, size_t length, const char* wanted) {
  return SameNames(name, length, wanted, strlen(wanted));
}

// Reads a file line by line through a fixed buffer, without allocating, or the same lines out
// of bytes already in memory (fd < 0).
struct LineReader {
  int fd;
  off_t left;        // bytes the file may still give: it may grow while it is read
  const char* data;  // chunk, or the bytes in memory
  size_t position;
  size_t filled;
  char chunk[kChunk];
  char line[kLineCapacity];
};

// Reads the next line into reader->line. Returns false at the end of the file.
bool NextLine(LineReader* reader, size_t* length, bool* cut, char* lastNonBlank) {
  *length = 0;
  *cut = false;
  *lastNonBlank = '\0';
  bool any = false;
  for (;;) {
    if (reader->position == reader->filled) {
      if (reader->fd < 0 || reader->left <= 0) return any;
      size_t ask = reader->left < static_cast<off_t>(kChunk) ? static_cast<size_t>(reader->left) : kChunk;
      ssize_t n = read(reader->fd, reader->chunk, ask);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return any;
      reader->left -= n;
      reader->data = reader->chunk;
      reader->position = 0;
      reader->filled = static_cast<size_t>(n);
    }
    any = true;
    char c = reader->data[reader->position++];
    if (c == '\n') return true;
    if (!IsBlank(c)) *lastNonBlank = c;
    if (*length < kLineCapacity)
      reader->line[(*length)++] = c;
    else
      *cut = true;
  }
}

// Copies the value of a key line into area, cut to size - 1. False (nothing copied) when the
// value is empty.
bool CopyValue(const ParsedLine& parsed, char* area, size_t size) {
  if (parsed.valueLength == 0 || size == 0) return false;
  size_t n = parsed.valueLength < size - 1 ? parsed.valueLength : size - 1;
  memcpy(area, parsed.value, n);
  area[n] = '\0';
  return true;
}

// Finds the value of key in section in what reader reads. Returns true and copies it (cut to
// size - 1) when the key is present with a non-empty value.
bool FindValue(LineReader* reader, const char* section, const char* key, char* area, size_t size) {
  bool inSection = false;
  size_t length;
  bool cut;
  char last;
  while (NextLine(reader, &length, &cut, &last)) {
    ParsedLine parsed = ParseLine(reader->line, length, cut, last);
    if (parsed.kind == kLineSection) {
      // The first section of that name is the one that counts.
      if (inSection) return false;
      inSection = SameName(parsed.name, parsed.nameLength, section);
    } else if (inSection && parsed.kind == kLineKey &&
               SameName(parsed.name, parsed.nameLength, key)) {
      return CopyValue(parsed, area, size);
    }
  }
  return false;
}

// A copy of the settings file last read, so that a lookup on an unchanged file costs one stat
// instead of open, read and close: its bytes are the same while its identity, size and times
// are. A change in the same tick of the file system's clock as the read before it would leave
// the times as they were, so a file is copied only once its times lie kSettledSeconds back;
// until then every lookup reads it. Files on network file systems, whose times come from
// another clock and whose stat may answer from a cache, are never copied.
// As large as a settings file is read at all. A static area: its pages cost memory only once
// a file of that size was read.
const size_t kCopyCapacity = static_cast<size_t>(kSettingsFileLimit);
const time_t kSettledSeconds = 3;    // beyond the coarsest file time (2 s) and clock tick

struct SettingsCopy {
  bool valid;                 // bytes hold the file named path as stat describes it
  char path[PATH_MAX];        // the name the file was read under
  struct stat identity;       // device, inode, size and times when it was read
  size_t length;              // bytes in bytes
  char bytes[kCopyCapacity];  // the file's content
};

SettingsCopy g_copy;
pthread_mutex_t g_copyLock = PTHREAD_MUTEX_INITIALIZER;

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         SameTime(a.st_mtim, b.st_mtim) && SameTime(a.st_ctim, b.st_ctim);
}

// True when a change to the file now would give it times other than those in st.
bool Settled(const struct stat& st, const struct timespec& now) {
  time_t before = now.tv_sec - kSettledSeconds;
  return st.st_mtim.tv_sec < before && st.st_ctim.tv_sec < before;
}

bool OnNetworkFileSystem(int fd) {
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return true;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x00C36400UL:  // Ceph
    case 0x01021997UL:  // 9P
    case 0x5346414FUL:  // AFS
    case 0x47504653UL:  // GPFS
    case 0x0BD00BD0UL:  // Lustre
      return true;
    default:
      return false;
  }
}

// An index of the kept copy, built once when the copy is read, so that a lookup finds its key
// without walking the file (a list of 1,000 feeds would be walked at every lookup): the
// section lines in order, and the first line of each key in each section, by a hash of the
// key's name folded as SameNames folds it, so names that differ only in case share a slot
// chain and names that differ otherwise rarely do. A file with more sections or keys than the
// index holds is walked as before.
const size_t kIndexSections = 256;
const size_t kIndexSlots = 8192;  // a power of two; filled to three quarters at most

struct IndexSlot {
  uint32_t line;     // offset of the key's line in the copy
  uint32_t hash;     // of the section's place and the key's name
  uint16_t section;  // place of the section in sections
  bool used;
};

struct SettingsIndex {
  bool valid;                        // describes g_copy's bytes
  size_t sections;                   // section lines in the copy
  uint32_t section[kIndexSections];  // offset of each section line, in order
  size_t used;                       // slots in use
  IndexSlot slots[kIndexSlots];
};

SettingsIndex g_index;
LineReader g_indexReaders[2];  // BuildIndex's, under g_copyLock

uint32_t NameHash(const char* name, size_t length, size_t section) {
  uint32_t hash = 2166136261u ^ static_cast<uint32_t>(length) ^ (static_cast<uint32_t>(section) << 16);
  for (size_t i = 0; i < length; i++) {
    hash = (hash ^ FoldLetter(static_cast<unsigned char>(name[i]))) * 16777619u;
  }
  return hash;
}

// Reads the line of the copy at offset into reader->line and parses it.
ParsedLine CopyLineAt(LineReader* reader, uint32_t offset) {
  reader->fd = -1;
  reader->left = 0;
  reader->data = g_copy.bytes;
  reader->filled = g_copy.length;
  reader->position = offset;
  size_t length;
  bool cut;
  char last;
  NextLine(reader, &length, &cut, &last);
  return ParseLine(reader->line, length, cut, last);
}

// Indexes g_copy's bytes. Holds g_copyLock.
void BuildIndex() {
  g_index.valid = false;
  g_index.sections = 0;
  g_index.used = 0;
  memset(g_index.slots, 0, sizeof g_index.slots);
  LineReader* reader = &g_indexReaders[0];
  LineReader* probe = &g_indexReaders[1];
  reader->fd = -1;
  reader->left = 0;
  reader->data = g_copy.bytes;
  reader->filled = g_copy.length;
  reader->position = 0;
  for (;;) {
    uint32_t start = static_cast<uint32_t>(reader->position);
    size_t length;
    bool cut;
    char last;
    if (!NextLine(reader, &length, &cut, &last)) break;
    ParsedLine parsed = ParseLine(reader->line, length, cut, last);
    if (parsed.kind == kLineSection) {
      if (g_index.sections == kIndexSections) return;
      g_index.section[g_index.sections++] = start;
    } else if (parsed.kind == kLineKey && g_index.sections > 0) {
      if (g_index.used >= kIndexSlots / 4 * 3) return;
      size_t place = g_index.sections - 1;
      uint32_t hash = NameHash(parsed.name, parsed.nameLength, place);
      size_t i = hash & (kIndexSlots - 1);
      bool seen = false;
      for (; g_index.slots[i].used && !seen; i = (i + 1) & (kIndexSlots - 1)) {
        const IndexSlot& slot = g_index.slots[i];
        if (slot.hash != hash || slot.section != place) continue;
        ParsedLine earlier = CopyLineAt(probe, slot.line);
        seen = SameNames(earlier.name, earlier.nameLength, parsed.name, parsed.nameLength);
      }
      if (seen) continue;  // the first line of a key in its section is the one that counts
      g_index.slots[i] = {start, hash, static_cast<uint16_t>(place), true};
      g_index.used++;
    }
  }
  g_index.valid = true;
}

// FindValue over the index of the copy.
bool IndexedValue(LineReader* reader, const char* section, const char* key, char* area,
                  size_t size) {
  // The first section of that name is the one that counts.
  size_t place = 0;
  for (; place < g_index.sections; place++) {
    ParsedLine parsed = CopyLineAt(reader, g_index.section[place]);
    if (SameName(parsed.name, parsed.nameLength, section)) break;
  }
  if (place == g_index.sections) return false;
  uint32_t hash = NameHash(key, strlen(key), place);
  for (size_t i = hash & (kIndexSlots - 1); g_index.slots[i].used; i = (i + 1) & (kIndexSlots - 1)) {
    const IndexSlot& slot = g_index.slots[i];
    if (slot.hash != hash || slot.section != place) continue;
    ParsedLine parsed = CopyLineAt(reader, slot.line);
    if (!SameName(parsed.name, parsed.nameLength, key)) continue;
    return CopyValue(parsed, area, size);
  }
  return false;
}

// Reads fd to its end into g_copy.bytes. Returns true when all of it fit.
bool ReadIntoCopy(int fd) {
  g_copy.length = 0;
  for (;;) {
    if (g_copy.length == kCopyCapacity) {
      char probe;
      ssize_t n = read(fd, &probe, 1);
      if (n < 0 && errno == EINTR) continue;
      return n == 0;
    }
    ssize_t n = read(fd, g_copy.bytes + g_copy.length, kCopyCapacity - g_copy.length);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    g_copy.length += static_cast<size_t>(n);
  }
}

// Finds the value of key in section of file, as FindValue. Holds g_copyLock.
bool ReadValueLocked(const char* section, const char* key, char* area, size_t size,
                     const char* file) {
  LineReader reader;
  reader.position = reader.filled = 0;
  reader.left = 0;
  struct stat st;
  if (g_copy.valid && strcmp(g_copy.path, file) == 0 && stat(file, &st) == 0 &&
      SameFile(st, g_copy.identity)) {
    if (g_index.valid) return IndexedValue(&reader, section, key, area, size);
    reader.fd = -1;
    reader.data = g_copy.bytes;
    reader.filled = g_copy.length;
    return FindValue(&reader, section, key, area, size);
  }
  g_copy.valid = false;
  g_index.valid = false;
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);  // before the read: a later change has later times
  reader.fd = OpenSettingsFile(file, &st);
  if (reader.fd < 0) return false;
  reader.data = reader.chunk;
  reader.left = kSettingsFileLimit;
  bool found;
  if (st.st_size <= static_cast<off_t>(kCopyCapacity)) {
    if (ReadIntoCopy(reader.fd)) {
      // Parsed from the bytes read, whether they are kept or not.
      size_t pathLength = strlen(file);
      g_copy.valid = static_cast<off_t>(g_copy.length) == st.st_size && Settled(st, now) &&
                     pathLength < sizeof g_copy.path && !OnNetworkFileSystem(reader.fd);
      if (g_copy.valid) {
        memcpy(g_copy.path, file, pathLength + 1);
        g_copy.identity = st;
        BuildIndex();
      }
      close(reader.fd);
      reader.fd = -1;
      reader.data = g_copy.bytes;
      reader.filled = g_copy.length;
      return FindValue(&reader, section, key, area, size);
    }
    // It grew beyond the copy while being read: read it through from the start.
    if (lseek(reader.fd, 0, SEEK_SET) != 0) {
      close(reader.fd);
      return false;
    }
  }
  found = FindValue(&reader, section, key, area, size);
  close(reader.fd);
  return found;
}

// Finds the value of key in section. Returns true and copies it (cut to size - 1) when the key
// is present with a non-empty value.
bool ReadValue(const char* section, const char* key, char* area, size_t size, const char* file) {
  pthread_mutex_lock(&g_copyLock);
  bool found = ReadValueLocked(section, key, area, size, file);
  pthread_mutex_unlock(&g_copyLock);
  return found;
}

// Forgets the copy; called before the file is written.
void ForgetCopy() {
  pthread_mutex_lock(&g_copyLock);
  g_copy.valid = false;
  pthread_mutex_unlock(&g_copyLock);
}

}  // namespace

int ProfileReadInt(const char* section, const char* key, int def, const char* file) {
  char text[64];
  if (!ReadValue(section, key, text, sizeof text, file)) return def;
  const char* p = text;
  while (IsBlank(*p)) p++;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') p++;
  long long value = 0;
  for (; *p >= '0' && *p <= '9'; p++) {
    value = value * 10 + (*p - '0');
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

size_t ProfileReadString(const char* section, const char* key, const char* def, char* area,
                         size_t size, const char* file) {
  if (size == 0) return 0;
  if (!ReadValue(section, key, area, size, file)) {
    size_t n = strlen(def);
    if (n > size - 1) n = size - 1;
    memmove(area, def, n);
    area[n] = '\0';
  }
  return strlen(area);
}

namespace {

// What a replacement of a file keeps of the file it replaces.
struct FileKeep {
  bool exists;
  mode_t mode;
  uid_t owner;
  gid_t group;
};

// Reads the whole file into a new buffer (freed by the caller). Returns 0 on success with
// *text NULL for an absent file, 1 when it exists but cannot be read.
int ReadWholeFile(const char* file, char** text, size_t* length, FileKeep* keep) {
  *text = NULL;
  *length = 0;
  struct stat st;
  // A FIFO, a device or a huge file is not ours to replace: refused, as it reads as absent.
  int fd = OpenSettingsFile(file, &st);
  if (fd < 0) return errno == ENOENT ? 0 : 1;
  int result = 1;
  char* buffer = NULL;
  size_t used = 0;
  keep->exists = true;
  keep->mode = st.st_mode & 07777;
  keep->owner = st.st_uid;
  keep->group = st.st_gid;
  {
    size_t capacity = static_cast<size_t>(st.st_size) + 1;
    buffer = static_cast<char*>(malloc(capacity));
    if (buffer == NULL) goto done;
    for (;;) {
      if (used > static_cast<size_t>(kSettingsFileLimit)) goto done;  // grew while read
      if (used == capacity) {
        char* grown = static_cast<char*>(realloc(buffer, capacity * 2));
        if (grown == NULL) goto done;
        buffer = grown;
        capacity *= 2;
      }
      ssize_t n = read(fd, buffer + used, capacity - used);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) goto done;
      if (n == 0) break;
      used += static_cast<size_t>(n);
    }
  }
  *text = buffer;
  *length = used;
  buffer = NULL;
  result = 0;
done:
  free(buffer);
  close(fd);
  return result;
}

bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t n = write(fd, bytes, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

// The new file is written as "<target>.~part" and renamed over the target. The name is fixed
// so that what a writer killed half-way leaves is taken over by the next write rather than left
// for good; an flock on that file keeps two writers apart. Returns the descriptor, truncated and
// locked, or -1.
int OpenTemporary(const char* temporary) {
  for (int attempt = 0; attempt < 10; attempt++) {
    int fd = open(temporary, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX) != 0) {
      close(fd);
      return -1;
    }
    // The writer that held the lock before may have renamed this very file over the target.
    struct stat held, named;
    if (fstat(fd, &held) == 0 && lstat(temporary, &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      if (ftruncate(fd, 0) == 0) return fd;
      close(fd);
      return -1;
    }
    close(fd);
  }
  return -1;
}

// Writes the pieces to the locked temporary file, flushes it and renames it over target, so
// the target is at every moment either the old file or the new one.
int ReplaceFileWith(int fd, const char* temporary, const char* target, const FileKeep& keep,
                    const char* const* pieces, const size_t* lengths, int count) {
  // The new file is ours; a host run by root must not take the user's settings file from them.
  if (keep.exists && fchown(fd, keep.owner, keep.group) != 0) {
    // Not allowed to give it away (not root): it stays ours, as the old one was writable to us.
  }
  bool ok = fchmod(fd, keep.mode) == 0;
  for (int i = 0; ok && i < count; i++) ok = WriteAll(fd, pieces[i], lengths[i]);
  ok = ok && fsync(fd) == 0;
  ok = ok && rename(temporary, target) == 0;
  if (!ok) {
    unlink(temporary);
    return 1;
  }
  // Make the rename itself durable.
  char directory[PATH_MAX];
  size_t length = strlen(temporary);
  memcpy(directory, temporary, length + 1);
  char* slash = strrchr(directory, '/');
  if (slash) {
    *slash = '\0';
    int dir = open(slash == directory ? "/" : directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      close(dir);
    }
  }
  return 0;
}

// Sets key in section to value, or (keepPresent) adds it only when the section holds no such
// key, under the temporary file's lock so that the check and the write are one step.
int WriteKey(const char* section, const char* key, const char* value, const char* file,
             bool keepPresent) {
  ForgetCopy();
  // Write through a symbolic link rather than replace it.
  char resolved[PATH_MAX];
  const char* target = realpath(file, resolved) ? resolved : file;
  char* text = NULL;
  size_t length = 0;
  FileKeep keep = {false, 0644, 0, 0};
  char temporary[PATH_MAX + 8];
  size_t targetLength = strlen(target);
  if (targetLength + sizeof kTemporarySuffix > sizeof temporary) return 1;
  memcpy(temporary, target, targetLength);
  memcpy(temporary + targetLength, kTemporarySuffix, sizeof kTemporarySuffix);
  // Read under the temporary file's lock, so two writers of different keys both keep theirs.
  int fd = OpenTemporary(temporary);
  if (fd < 0) return 1;
  // Renaming over a read-only file would succeed; the file's own permission decides, as it
  // does for the original platform's profile call.
  if (ReadWholeFile(target, &text, &length, &keep) ||
      (keep.exists && faccessat(AT_FDCWD, target, W_OK, AT_EACCESS) != 0)) {
    free(text);
    unlink(temporary);
    close(fd);
    return 1;
  }

  // Find the key's line in the first section of that name, or where to add it.
  const char* newline = "\n";
  bool inSection = false, sectionSeen = false;
  size_t replaceStart = 0, replaceEnd = 0;  // the bytes of the old key line, without its '\n'
  size_t insertAt = length;                 // where a new key line goes
  bool replace = false;
  size_t lineStart = 0;
  while (lineStart < length) {
    const char* nl = static_cast<const char*>(memchr(text + lineStart, '\n', length - lineStart));
    size_t lineEnd = nl ? static_cast<size_t>(nl - text) : length;
    // New lines follow the file's own line ending, as its first line has it.
    if (lineStart == 0 && nl && lineEnd > 0 && text[lineEnd - 1] == '\r') newline = "\r\n";
    size_t next = nl ? lineEnd + 1 : length;
    ParsedLine parsed = ParseLine(text + lineStart, lineEnd - lineStart, false, '\0');
    if (parsed.kind == kLineSection) {
      if (inSection) break;
      inSection = SameName(parsed.name, parsed.nameLength, section);
      if (inSection) {
        sectionSeen = true;
        insertAt = next;
      }
    } else if (inSection && parsed.kind == kLineKey) {
      if (SameName(parsed.name, parsed.nameLength, key)) {
        replace = true;
        replaceStart = lineStart;
        replaceEnd = lineEnd;
        if (replaceEnd > replaceStart && text[replaceEnd - 1] == '\r') replaceEnd--;
        break;
      }
      insertAt = next;
    }
    lineStart = next;
  }

  if (replace && keepPresent) {
    unlink(temporary);
    close(fd);
    free(text);
    return 0;
  }

  const char* pieces[12];
  size_t lengths[12];
  int count = 0;
  auto add = [&](const char* bytes, size_t n) {
    pieces[count] = bytes;
    lengths[count++] = n;
  };
  const char* base = text ? text : "";
  size_t newlineLength = strlen(newline);
  if (replace) {
    add(base, replaceStart);
  } else {
    add(base, insertAt);
    if (insertAt > 0 && base[insertAt - 1] != '\n') add(newline, newlineLength);
    if (!sectionSeen) {
      add("[", 1);
      add(section, strlen(section));
      add("]", 1);
      add(newline, newlineLength);
    }
  }
  add(key, strlen(key));
  add("=", 1);
  add(value, strlen(value));
  if (replace) {
    add(base + replaceEnd, length - replaceEnd);
  } else {
    add(newline, newlineLength);
    add(base + insertAt, length - insertAt);
  }
  // The file already holds exactly these bytes: writing them again would change nothing but
  // its times (and, for a host run by root, could not even keep all of its attributes).
  size_t total = 0;
  for (int i = 0; i < count; i++) total += lengths[i];
  bool same = keep.exists && total == length;
  for (size_t i = 0, at = 0; same && i < static_cast<size_t>(count); at += lengths[i], i++)
    same = memcmp(base + at, pieces[i], lengths[i]) == 0;
  if (same) {
    unlink(temporary);
    close(fd);
    free(text);
    return 0;
  }
  int result = ReplaceFileWith(fd, temporary, target, keep, pieces, lengths, count);
  close(fd);  // drops the lock only now that the file has its new content
  free(text);
  return result;
}

}  // namespace

int ProfileWriteString(const char* section, const char* key, const char* value, const char* file) {
  return WriteKey(section, key, value, file, false);
}

int ProfileAddString(const char* section, const char* key, const char* value, const char* file) {
  return WriteKey(section, key, value, file, true);
}
