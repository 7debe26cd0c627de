// Cache paths, cache states, loading a cached copy into memory and answering a lookup in it.
#include "cache/cache.h"

#include <cstdio>
#include <cstring>

#include "base/bounded.h"
#include "text/extract.h"

const char kCacheDirectoryName[] = "Tesselor.RDF.Ticker";
const char kFeedFileSuffix[] = ".rdf";
const char kValidatorFileSuffix[] = ".~tags";
const char kIncompatibleStream[] = "Incompatible RDF Stream";
const char kParseError[] = "ERROR(8): problem parsing.";

static const size_t kSuffixLimit = 10;  // letters and digits after the full stop

int CacheDirectory(char* area, size_t size) {
  if (FormatText(area, size, "%s%c%s", TemporaryParent(), PathSeparator(), kCacheDirectoryName) == 0 &&
      EnsureCacheDirectory(area) == 0)
    return 0;
  // A neighbour who made the usual place first (under a shared /tmp) must not switch the ticker
  // off: the user's own place serves instead. Where the user named the parent, there is none.
  const char* own = PrivateCacheParent();
  if (own != NULL &&
      FormatText(area, size, "%s%c%s", own, PathSeparator(), kCacheDirectoryName) == 0 &&
      EnsureCacheDirectory(area) == 0)
    return 0;
  area[0] = '\0';
  return 1;
}

int CleanFileName(const char* name, char* area, size_t size) {
  if (size == 0) return 1;
  static const char kHex[] = "0123456789ABCDEF";
  size_t length = strlen(name);
  // Where the file system would drop the rest of the name (trailing full stops and spaces on
  // Windows): those characters are written escaped, so "News " and "News" stay two files.
  size_t kept = length;
  while (kept > 0 && FileNameEndDropped(static_cast<unsigned char>(name[kept - 1]))) kept--;
  bool dotsOnly = strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
  bool device = FileNameReserved(name);
  size_t out = 0;
  int cut = 0;
  if (length == 0) {
    // A lone '%' is what no other name becomes: every '%' of a name is written "%25".
    if (size < 2) return area[0] = '\0', 1;
    area[out++] = '%';
  }
  for (size_t i = 0; i < length; i++) {
    unsigned char c = static_cast<unsigned char>(name[i]);
    bool escape = c == '%' || FileNameCharRejected(c) || i >= kept || dotsOnly || (device && i == 0);
    size_t need = escape ? 3 : 1;
    if (out + need >= size) {
      cut = 1;
      break;
    }
    if (escape) {
      area[out++] = '%';
      area[out++] = kHex[c >> 4];
      area[out++] = kHex[c & 15];
    } else {
      area[out++] = static_cast<char>(c);
    }
  }
  area[out] = '\0';
  // What is cut from a name such as "..x" must not leave a name of the directory or its parent.
  if (cut && (strcmp(area, ".") == 0 || strcmp(area, "..") == 0))
    CopyText(area, size, size > 3 ? "%2E" : "");
  return cut;
}

