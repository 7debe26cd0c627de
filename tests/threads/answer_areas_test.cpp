// The answer areas of the calling threads, the core linked directly: a thread finds its own
// areas again at each call, a new thread takes free ones, and once all are in use the thread
// that called least recently gives its areas up, while every other thread keeps its answer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "plugin/call_frame.h"

namespace {

// One data call's choice of areas on the calling thread, with text written into them.
ThreadAnswers* Call(TickerState* ts, const std::string& text) {
  FetchCall call;
  BeginDataCall(&ts->fetcher, &call);
  ThreadAnswers* got = ThreadAnswersFor(ts, call.serial);
  snprintf(got->resultText, kResultCapacity, "%s", text.c_str());
  return got;
}

TEST(AnswerAreas, EachThreadKeepsItsOwnAndTheLeastRecentGivesWay) {
  TickerState* ts = TickerStateCreate();
  ASSERT_NE(ts, nullptr);
  ThreadAnswers* mine = Call(ts, "main");
  EXPECT_EQ(Call(ts, "main"), mine);  // the same thread, the same areas

  // kAnswerThreads threads, alive to the end so no identity is handed on, call one after the
  // other (the calls never overlap, as under the lock): the first ones take the free areas;
  // before the last one calls, the main thread calls again, so the least recent caller is the
  // first of them.
  const int last = kAnswerThreads - 1;
  std::vector<ThreadAnswers*> areas(kAnswerThreads, nullptr);
  std::mutex mutex;
  std::condition_variable changed;
  int turn = 0;  // the thread whose call comes next; -1 once all may end
  std::vector<std::thread> threads;
  for (int t = 0; t < kAnswerThreads; t++) {
    threads.emplace_back([&, t] {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return turn == t; });
      areas[t] = Call(ts, "thread " + std::to_string(t));
      turn = t == last - 1 ? -2 : t + 1;  // -2: the main thread's turn
      changed.notify_all();
      changed.wait(hold, [&] { return turn == -1; });
    });
  }
  {
    std::unique_lock<std::mutex> hold(mutex);
    changed.wait(hold, [&] { return turn == -2; });
    EXPECT_EQ(Call(ts, "main again"), mine);
    turn = last;
    changed.notify_all();
    changed.wait(hold, [&] { return areas[last] != nullptr; });
  }
  std::set<ThreadAnswers*> distinct(areas.begin(), areas.begin() + last);
  EXPECT_EQ(distinct.size(), static_cast<size_t>(last));  // all but the main thread's
  EXPECT_EQ(distinct.count(mine), 0u);
  EXPECT_EQ(areas[last], areas[0]);
  EXPECT_EQ(std::string(areas[last]->resultText), "thread " + std::to_string(last));
  for (int t = 1; t < last; t++)
    EXPECT_EQ(std::string(areas[t]->resultText), "thread " + std::to_string(t));
  EXPECT_STREQ(mine->resultText, "main again");
  {
    std::lock_guard<std::mutex> hold(mutex);
    turn = -1;
    changed.notify_all();
  }
  for (std::thread& thread : threads) thread.join();
  TickerStateRelease(ts);
}

}  // namespace
