// One data call's frame: what the call holds of the system-wide lock, where its answer goes,
// the feed entries it reads and what its downloads have used. It lives on the calling thread's
// stack for the length of one call and is handed down to whatever the call does, so no other
// thread ever reads or writes it, and nothing of the call outlives it in a long-lived record.
#pragma once

#include "fetch/fetch.h"
#include "plugin/feed_list.h"
#include "plugin/ticker_state.h"

struct CallFrame {
  NamedLock* lock;          // the system-wide lock the call takes
  bool lockHeld;            // the call holds it now
  ThreadAnswers* answers;   // the calling thread's answers; NULL until the call holds the lock
  int served;               // the feed the call serves: currentFeed as its rotation left it
  FetchCall fetch;          // the call's number and its downloads' transfer time
  FeedLookup feeds;         // the entries the call reads, each reading standing for the call
  int freshFeed;            // the feed whose copy in memory the call found fresh; 0 for none
};

// Waits at most kLockWaitMilliseconds for frame->lock. Returns true when the call now holds it
// (acquired, or found abandoned by a holder that ended), false when the wait ran out or failed.
bool FrameTakeLock(CallFrame* frame);

// Lets the lock go when the call holds it; everything the call wrote under the lock is done
// before. No operation when it does not hold it.
void FrameReleaseLock(CallFrame* frame);

// Begins the call's work under the lock: its number from ts's fetcher, nothing downloaded yet,
// no entry read, no copy found fresh.
void FrameBeginWork(TickerState* ts, CallFrame* frame);

// The calling thread's answers in ts: the areas it used before, else free ones, else those of
// the thread that called least recently (ages counted in data calls, callSerial the current
// one's). The caller holds the lock, inside a data call.
ThreadAnswers* ThreadAnswersFor(TickerState* ts, unsigned callSerial);
