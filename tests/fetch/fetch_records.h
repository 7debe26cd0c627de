// The fetcher's record and a copy store as the module has them after load, for the tests that
// drive the fetcher directly, and a plain download through them.
#pragma once

#include "cache/cache.h"
#include "fetch/fetch.h"

struct FetchRecords {
  FetchRecords() {
    FetcherInit(&fetcher);
    CacheStoreCreate(&store);
  }
  ~FetchRecords() { CacheStoreRelease(&store); }
  FetchRecords(const FetchRecords&) = delete;
  FetchRecords& operator=(const FetchRecords&) = delete;

  Fetcher fetcher{};
  CacheStore store{};
  FetchCall* call = nullptr;  // the data call the downloads belong to; none by default
};

// Downloads address into path unconditionally, the body bounded by limit.
inline TickerError FetchPlain(FetchRecords* records, const char* path, const char* address,
                              int64_t limit = kFeedBodyLimit) {
  return FetchToFile(&records->fetcher, records->call, &records->store,
                     {address, path, limit, FetchKind::kPlain});
}
