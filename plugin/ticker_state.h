// The module-wide state record: everything a loaded module remembers between calls, assembled
// from the records each subsystem owns, with their fixed-capacity areas. Created once at load,
// released at unload; no call allocates. What one data call reads and decides for itself is in
// its frame (plugin/call_frame.h), not here. This is the one place that knows every subsystem.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cache/cache.h"
#include "feed/reader.h"
#include "fetch/fetch.h"
#include "fetch/refresher.h"
#include "platform/platform.h"
#include "plugin/settings.h"

// Capacities, terminator included.
const size_t kResultCapacity = 2340;      // the longest answer of GetTitle and GetHeadline
// Threads that keep answers of their own at once; past them the one that called least recently
// gives its areas up to the next new thread.
const int kAnswerThreads = 64;

// The answers of one calling thread: a text answered stays as it is until that thread's next
// data call, whatever other threads call meanwhile.
struct ThreadAnswers {
  uint64_t thread;                          // CurrentThreadIdentity of its thread; 0 when free
  unsigned lastCall;                        // the data call it last made (FetchCall::serial)
  char resultText[kResultCapacity];         // answer of GetTitle/GetHeadline; a picture's address
  char imagePathText[kPathCapacity];        // answer of GetImage
};

struct TickerState {
  NamedLock* tickerLock;                    // the system-wide lock "rdfticker", opened at the
                                            // first data call; NULL before or if unavailable
  bool tickerLockTried;                     // the first data call tried to open it
  TickerSettings settings;                  // the options read at load
  int currentFeed;                          // 1..numStreams; 0 before the first data call
  FileTime lastChange;                      // when currentFeed last changed
  CacheStore store;                         // the loaded copy and the cache paths
  Fetcher fetcher;                          // downloads, their memos and the count of calls
  const FeedReader* reader;                 // the plain or the modern reading, chosen at load
  void* reading;                            // that reading's record (see FeedReader); NULL when
                                            // it keeps none
  Refresher refresher;                      // the background refresh; its lock NULL when off
  unsigned seenCommits;                     // the refresher's commits when the copy was loaded

  ThreadAnswers answers[kAnswerThreads];    // each calling thread's answers, under tickerLock
};

// The state of the loaded module; NULL before load, after unload, or when creating it failed.
extern TickerState* g_ticker;

// Creates a state with every field at its value at load (the plain reading, cacheText of
// kCacheTextCapacity bytes), or NULL when memory is short.
TickerState* TickerStateCreate();

// Creates a state as the load makes it: the options read from the settings file of the module
// containing `module`, the reading chosen, the store and the reading's areas sized; the
// background refresh's queue is left to the load itself, so a state made for a report holds
// nothing TickerStateRelease does not release. NULL when memory is short.
TickerState* TickerStateLoad(const void* module);

// The system-wide lock of the data calls, opened at the first call that needs it (so a load
// for a status report makes none) and kept until the unload; NULL when it cannot be opened,
// which is not tried again.
NamedLock* TickerLock(TickerState* ts);

// Releases a state from TickerStateCreate. No operation for NULL.
void TickerStateRelease(TickerState* ts);