void PictureSuffix(const char* address, char* area, size_t size) {
  if (size) area[0] = '\0';
  // The path runs from the first '/' after the scheme's "//" and host to '?' or '#'. A "://"
  // further on (in a query, say) is no scheme.
  const char* p = strstr(address, "://");
  p = p && p < address + strcspn(address, "/?#") ? p + 3 : address;
  const char* pathStart = p + strcspn(p, "/?#");
  if (*pathStart != '/') return;
  const char* pathEnd = pathStart + strcspn(pathStart, "?#");
  const char* dot = NULL;
  for (const char* q = pathStart; q < pathEnd; q++) {
    if (*q == '.') dot = q;
    if (*q == '/') dot = NULL;  // a full stop in a folder name is no suffix
  }
  if (dot == NULL) return;
  size_t len = static_cast<size_t>(pathEnd - dot - 1);
  if (len == 0 || len > kSuffixLimit) return;
  // ASCII only, whatever locale the host has set.
  for (const char* q = dot + 1; q < pathEnd; q++)
    if (!((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || (*q >= '0' && *q <= '9'))) return;
  CopyTextN(area, size, dot, len + 1);
}

// True when text ends in ending, letters compared without regard to case.
static bool EndsWithNoCase(const char* text, const char* ending) {
  size_t length = strlen(text);
  size_t endingLength = strlen(ending);
  if (length < endingLength) return false;
  for (size_t i = 0; i < endingLength; i++) {
    char a = text[length - endingLength + i];
    char b = ending[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Forms "<dir><sep><name><suffix><mark>" into area, or the empty text when that cannot be done;
// directory (kPathCapacity bytes) receives the directory used.
static const char* FormCachePath(const char* name, const char* suffix, const char* mark,
                                 char* area, size_t size, char* directory) {
  char fileName[kPathCapacity];
  if (CleanFileName(name, fileName, sizeof fileName) || CacheDirectory(directory, kPathCapacity) ||
      FormatText(area, size, "%s%c%s%s%s", directory, PathSeparator(), fileName, suffix, mark)) {
    // A cut path would name some other file.
    area[0] = '\0';
  }
  return area;
}

// The cache directory's path at its usual place, in area; 1 when it does not fit.
static int UsualPlace(char* area, size_t size) {
  return FormatText(area, size, "%s%c%s", TemporaryParent(), PathSeparator(), kCacheDirectoryName);
}

const char* FeedCachePath(TickerState* ts, const char* name) {
  char directory[kPathCapacity];
  FormCachePath(name, kFeedFileSuffix, "", ts->CachePath, kPathCapacity, directory);
  ts->CheckedDirectory[0] = '\0';
  if (ts->CachePath[0] != '\0' && UsualPlace(ts->CheckedUsualPlace, kPathCapacity) == 0)
    CopyText(ts->CheckedDirectory, kPathCapacity, directory);
  return ts->CachePath;
}

const char* LoadedFeedCopyPath(TickerState* ts, const char* name) {
  if (ts->LoadedPath[0] == '\0' || ts->CheckedDirectory[0] == '\0') return NULL;
  char usual[kPathCapacity];
  if (UsualPlace(usual, sizeof usual) || strcmp(usual, ts->CheckedUsualPlace) != 0) return NULL;
  char fileName[kPathCapacity];
  if (CleanFileName(name, fileName, sizeof fileName) ||
      FormatText(ts->CachePath, kPathCapacity, "%s%c%s%s", ts->CheckedDirectory, PathSeparator(),
                 fileName, kFeedFileSuffix) ||
      strcmp(ts->CachePath, ts->LoadedPath) != 0)
    return NULL;
  return ts->CachePath;
}

const char* ImageCachePath(const char* address, const char* name, char* area, size_t size) {
  char suffix[kSuffixLimit + 2];
  PictureSuffix(address, suffix, sizeof suffix);
  // A picture file must never be a feed's cache file, its validators or a download's temporary
  // file: a name that would end like one of them gets a '%' more, which no cleaned name ends in.
  char fileName[kPathCapacity];
  const char* mark = "";
  if (CleanFileName(name, fileName, sizeof fileName) == 0 &&
      FormatText(fileName + strlen(fileName), sizeof fileName - strlen(fileName), "%s", suffix) == 0 &&
      (EndsWithNoCase(fileName, kFeedFileSuffix) || EndsWithNoCase(fileName, kTemporaryFileSuffix) ||
       EndsWithNoCase(fileName, kValidatorFileSuffix)))
    mark = "%";
  char directory[kPathCapacity];
  return FormCachePath(name, suffix, mark, area, size, directory);
}

int64_t CacheAgeMinutes(FileTime lastWrite, FileTime now) {
  if (lastWrite > now) return -static_cast<int64_t>((lastWrite - now + kTicksPerMinute - 1) / kTicksPerMinute);
  return static_cast<int64_t>((now - lastWrite) / kTicksPerMinute);
}

CacheStateValue CacheState(const char* path, int interval) {
  FileTime lastWrite;
  if (path[0] == '\0' || FileLastWriteTime(path, &lastWrite)) return Missing;
  // A copy from the future has an unknown age: fetch it again rather than trust it. "Future"
  // is judged at full resolution, as the file system stamps: the calendar time below is cut to
  // the millisecond, which a copy written a moment ago can be ahead of.
  if (lastWrite > CurrentFileTime()) return Stale;
  FileTime now = CurrentFileTimeMillis();
  int64_t age = lastWrite > now ? 0 : CacheAgeMinutes(lastWrite, now);
  return age > interval ? Stale : Fresh;
}

int LoadCacheText(TickerState* ts, const char* path, bool force) {
  if (path[0] == '\0') return 1;
  if (!force && strcmp(path, ts->LoadedPath) == 0) return 0;
  FILE* file = fopen(path, "rb");
  if (file == NULL) return 1;
  int result = 0;
  long end = fseek(file, 0, SEEK_END) == 0 ? ftell(file) : -1;
  if (end == 0) {
    result = 2;
  } else {
    // A failed length query reads as long as the cap, as an unsigned comparison would.
    size_t want = end < 0 || static_cast<unsigned long>(end) >= ts->CacheTextCapacity
                      ? ts->CacheTextCapacity - 1
                      : static_cast<size_t>(end);
    rewind(file);
    // fread stores only what it counts, so a read of nothing leaves the text as it was.
    size_t got = fread(ts->CacheText, 1, want, file);
    if (got == 0) {
      result = 3;
    } else {
      ts->CacheText[got] = '\0';
      ts->CacheTextLength = got;
      ts->CacheTextLoads++;
      CopyText(ts->LoadedPath, kPathCapacity, path);
    }
  }
  fclose(file);
  return result;
}

const char* ExtractElement(TickerState* ts, const char* path, const char* openTag,
                           const char* closeTag, int n, bool itemsOnly) {
  int loaded = LoadCacheText(ts, path, false);
  if (loaded != 0) {
    FormatText(ts->ResultText, kResultCapacity, "ERROR(%d): Cache read error.", loaded);
    return ts->ResultText;
  }
  int found = FindElement(ts->CacheText, openTag, closeTag, n, itemsOnly, ts->ResultText,
                          kResultCapacity);
  if (found == 2) CopyText(ts->ResultText, kResultCapacity, kIncompatibleStream);
  if (found == 3) CopyText(ts->ResultText, kResultCapacity, kParseError);
  return ts->ResultText;
}
