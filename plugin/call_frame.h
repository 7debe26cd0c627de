// One data call's frame: what the call holds of the system-wide lock and where its answer goes.
// It lives on the calling thread's stack for the length of one call and is handed down to
// whatever lets the lock go and takes it again, so no other thread ever reads or writes it.
#pragma once

#include "plugin/ticker_state.h"

struct CallFrame {
  NamedLock* lock;          // the system-wide lock the call takes
  bool lockHeld;            // the call holds it now
  ThreadAnswers* answers;   // the calling thread's answers; NULL until the call holds the lock
};

// Waits at most kLockWaitMilliseconds for frame->lock. Returns true when the call now holds it
// (acquired, or found abandoned by a holder that ended), false when the wait ran out or failed.
bool FrameTakeLock(CallFrame* frame);

// Lets the lock go when the call holds it; everything the call wrote under the lock is done
// before. No operation when it does not hold it.
void FrameReleaseLock(CallFrame* frame);

// The calling thread's answers in ts: the areas it used before, else free ones, else those of
// the thread that called least recently. The caller holds the lock, inside a data call.
ThreadAnswers* ThreadAnswersFor(TickerState* ts);
