// The exports and the frame shared by the three data calls: take the lock, check the
// configuration, run the rotation clock, do the work, release the lock.
#include "plugin/exports.h"

#include <climits>
#include <cstring>

#include "base/bounded.h"
#include "base/errors.h"
#include "plugin/answers.h"
#include "plugin/call_frame.h"
#include "plugin/feed_copy.h"
#include "plugin/rotation.h"
#include "plugin/settings.h"
#include "plugin/ticker_state.h"

static const char kFunctions[] = "GetTitle|GetHeadline|GetImage";
static const char kHeadlineParameter[] = "which headline number to display|";

// Takes the lock and runs the configuration check and the rotation clock (look: whether the
// call begins a host's look at the current feed, see AdvanceFeed). Returns kNone when the call holds
// the lock and may go on (frame->answers its thread's areas, frame->served the feed it serves),
// else the message to answer (the lock is not held).
static TickerError EnterFrame(TickerState* ts, CallFrame* frame, CallLook look) {
  frame->lock = NULL;
  frame->lockHeld = false;
  frame->answers = NULL;
  frame->served = 0;
  if (ts == NULL || (frame->lock = TickerLock(ts)) == NULL) return TickerError::kMutexTimeout;
  if (!FrameTakeLock(frame)) return TickerError::kMutexTimeout;
  if (ts->settings.numStreams <= 0) {
    FrameReleaseLock(frame);
    return TickerError::kInvalidConfiguration;
  }
  // Before the rotation, which may read feed entries as this call's.
  FrameBeginWork(ts, frame);
  AdvanceFeed(ts, &frame->feeds, look);
  // Kept for the whole call: a call that lets the lock go while it waits for a download may
  // find the rotation moved on by another call when it has it again.
  frame->served = ts->currentFeed;
  frame->answers = ThreadAnswersFor(ts, frame->fetch.serial);
  return TickerError::kNone;
}

// Releases the lock, unless the call lost it (a wait for a background download whose lock
// could not be had again answers the time-out message). The answer is complete by now.
static const char* LeaveFrame(CallFrame* frame, const char* answer) {
  FrameReleaseLock(frame);
  return answer;
}

// The text that stands for one part of an answer: the message, or the part as found.
static const char* PartText(TickerError error, const char* part) {
  return error != TickerError::kNone ? ErrorText(error) : part;
}

// The answer of GetHeadline, "title%llink", in answer (kResultCapacity bytes): the empty text
// when there is no title, and a message in place of a part that could not be read.
static const char* HeadlineAnswer(const TickerState* ts, const HeadlineParts& headline,
                                  char* answer) {
  const char* title = PartText(headline.titleError, headline.title);
  answer[0] = '\0';
  if (title[0] == '\0') return answer;
  JoinText(answer, kResultCapacity, title, "%l", PartText(headline.linkError, headline.link));
  if (ts->reader->finishAnswer != NULL) ts->reader->finishAnswer(answer);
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
  CallFrame frame;
  TickerError entered = EnterFrame(ts, &frame, CallLook::kStarts);
  if (entered != TickerError::kNone) return ErrorText(entered);
  char* answer = frame.answers->resultText;
  CopyText(answer, kResultCapacity, FeedName(&frame.feeds, frame.served));
  return LeaveFrame(&frame, answer);
}

const char* GetHeadline(const char* param) {
  int n = ParseHeadlineNumber(param);
  TickerState* ts = g_ticker;
  CallFrame frame;
  TickerError entered = EnterFrame(ts, &frame, CallLook::kWithin);
  if (entered != TickerError::kNone) return ErrorText(entered);
  HeadlineParts headline;
  TickerError loaded = LoadFeedCopy(ts, &frame, frame.served);
  if (loaded == TickerError::kNone) {
    ts->reader->headline(ts->reading, &ts->store, FeedAddress(&frame.feeds, frame.served), n,
                         &headline);
  } else {
    // A copy that cannot be had: its message stands for the title and for the link alike.
    headline.titleError = loaded;
    headline.linkError = loaded;
    headline.title[0] = '\0';
    headline.link[0] = '\0';
  }
  return LeaveFrame(&frame, HeadlineAnswer(ts, headline, frame.answers->resultText));
}

const char* GetImage(const char* /*param*/) {
  TickerState* ts = g_ticker;
  CallFrame frame;
  TickerError entered = EnterFrame(ts, &frame, CallLook::kWithin);
  if (entered != TickerError::kNone) return ErrorText(entered);
  char* address = frame.answers->resultText;
  char* imagePath = frame.answers->imagePathText;
  TickerError found = LoadFeedCopy(ts, &frame, frame.served);
  if (found == TickerError::kNone)
    found = ts->reader->picture(ts->reading, &ts->store, FeedAddress(&frame.feeds, frame.served),
                                address, kResultCapacity);
  // A message is no address: fetching it would name a picture after the message.
  if (found != TickerError::kNone) return LeaveFrame(&frame, ErrorText(found));
  if (address[0] == '\0') return LeaveFrame(&frame, ErrorText(TickerError::kNoImage));
  // A cut address would fetch some other picture.
  char pictureAddress[kAddressCapacity];
  if (CopyText(pictureAddress, sizeof pictureAddress, address))
    return LeaveFrame(&frame, ErrorText(TickerError::kNoImage));
  // The picture is stored under the display name cut to a title's length.
  char name[kTitleCapacity];
  CopyText(name, sizeof name, FeedName(&frame.feeds, frame.served));
  ImageCachePath(pictureAddress, name, imagePath, kPathCapacity);
  FetchRequest picture = {pictureAddress, imagePath, kPictureBodyLimit, FetchKind::kPlain};
  TickerError ignored;
  // In the background the path is answered as it is, and the picture comes when it comes.
  if (imagePath[0] != '\0' && CacheState(imagePath, ts->settings.downloadInterval) == CacheStateValue::kMissing) {
    // Without a worker to be had, it is downloaded in the call.
    if (ts->refresher.lock == NULL || RecordedAttempt(&ts->fetcher, picture) != TickerError::kNone ||
        RefreshAsk(&ts->refresher, frame.lock, picture, RefreshTurn::kPicture, &ignored) ==
            RefreshState::kNoWorker)
      FetchToFile(&ts->fetcher, &frame.fetch, &ts->store, picture);
  }
  return LeaveFrame(&frame, imagePath);
}

}  // extern "C"
