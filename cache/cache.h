// Where the cached copies of feeds and pictures live, how old they are, loading a copy's text
// into memory and answering a lookup in it.
#pragma once

#include <cstdint>

#include "plugin/ticker_state.h"

extern const char kCacheDirectoryName[];  // "Tesselor.RDF.Ticker"
extern const char kFeedFileSuffix[];      // ".rdf"
extern const char kValidatorFileSuffix[]; // ".~tags": a copy's refresh record, beside it
extern const char kIncompatibleStream[];  // "Incompatible RDF Stream"
extern const char kParseError[];          // "ERROR(8): problem parsing."

// Forms the cache directory's path from the current TEMP into area and makes sure it exists;
// when that place cannot be used and the user named no parent, the user's own cache place
// serves instead. Returns 0 when files may be placed in it, 1 (area empty) when neither can.
int CacheDirectory(char* area, size_t size);

// The cache file of the feed called name ("<dir>/<name>.rdf") in ts->CachePath. The empty text
// when the path cannot be formed: too long, or a directory that is not safe to use.
const char* FeedCachePath(TickerState* ts, const char* name);

// The path of the copy in CacheText when it is the cache file of the feed called name in the cache directory as it
// was last found usable (and the usual place has the same path still), in ts->CachePath;
// NULL otherwise. Makes no system call: a warm lookup that reads nothing new needs no check of
// the directory, while every read of a copy and every download goes through FeedCachePath.
const char* LoadedFeedCopyPath(TickerState* ts, const char* name);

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

// Fresh, Stale or Missing for the file at path, by its age in minutes against interval.
CacheStateValue CacheState(const char* path, int interval);

// Whole minutes from lastWrite to now, rounded down; negative when lastWrite lies ahead.
int64_t CacheAgeMinutes(FileTime lastWrite, FileTime now);

// Loads the file at path into ts->CacheText unless it is already there (and force is false).
// Returns 0 when CacheText holds its text, 1 when the file cannot be opened, 2 when it is empty,
// 3 when nothing could be read; on failure CacheText and LoadedPath keep what they held.
int LoadCacheText(TickerState* ts, const char* path, bool force);

// The element of the cached feed at path (see FindElement), or one of the messages
// "ERROR(%d): Cache read error.", "Incompatible RDF Stream", "ERROR(8): problem parsing.", in
// ts->ResultText.
const char* ExtractElement(TickerState* ts, const char* path, const char* openTag,
                           const char* closeTag, int n, bool itemsOnly);
