// Load and unload: the state record, its lock, and the settings read at load.
#include <new>

#include "base/bounded.h"
#include "plugin/answers.h"
#include "plugin/settings.h"
#include "plugin/ticker_state.h"
#include "text/json_feed.h"

TickerState* g_ticker = NULL;

const char kTickerLockName[] = "rdfticker";

TickerState* TickerStateCreate() {
  TickerState* ts = new (std::nothrow) TickerState();  // value-initialised: all zero, texts empty
  if (ts == NULL) return NULL;
  ts->CacheText = new (std::nothrow) char[kCacheTextCapacity]();
  if (ts->CacheText == NULL) {
    delete ts;
    return NULL;
  }
  ts->CacheTextCapacity = kCacheTextCapacity;
  ts->DownloadInterval = 60;
  ts->ChangeEvery = 5;
  ts->ConnectTimeout = 10;
  ts->StallTimeout = 20;
  ts->TransferTimeout = kDefaultTransferTimeout;
  CopyText(ts->ProbeAddress, kAddressCapacity, kDefaultProbeAddress);
  return ts;
}

void TickerStateRelease(TickerState* ts) {
  if (ts == NULL) return;
  NamedLockClose(ts->TickerLock);
  delete[] ts->CacheText;
  delete[] ts->IndexArea;
  delete[] static_cast<char*>(ts->JsonTokens);
  delete ts;
}

int SizeCacheText(TickerState* ts, size_t capacity) {
  ts->LoadedPath[0] = '\0';
  ts->CacheText[0] = '\0';
  if (capacity == ts->CacheTextCapacity) return 0;
  char* text = new (std::nothrow) char[capacity]();
  if (text == NULL) return 1;
  delete[] ts->CacheText;
  ts->CacheText = text;
  ts->CacheTextCapacity = capacity;
  return 0;
}

NamedLock* TickerLock(TickerState* ts) {
  NamedLock* lock = __atomic_load_n(&ts->TickerLock, __ATOMIC_ACQUIRE);
  if (lock != NULL || __atomic_load_n(&ts->TickerLockTried, __ATOMIC_ACQUIRE)) return lock;
  lock = NamedLockOpen(kTickerLockName);
  NamedLock* none = NULL;
  // Two threads making their first call at once: one lock is kept, the other closed.
  if (lock != NULL && !__atomic_compare_exchange_n(&ts->TickerLock, &none, lock, false,
                                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    NamedLockClose(lock);
    lock = none;
  }
  __atomic_store_n(&ts->TickerLockTried, true, __ATOMIC_RELEASE);
  return lock;
}

void ModuleAttach(const void* module) {
  TickerState* ts = TickerStateCreate();
  if (ts == NULL) return;
  ReadOptions(ts, module);
  // The window is sized once, here; a window that cannot be had leaves the plain one. The
  // modern reading reads a copy in pieces, one in CacheText at a time, into its index.
  ts->FeedWindowBytes = FeedWindow(ts);
  SizeCacheText(ts, ts->ModernFeeds && ts->FeedWindowBytes > kPieceCapacity ? kPieceCapacity
                                                                            : ts->FeedWindowBytes);
  // The index and one JSON Feed item's tokens; without them a copy reads as holding no items.
  if (ts->ModernFeeds) {
    ts->IndexArea = new (std::nothrow) char[kIndexCapacity];
    ts->JsonTokens = new (std::nothrow) char[kJsonTokens * JsonTokenBytes()];
  }
  PlatformStartup();
  g_ticker = ts;
}

void ModuleDetach() {
  TickerState* ts = g_ticker;
  if (ts == NULL) return;
  g_ticker = NULL;
  WriteBackOptions(ts);
  ConvertTextRelease();
  PlatformShutdown();
  TickerStateRelease(ts);
}
