// The data call's frame: the one path by which a call takes and lets go the system-wide lock,
// the start of its work, and the answer areas of each calling thread.
#include "plugin/call_frame.h"

#include "plugin/answers.h"

bool FrameTakeLock(CallFrame* frame) {
  LockWaitResult wait = NamedLockWait(frame->lock, kLockWaitMilliseconds);
  frame->lockHeld = wait == kLockAcquired || wait == kLockAbandoned;
  return frame->lockHeld;
}

void FrameReleaseLock(CallFrame* frame) {
  if (!frame->lockHeld) return;
  frame->lockHeld = false;
  NamedLockRelease(frame->lock);
}

void FrameBeginWork(TickerState* ts, CallFrame* frame) {
  BeginDataCall(&ts->fetcher, &frame->fetch);
  FeedLookupBegin(&frame->feeds, ts->settings.settingsPath, EntryReading::kOncePerCall);
  frame->freshFeed = 0;
}

ThreadAnswers* ThreadAnswersFor(TickerState* ts, unsigned callSerial) {
  uint64_t thread = CurrentThreadIdentity();
  unsigned now = callSerial;
  ThreadAnswers* chosen = NULL;
  unsigned oldest = 0;
  for (ThreadAnswers& answers : ts->answers) {
    if (answers.thread == thread) {
      chosen = &answers;
      break;
    }
    // A free area counts as the oldest of all. Areas are taken in order and never given back,
    // so the ones after it are free as well and hold no thread: the look ends there, and a
    // process's first call reads one area rather than all of them.
    if (answers.thread == 0) {
      chosen = &answers;
      break;
    }
    // Ages are counted in calls, so the serial's wrap-around does not matter.
    unsigned age = now - answers.lastCall;
    if (chosen == NULL || age > oldest) {
      chosen = &answers;
      oldest = age;
    }
  }
  if (chosen->thread != thread) {
    chosen->thread = thread;
    chosen->resultText[0] = '\0';
    chosen->imagePathText[0] = '\0';
  }
  chosen->lastCall = now;
  return chosen;
}
