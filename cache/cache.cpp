// Cache paths, cache states, and loading a cached copy into memory.
#include "cache/cache.h"

#include <cstring>
#include <new>

#include "base/bounded.h"

const char kCacheDirectoryName[] = "Tesselor.RDF.Ticker";
const char kFeedFileSuffix[] = ".rdf";
const char kValidatorFileSuffix[] = ".~tags";

static const size_t kSuffixLimit = 10;  // letters and digits after the full stop

int CacheStoreCreate(CacheStore* store) {
  store->cacheText = new (std::nothrow) char[kCacheTextCapacity]();
  if (store->cacheText == NULL) return 1;
  store->cacheTextCapacity = kCacheTextCapacity;
  return 0;
}

void CacheStoreRelease(CacheStore* store) {
  delete[] store->cacheText;
  store->cacheText = NULL;
}

int SizeCacheText(CacheStore* store, size_t capacity) {
  store->loadedPath[0] = '\0';
  store->cacheText[0] = '\0';
  if (capacity == store->cacheTextCapacity) return 0;
  char* text = new (std::nothrow) char[capacity]();
  if (text == NULL) return 1;
  delete[] store->cacheText;
  store->cacheText = text;
  store->cacheTextCapacity = capacity;
  return 0;
}

int CacheDirectory(char* area, size_t size) { return CacheDirectoryExplained(area, size, NULL, 0); }

int CacheDirectoryExplained(char* area, size_t size, char* why, size_t whySize) {
  char reason[kPathCapacity + 128] = "its path is too long";
  if (why != NULL && whySize > 0) why[0] = '\0';
  if (UsualCacheDirectory(area, size) == 0 &&
      CacheDirectoryRefusal(area, reason, sizeof reason) == 0)
    return 0;
  if (why != NULL && whySize > 0) CopyText(why, whySize, reason);
  // A neighbour who made the usual place first (under a shared /tmp) must not switch the ticker
  // off: the user's own place serves instead. Where the user named the parent, there is none.
  const char* own = PrivateCacheParent();
  if (own != NULL) {
    CopyText(reason, sizeof reason, "its path is too long");
    if (FormatText(area, size, "%s%c%s", own, PathSeparator(), kCacheDirectoryName) == 0 &&
        CacheDirectoryRefusal(area, reason, sizeof reason) == 0) {
      if (why != NULL && whySize > 0) why[0] = '\0';
      return 0;
    }
    if (why != NULL && whySize > 0) {
      size_t used = strlen(why);
      FormatText(why + used, whySize - used, "; the user's own place %s: %s", area, reason);
    }
  }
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

int UsualCacheDirectory(char* area, size_t size) {
  const char separator[2] = {PathSeparator(), '\0'};
  return JoinText(area, size, TemporaryParent(), separator, kCacheDirectoryName);
}

int RefreshRecordPath(const char* target, char* area, size_t size) {
  if (target[0] != '\0' && FormatText(area, size, "%s%s", target, kValidatorFileSuffix) == 0)
    return 0;
  if (size > 0) area[0] = '\0';
  return 1;
}

const char* FeedCachePath(CacheStore* store, const char* name) {
  char directory[kPathCapacity];
  FormCachePath(name, kFeedFileSuffix, "", store->cachePath, kPathCapacity, directory);
  store->checkedDirectory[0] = '\0';
  if (store->cachePath[0] != '\0' && UsualCacheDirectory(store->checkedUsualPlace, kPathCapacity) == 0)
    CopyText(store->checkedDirectory, kPathCapacity, directory);
  return store->cachePath;
}

const char* LoadedFeedCopyPath(CacheStore* store, const char* name) {
  if (store->loadedPath[0] == '\0' || store->checkedDirectory[0] == '\0') return NULL;
  char usual[kPathCapacity];
  if (UsualCacheDirectory(usual, sizeof usual) || strcmp(usual, store->checkedUsualPlace) != 0)
    return NULL;
  char fileName[kPathCapacity];
  const char separator[2] = {PathSeparator(), '\0'};
  if (CleanFileName(name, fileName, sizeof fileName) ||
      JoinText(store->cachePath, kPathCapacity, store->checkedDirectory, separator, fileName,
               kFeedFileSuffix) ||
      strcmp(store->cachePath, store->loadedPath) != 0)
    return NULL;
  return store->cachePath;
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

// CacheState of a copy last written at lastWrite.
static CacheStateValue StateOf(FileTime lastWrite, int interval) {
  // A copy from the future has an unknown age: fetch it again rather than trust it. "Future"
  // is judged at full resolution, as the file system stamps: the calendar time below is cut to
  // the millisecond, which a copy written a moment ago can be ahead of.
  if (lastWrite > CurrentFileTime()) return CacheStateValue::kStale;
  FileTime now = CurrentFileTimeMillis();
  int64_t age = lastWrite > now ? 0 : CacheAgeMinutes(lastWrite, now);
  return age > interval ? CacheStateValue::kStale : CacheStateValue::kFresh;
}

CacheStateValue CacheState(const char* path, int interval) {
  FileTime lastWrite;
  if (path[0] == '\0' || FileLastWriteTime(path, &lastWrite)) return CacheStateValue::kMissing;
  return StateOf(lastWrite, interval);
}

CacheStateValue LoadedCopyState(const CacheStore* store, const char* path, int interval,
                                bool* replaced) {
  FileStamp stamp;
  *replaced = false;
  if (path[0] == '\0' || FileStampAt(path, &stamp)) return CacheStateValue::kMissing;
  const FileStamp& loaded = store->loadedStamp;
  *replaced = stamp.written != loaded.written || stamp.size != loaded.size ||
              stamp.volume != loaded.volume || stamp.id != loaded.id;
  return StateOf(stamp.written, interval);
}

TickerError LoadCacheText(CacheStore* store, const char* path, CopyLoad load) {
  if (path[0] == '\0') return TickerError::kCacheOpen;
  if (load == CopyLoad::kIfNew && strcmp(path, store->loadedPath) == 0) return TickerError::kNone;
  InputFile file;
  if (InputFileOpen(path, &file) != 0) return TickerError::kCacheOpen;
  TickerError result = TickerError::kNone;
  int64_t end = InputFileLength(&file);
  if (end == 0) {
    result = TickerError::kCacheEmpty;
  } else {
    // A failed length query reads as long as the cap, as an unsigned comparison would.
    size_t want = end < 0 || static_cast<uint64_t>(end) >= store->cacheTextCapacity
                      ? store->cacheTextCapacity - 1
                      : static_cast<size_t>(end);
    // A read stores only what it counts, so a read of nothing leaves the text as it was.
    size_t got = InputFileRead(&file, store->cacheText, want);
    if (got == 0) {
      result = TickerError::kCacheRead;
    } else {
      store->cacheText[got] = '\0';
      store->cacheTextLength = got;
      store->cacheTextLoads++;
      CopyText(store->loadedPath, kPathCapacity, path);
      // The file read, not whatever its name gives by now; unknown reads as replaced.
      if (InputFileStamp(&file, &store->loadedStamp) != 0)
        memset(&store->loadedStamp, 0, sizeof store->loadedStamp);
    }
  }
  InputFileClose(&file);
  return result;
}
