// The exports and the frame shared by the three data calls: take the lock, check the
// configuration, run the rotation clock, do the work, release the lock.
#include "plugin/exports.h"

#include <climits>
#include <cstring>

#include "base/bounded.h"
#include "cache/cache.h"
#include "feed/feed_element.h"
#include "fetch/fetch.h"
#include "plugin/answers.h"
#include "plugin/feed_list.h"
#include "plugin/settings.h"
#include "plugin/ticker_state.h"
#include "text/entities.h"

static const char kFunctions[] = "GetTitle|GetHeadline|GetImage";
static const char kHeadlineParameter[] = "which headline number to display|";
const char kMutexTimeout[] = "ERROR: Mutex timeout.";
const char kInvalidConfiguration[] = "Invalid configuration file for plugin";
const char kNoImage[] = "NO IMAGE FOUND";

// Takes the lock and runs the configuration check and the rotation clock. Returns NULL when
// the call holds the lock and may go on, else the message to answer (the lock is not held).
static const char* EnterFrame(TickerState* ts) {
  if (ts == NULL || TickerLock(ts) == NULL) return kMutexTimeout;
  LockWaitResult wait = NamedLockWait(ts->TickerLock, kLockWaitMilliseconds);
  if (wait != kLockAcquired && wait != kLockAbandoned) return kMutexTimeout;
  if (ts->NumStreams <= 0) {
    NamedLockRelease(ts->TickerLock);
    return kInvalidConfiguration;
  }
  AdvanceFeed(ts);
  BeginDataCall(ts);
  return NULL;
}

static const char* LeaveFrame(TickerState* ts, const char* answer) {
  NamedLockRelease(ts->TickerLock);
  return answer;
}

// The decimal number at the start of text, as strtol reads it, held within int's range.
static int ParseHeadlineNumber(const char* text) {
  if (text == NULL) return 0;
  while (*text == ' ' || (*text >= '\t' && *text <= '\r')) text++;
  bool negative = *text == '-';
  if (*text == '-' || *text == '+') text++;
  long long value = 0;
  for (; *text >= '0' && *text <= '9'; text++) {
    value = value * 10 + (*text - '0');
    if (value > INT_MAX) value = static_cast<long long>(INT_MAX) + 1;  // saturate, keep going
  }
  if (negative) return value > INT_MAX ? INT_MIN : static_cast<int>(-value);
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

extern "C" {

const char* init(void) { return kFunctions; }

const char* getparam(const char* name) {
  if (name != NULL && strcmp(name, "GetHeadline") == 0) return kHeadlineParameter;
  return "";
}

const char* GetTitle(const char* /*param*/) {
  TickerState* ts = g_ticker;
  if (const char* message = EnterFrame(ts)) return message;
  FeedName(ts, ts->CurrentFeed);
  return LeaveFrame(ts, ts->ResultText);
}

const char* GetHeadline(const char* param) {
  int n = ParseHeadlineNumber(param);
  TickerState* ts = g_ticker;
  if (const char* message = EnterFrame(ts)) return message;
  if (ts->ModernFeeds) return LeaveFrame(ts, FeedHeadline(ts, ts->CurrentFeed, n));
  ts->ResultText[0] = '\0';
  CopyText(ts->TitleCopy, kTitleCapacity,
           FeedElement(ts, ts->CurrentFeed, "<title>", "</title>", n, true));
  if (ts->TitleCopy[0] == '\0') {
    ts->ResultText[0] = '\0';
    return LeaveFrame(ts, ts->ResultText);
  }
  CopyText(ts->LinkCopy, kLinkCapacity,
           FeedElement(ts, ts->CurrentFeed, "<link>", "</link>", n, true));
  FormatText(ts->ResultText, kResultCapacity, "%s%%l%s", ts->TitleCopy, ts->LinkCopy);
  DecodeEntities(ts->ResultText);
  return LeaveFrame(ts, ts->ResultText);
}

const char* GetImage(const char* /*param*/) {
  TickerState* ts = g_ticker;
  if (const char* message = EnterFrame(ts)) return message;
  const char* address = ts->ModernFeeds ? FeedPicture(ts, ts->CurrentFeed)
                                         : FeedElement(ts, ts->CurrentFeed, "<url>", "</url>", 1, false);
  if (address[0] == '\0') return LeaveFrame(ts, kNoImage);
  // A lookup message is no address: fetching it would name a picture after the message.
  if (IsLookupMessage(address)) return LeaveFrame(ts, ts->ResultText);
  // A cut address would fetch some other picture.
  if (CopyText(ts->FeedAddressText, kAddressCapacity, address)) return LeaveFrame(ts, kNoImage);
  CopyText(ts->TitleCopy, kTitleCapacity, FeedName(ts, ts->CurrentFeed));
  ImageCachePath(ts->FeedAddressText, ts->TitleCopy, ts->ImagePathText, kPathCapacity);
  if (ts->ImagePathText[0] != '\0' && CacheState(ts->ImagePathText, ts->DownloadInterval) == Missing)
    FetchToFile(ts, ts->ImagePathText, ts->FeedAddressText, kPictureBodyLimit);
  return LeaveFrame(ts, ts->ImagePathText);
}

}  // extern "C"
