// The module-wide state record: everything a loaded module remembers between calls, with its
// fixed-capacity text areas. Created once at load, released at unload; no call allocates.
#pragma once

#include <cstddef>

#include "platform/platform.h"
#include "text/feed_index.h"

// Capacities, terminator included.
const size_t kResultCapacity = 2340;      // the longest answer of GetTitle and GetHeadline
const size_t kPathCapacity = 260;         // the longest path the module forms or answers
// The settings file sits wherever the host installed the module: PATH_MAX on POSIX. The
// Windows adapter answers no module path beyond 259 characters, as its system call does.
const size_t kSettingsPathCapacity = 4096;
const size_t kFeedKeyCapacity = 16;       // "feed" and a 32-bit number
const size_t kNameReadCapacity = 260;     // how much of a feed entry a name lookup sees
const size_t kAddressCapacity = 2084;     // the longest address the module hands on
const size_t kCacheTextCapacity = 10240;  // bounds memory whatever the size of a feed
const size_t kModernWindow = 8388608;     // FeedWindow's default when ModernFeeds is 1: every
                                          // byte a download may bring
const size_t kPieceCapacity = 262144;     // modern: the piece of a copy in hand while it is read
const size_t kIndexCapacity = 655360;     // modern: the headlines of one copy, clean
const size_t kLargestWindow = 8388608;    // the largest FeedWindow accepted
const size_t kCharsetCapacity = 40;       // the longest character set name kept
const size_t kElementCapacity = 8192;     // one element's text: a title or link three times over,
                                          // as a single-byte encoding grows into UTF-8
const unsigned kJsonTokens = 4096;        // tokens of one JSON Feed item read (about 80 KB)
const size_t kValidatorCapacity = 256;    // one validator (ETag, Last-Modified) of a response
const size_t kFetchErrorCapacity = 128;
const size_t kTitleCapacity = 256;
const size_t kLinkCapacity = 2084;
const size_t kTransferChunk = 4096;       // bytes asked of the network per read
const int kDefaultTransferTimeout = 30;   // seconds for all downloads of one data call
const size_t kFetchMemoEntries = 8;       // downloads remembered: a feed and its picture for a few feeds

// One download the fetcher remembers: a failure keeps the same file and address from being
// tried again for a while, and any attempt keeps it from being tried twice in one data call.
struct FetchMemoEntry {
  char path[kPathCapacity];   // target of the download; empty when the entry is free
  uint64_t addressHash;       // the address it was fetched from, hashed
  FileTime when;              // when it was tried
  FileTime fileTime;          // the target's last-write time then; 0 when it was missing
  unsigned callSerial;        // the data call that tried it
  int failure;                // 0 when it succeeded, else the message: 1 connection, 2 write
};

const size_t kOutcomeCapacity = 128;      // what one download attempt came to, as text

// The refresh record of a copy as read from, or to be written to, the file beside it.
struct RefreshRecord {
  char etag[kValidatorCapacity];          // ETag of the response that produced the copy
  char lastModified[kValidatorCapacity];  // its Last-Modified
  FileTime attempted;                     // when the last attempt ended; 0 for none
  char outcome[kOutcomeCapacity];         // what it came to: "200 OK", "could not resolve host"
  int failure;                            // 0 success, else its message: 1 connection, 2 write
  FileTime copyTime;                      // the copy's last-write time after it; 0: missing
  FileTime started;                       // when a download still in progress began; 0: none
};

enum CacheStateValue { Fresh = 0, Stale = 1, Missing = 2 };

struct TickerState {
  NamedLock* TickerLock;                    // the system-wide lock "rdfticker", opened at the
                                            // first data call; NULL before or if unavailable
  bool TickerLockTried;                     // the first data call tried to open it
  char ResultText[kResultCapacity];         // answer of GetTitle/GetHeadline; lookup answers
  char ImagePathText[kPathCapacity];        // answer of GetImage

  char SettingsPath[kSettingsPathCapacity]; // the settings file beside the module; empty if unknown
  bool SettingsPathKnown;                   // false when the module's own path was not found
  int NumStreams;                           // number of configured feeds
  int ChangeEvery;                          // seconds a feed stays current
  int DownloadInterval;                     // minutes a cached copy stays fresh
  int ModernFeeds;                          // 1: every item, Atom, clean text, conditional requests
  int CurrentFeed;                          // 1..NumStreams; 0 before the first data call
  FileTime LastChange;                      // when CurrentFeed last changed
  char FeedKey[kFeedKeyCapacity];           // key of the feed entry being looked up
  char FeedEntryText[kResultCapacity];      // feed entry as this data call read it
  int FeedEntryNumber;                      // which feed FeedEntryText is; 0 for none
  unsigned FeedEntrySerial;                 // the data call that read it
  char FeedAddressText[kAddressCapacity];   // address of a feed entry; picture address in GetImage

