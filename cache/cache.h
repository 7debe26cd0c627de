// Where the cached copies of feeds and pictures live, how old they are, and the copy store:
// the text of one copy loaded into memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/errors.h"
#include "platform/platform.h"

// Capacities, terminator included.
const size_t kPathCapacity = 260;         // the longest path the module forms or answers
const size_t kAddressCapacity = 2084;     // the longest address the module hands on
const size_t kCacheTextCapacity = 10240;  // bounds memory whatever the size of a feed
// The most bytes of a feed the module takes in: a download's body is cut off beyond it and no
// FeedWindow reads more, so a copy is always whole to the largest window.
const size_t kLargestCopy = 8 * 1024 * 1024;
const size_t kLargestWindow = kLargestCopy;  // the largest FeedWindow accepted

extern const char kCacheDirectoryName[];  // "Tesselor.RDF.Ticker"
extern const char kFeedFileSuffix[];      // ".rdf"
extern const char kValidatorFileSuffix[]; // ".~tags": a copy's refresh record, beside it
const size_t kRecordPathCapacity = kPathCapacity + 8;  // a copy's path and that suffix

enum class CacheStateValue { kFresh = 0, kStale = 1, kMissing = 2 };

// The copy store: one copy's text in memory, and the paths that say which copy it is.
struct CacheStore {
  char* cacheText;                          // text of the file named by loadedPath
  size_t cacheTextCapacity;                 // bytes of cacheText, terminator included: FeedWindow,
                                            // or one piece of it for a reading in pieces
  size_t cacheTextLength;                   // bytes loaded into cacheText (UTF-16 and UTF-32
                                            // hold NULs)
  uint64_t cacheTextLoads;                  // counts the loads into cacheText
  char loadedPath[kPathCapacity];           // path whose text is in cacheText; empty at load
  FileStamp loadedStamp;                    // that file's stamp when it was read; all 0: unknown
  char cachePath[kPathCapacity];            // the cache file path being formed
  char checkedDirectory[kPathCapacity];     // the cache directory last found usable; empty: none
  char checkedUsualPlace[kPathCapacity];    // the usual place's path when it was found
};

// Gives store an empty cacheText of kCacheTextCapacity bytes. Returns 0, or 1 when memory is
// short (store then holds nothing to release).
int CacheStoreCreate(CacheStore* store);

// Releases what CacheStoreCreate and SizeCacheText allocated.
void CacheStoreRelease(CacheStore* store);

// Gives cacheText capacity bytes (terminator included), emptying it and loadedPath. Returns 0,
// or 1 when memory is short (cacheText keeps its capacity, emptied).
int SizeCacheText(CacheStore* store, size_t capacity);

// Forms the cache directory's path from the current TEMP into area and makes sure it exists;
// when that place cannot be used and the user named no parent, the user's own cache place
// serves instead. Returns 0 when files may be placed in it, 1 (area empty) when neither can.
int CacheDirectory(char* area, size_t size);

// The cache directory's path at its usual place (TEMP's "Tesselor.RDF.Ticker"), in area, without
// looking at it. Returns 0, or 1 when it does not fit.
int UsualCacheDirectory(char* area, size_t size);

// The path of the refresh record beside the file at target ("<target>.~tags"), in area.
// Returns 0, or 1 (area empty) when target is empty or the path does not fit.
int RefreshRecordPath(const char* target, char* area, size_t size);

// As CacheDirectory, with why neither place serves in why (cut to size - 1; the empty text when
// one does): each place tried, and its reason, which names a parent that others could swap.
int CacheDirectoryExplained(char* area, size_t size, char* why, size_t whySize);

// The cache file of the feed called name ("<dir>/<name>.rdf") in store->cachePath. The empty
// text when the path cannot be formed: too long, or a directory that is not safe to use.
const char* FeedCachePath(CacheStore* store, const char* name);

// The path of the copy in cacheText when it is the cache file of the feed called name in the
// cache directory as it was last found usable (and the usual place has the same path still), in
// store->cachePath; NULL otherwise. Makes no system call: a warm lookup that reads nothing new
// needs no check of the directory, while every read of a copy and every download goes through
// FeedCachePath.
const char* LoadedFeedCopyPath(CacheStore* store, const char* name);

// Writes into area the picture file for address of the feed called name ("<dir>/<name><suffix>",
// the suffix taken from the address's path, and a '%' more when that would end in ".rdf" or
// ".~part"). Writes the empty text when it cannot be formed.
const char* ImageCachePath(const char* address, const char* name, char* area, size_t size);

// The file name a display name is stored under, one of its own for every name: '%', the
// characters the file system rejects, those it would drop from the end of a name, the first
// character of a device name and the full stops of "." and ".." are written as '%' and two
// hexadecimal digits; the empty name is "%". Returns 0, or 1 when it was cut to fit size.
int CleanFileName(const char* name, char* area, size_t size);

// The picture suffix of address (".png"), or the empty text when its path has none that is a
// short run of letters and digits.
void PictureSuffix(const char* address, char* area, size_t size);

// kFresh, kStale or kMissing for the file at path, by its age in minutes against interval.
CacheStateValue CacheState(const char* path, int interval);

// CacheState of the copy in cacheText, whose file is at path, with *replaced set when that
// file is no longer the one that was read (another process renewed it since, say), so the
// text in memory must be read again. One look at the file, as CacheState takes.
CacheStateValue LoadedCopyState(const CacheStore* store, const char* path, int interval,
                                bool* replaced);

// Whole minutes from lastWrite to now, rounded down; negative when lastWrite lies ahead.
int64_t CacheAgeMinutes(FileTime lastWrite, FileTime now);

// Whether LoadCacheText reads a file whose path is loaded already: only when it is not (kIfNew),
// or again (kAgain: the file was replaced since).
enum class CopyLoad { kIfNew, kAgain };

// Loads the file at path into store->cacheText unless it is already there (and load is
// kIfNew). Returns kNone when cacheText holds its text, kCacheOpen when the file cannot be
// opened, kCacheEmpty when it is empty, kCacheRead when nothing could be read; on failure
// cacheText and loadedPath keep what they held.
TickerError LoadCacheText(CacheStore* store, const char* path, CopyLoad load);
