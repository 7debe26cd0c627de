// A data call that lets the lock go while it waits for the background download of its missing
// copy, and another thread's call that moves the rotation on meanwhile: the waiting call still
// answers for the feed it began with, its picture named after that feed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "fetch/refresher.h"
#include "plugin/exports.h"
#include "tests/spine/hand_ticker.h"
#include "tests/support/http_server.h"
#include "tests/support/test_clock.h"
#include "tests/support/test_support.h"

namespace {

TEST(ServedFeed, ACallThatWaitedAnswersForTheFeedItBeganWith) {
  TempDir dir;
  HttpServer server;
  ASSERT_NE(server.port(), 0);
  ASSERT_EQ(PlatformStartup(), 0);
  std::string settings = dir / "rdfticker.ini";
  WriteFile(settings, "[Feed List]\nfeed1=One|" + server.Url("/one.rdf") + "\nfeed2=Two|" +
                          server.Url("/two.rdf") + "\n");
  const std::string logo = server.Url("/logo.png");
  std::string titleMeanwhile;
  HttpReply one;
  one.body = "<rss><channel><image><url>" + logo +
             "</url></image><item><title>a</title><link>http://a/1</link></item></channel></rss>";
  // The worker's request for feed 1's copy is in: the waiting call has let the lock go, and
  // another thread's call moves the rotation on to feed 2 (ChangeEvery 0: every call does).
  one.beforeAnswer = [&] { titleMeanwhile = GetTitle(nullptr); };
  server.Serve("/one.rdf", one);
  server.ServeBytes("/logo.png", "picture", 200, "image/png");
  setenv("TEMP", dir.path.c_str(), 1);
  // The clock stands: the wait for the download ends only when the download does.
  TestClockSet(RealFileTimeNow());
  std::string answer;
  {
    HandTicker ticker(settings, 2, 0);
    ticker.ts->fetcher.probeAddress[0] = '\0';  // the connected state alone: no probe
    ticker.ts->settings.refreshInBackground = 1;
    ASSERT_EQ(RefresherInit(&ticker.ts->refresher, &ticker.ts->fetcher), 0);
    answer = GetImage(nullptr);
    RefresherStop(&ticker.ts->refresher);
  }
  unsetenv("TEMP");
  PlatformShutdown();
  EXPECT_EQ(titleMeanwhile, "Two");
  char expected[kPathCapacity];
  setenv("TEMP", dir.path.c_str(), 1);
  ImageCachePath(logo.c_str(), "One", expected, sizeof expected);
  unsetenv("TEMP");
  EXPECT_EQ(answer, expected);
  EXPECT_EQ(server.Requests("/one.rdf"), 1);
}

}  // namespace