  char* CacheText;                          // text of the file named by LoadedPath
  size_t CacheTextCapacity;                 // bytes of CacheText, terminator included: FeedWindow,
                                            // or for the modern reading one piece of it at most
  size_t CacheTextLength;                   // bytes loaded into CacheText (UTF-16 and UTF-32 hold NULs)
  uint64_t CacheTextLoads;                  // counts the loads into CacheText
  char LoadedPath[kPathCapacity];           // path whose text is in CacheText; empty at load
  char CachePath[kPathCapacity];            // the cache file path being formed
  char CheckedDirectory[kPathCapacity];     // the cache directory last found usable; empty: none
  char CheckedUsualPlace[kPathCapacity];    // the usual place's path when it was found
  unsigned FreshSerial;                     // data call that found the copy in memory fresh
  int FreshFeed;                            // the feed whose copy that was

  char ProbeAddress[kAddressCapacity];      // address the connectivity check connects to
  int ConnectTimeout;                       // seconds a download may take to connect
  int StallTimeout;                         // seconds a download may go without moving a byte
  int TransferTimeout;                      // seconds all downloads of one data call may take
  unsigned CallSerial;                      // counts data calls; 0 outside any call
  FileTime CallSpent;                       // time the downloads of this data call have taken
  FetchMemoEntry FetchMemo[kFetchMemoEntries]; // the latest downloads, oldest replaced first
  FileTime LastProbe;                       // when the connectivity was last probed
  bool ProbeResult;                         // answer of that probe
  char LastFetchError[kFetchErrorCapacity]; // text of the last download failure
  char FetchAddress[kAddressCapacity];      // address of the download in progress
  char FetchTarget[kPathCapacity];          // file of the download in progress
  char FetchChunk[kTransferChunk];          // one read of the response body

  char TitleCopy[kTitleCapacity];           // title of a headline; display name in GetImage
  char LinkCopy[kLinkCapacity];             // link of a headline

  char FeedCharsetText[kCharsetCapacity];   // the character set of the text a lookup reads
  bool FeedIsJson;                          // the copy indexed is a JSON Feed
  void* JsonTokens;                         // modern: one JSON Feed item's tokens, kJsonTokens
                                            // of them; NULL when ModernFeeds is 0
  size_t FeedWindowBytes;                   // FeedWindow: bytes of a copy read, terminator included
  char* IndexArea;                          // modern: kIndexCapacity bytes for HeadlineIndex;
                                            // NULL when ModernFeeds is 0
  FeedIndex HeadlineIndex;                  // the headlines of the copy LoadedPath names
  uint64_t IndexLoad;                       // the load of CacheText the index was made from
  bool IndexIncompatible;                   // that copy holds no item, entry or JSON Feed
  char ElementText[kElementCapacity];       // an element's raw text converted to UTF-8
  char ScratchText[kElementCapacity];       // first decoding pass while an element is cleaned
  char CleanElement[kElementCapacity];      // an element's clean text, UTF-8
  char RecordPath[kPathCapacity + 8];       // the refresh record of the download in progress
  RefreshRecord Record;                     // that record, for the target and address
};

// The state of the loaded module; NULL before load, after unload, or when creating it failed.
extern TickerState* g_ticker;

// Creates a state with every field at its value at load (CacheText of kCacheTextCapacity
// bytes), or NULL when memory is short.
TickerState* TickerStateCreate();

// The system-wide lock of the data calls, opened at the first call that needs it (so a load
// for a status report makes none) and kept until the unload; NULL when it cannot be opened,
// which is not tried again.
NamedLock* TickerLock(TickerState* ts);

// Releases a state from TickerStateCreate. No operation for NULL.
void TickerStateRelease(TickerState* ts);

// Gives CacheText capacity bytes (terminator included), emptying it and LoadedPath. Returns 0,
// or 1 when memory is short (CacheText keeps its capacity, emptied).
int SizeCacheText(TickerState* ts, size_t capacity);
