// Load and unload: the state record, its lock, and the settings read at load.
#include <cstdlib>
#include <type_traits>

#include "plugin/answers.h"
#include "plugin/settings.h"
#include "plugin/ticker_state.h"

TickerState* g_ticker = NULL;

const char kTickerLockName[] = "rdfticker";

// The state is all zero at first. calloc gives it pages the system made zero, which stay
// untouched until an answer area is used: a load (and each status report's own state) costs
// the pages it uses rather than every thread's answer areas.
static_assert(std::is_trivial<TickerState>::value, "all zero bytes are the state at first");

TickerState* TickerStateCreate() {
  TickerState* ts = static_cast<TickerState*>(calloc(1, sizeof(TickerState)));
  if (ts == NULL) return NULL;
  if (CacheStoreCreate(&ts->store) != 0) {
    free(ts);
    return NULL;
  }
  ts->settings.downloadInterval = 60;
  ts->settings.changeEvery = 5;
  FetcherInit(&ts->fetcher);
  ts->reader = &kPlainReader;
  return ts;
}

void TickerStateRelease(TickerState* ts) {
  if (ts == NULL) return;
  NamedLockClose(ts->tickerLock);
  CacheStoreRelease(&ts->store);
  ReaderRecordRelease(ts->reader, ts->reading);
  free(ts);
}

NamedLock* TickerLock(TickerState* ts) {
  NamedLock* lock = __atomic_load_n(&ts->tickerLock, __ATOMIC_ACQUIRE);
  if (lock != NULL || __atomic_load_n(&ts->tickerLockTried, __ATOMIC_ACQUIRE)) return lock;
  lock = NamedLockOpen(kTickerLockName);
  NamedLock* none = NULL;
  // Two threads making their first call at once: one lock is kept, the other closed.
  if (lock != NULL && !__atomic_compare_exchange_n(&ts->tickerLock, &none, lock, false,
                                                    __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
    NamedLockClose(lock);
    lock = none;
  }
  __atomic_store_n(&ts->tickerLockTried, true, __ATOMIC_RELEASE);
  return lock;
}

TickerState* TickerStateLoad(const void* module) {
  TickerState* ts = TickerStateCreate();
  if (ts == NULL) return NULL;
  ReadOptions(&ts->settings, &ts->fetcher, module);
  ts->reader = ts->settings.modernFeeds ? &kModernReader : &kPlainReader;
  // The window is sized once, here; a window that cannot be had leaves the plain one. A reading
  // that reads a copy in pieces (the modern one, into its index) keeps one piece in the store.
  size_t window = FeedWindow(&ts->settings, ts->reader->window);
  size_t piece = ts->reader->piece;
  SizeCacheText(&ts->store, piece != 0 && window > piece ? piece : window);
  // What the reading needs besides (the modern one's index and one JSON Feed item's tokens);
  // without it a copy reads as holding no items.
  ts->reading = ReaderRecordCreate(ts->reader, window);
  return ts;
}

void ModuleAttach(const void* module) {
  TickerState* ts = TickerStateLoad(module);
  if (ts == NULL) return;
  // Only the queue's lock is made here; the worker starts at the first call that needs it.
  if (ts->settings.refreshInBackground && RefresherInit(&ts->refresher, &ts->fetcher) != 0)
    ts->settings.refreshInBackground = 0;
  PlatformStartup();
  g_ticker = ts;
}

void ModuleDetach() {
  TickerState* ts = g_ticker;
  if (ts == NULL) return;
  g_ticker = NULL;
  WriteBackOptions(&ts->settings);
  // Before the internet library is let go: a transfer in progress is abandoned, the worker
  // stopped (on POSIX waited for; on Windows this runs only once it has let the module go).
  RefresherStop(&ts->refresher);
  ConvertTextRelease();
  PlatformShutdown();
  TickerStateRelease(ts);
}
