// GetImage end to end, and the system-wide lock held across a slow download.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/fetch/fetch_test_util.h"

namespace {

// The eight-byte PNG signature and 5,000 bytes of filler, 5,008 in all: the tests compare bytes
// and never decode the picture.
const std::string kPicture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\x01');

struct PictureFixture {
  explicit PictureFixture(const std::string& imageUrl)
      : dir(Settings(server.Url("/"), {{"World", server.Url("/feed.rdf")}})) {
    server.ServeBytes("/feed.rdf", Feed({{"One", "http://a/1"}}, imageUrl));
    picture = dir.cacheDir() + "/World.png";
  }
  // Each call runs the module in a child process of its own, so nothing held in one call's memory
  // reaches the next.
  std::string Image() {
    return InModule(dir, {"I"});
  }
  // Must stay declared before dir: members are built in this order, and dir's settings need the
  // server's address.
  HttpServer server;
  ModuleDir dir;
  std::string picture;
};

TEST(Image, FetchedOnceWhileItsFileExists) {
  HttpServer images;
  images.ServeBytes("/img/logo.png", kPicture, 200, "image/png");
  PictureFixture f(images.Url("/img/logo.png"));
  EXPECT_EQ(f.Image(), f.picture + "\n");
  EXPECT_EQ(ReadFile(f.picture), kPicture);
  EXPECT_EQ(f.Image(), f.picture + "\n");
  EXPECT_EQ(images.Requests("/img/logo.png"), 1);
  // The file's presence is what spares the download. With it gone the next call fetches the
  // picture again, while the feed is not asked for a second time.
  unlink(f.picture.c_str());
  EXPECT_EQ(f.Image(), f.picture + "\n");
  EXPECT_EQ(images.Requests("/img/logo.png"), 2);
  EXPECT_EQ(ReadFile(f.picture), kPicture);
  EXPECT_EQ(f.server.Requests("/feed.rdf"), 1);
}

// A failed picture download leaves no file; every process of the user takes the failure as
// its own for 120 s, and after that the picture is tried again.
TEST(Image, FailedDownloadLeavesNoFileAndIsTriedAgainAfterTwoMinutes) {
  HttpServer images;
  images.ServeCut("/logo.png", kPicture, 100);
  PictureFixture f(images.Url("/logo.png"));
  // The answer is the path the picture would have, even when its download failed.
  EXPECT_EQ(f.Image(), f.picture + "\n");
  EXPECT_FALSE(FileExists(f.picture));
  EXPECT_EQ(TemporaryFilesIn(f.dir.cacheDir()), 0);
  // The server sends the whole picture from here on, so a count that stays at 1 shows the hold at
  // work and not another failure.
  images.ServeBytes("/logo.png", kPicture, 200, "image/png");
  EXPECT_EQ(f.Image(), f.picture + "\n");  // another process, within the 120 s
  EXPECT_EQ(images.Requests("/logo.png"), 1);
  // Moves the record back to one second past the 120 s hold instead of waiting it out.
  ASSERT_TRUE(AgeRefreshRecord(f.picture, 121 * kTicksPerSecond));
  EXPECT_EQ(f.Image(), f.picture + "\n");
  EXPECT_EQ(ReadFile(f.picture), kPicture);
  EXPECT_EQ(images.Requests("/logo.png"), 2);
  EXPECT_EQ(RefreshRecordField(f.picture, "Outcome"), "200 OK");
}

TEST(Image, LocalFileAddressFetchesNothing) {
  TempDir elsewhere;
  WriteFile(elsewhere / "secret.png", "LOCAL SECRET");
  PictureFixture f("file://" + (elsewhere / "secret.png"));
  EXPECT_EQ(f.Image(), f.picture + "\n");
  EXPECT_FALSE(FileExists(f.picture));
  EXPECT_EQ(f.server.TotalRequests(), 1);  // the feed only
}

TEST(Image, FeedWithoutPictureAnswersNoImageFound) {
  PictureFixture f("");
  EXPECT_EQ(f.Image(), "NO IMAGE FOUND\n");
  EXPECT_EQ(f.server.TotalRequests(), 1);
}

TEST(Lock, SecondProcessTimesOutWhileADownloadHoldsTheLock) {
  HttpServer server;
  const std::string feed = Feed({{"Slow headline", "http://s/1"}});
  server.ServeStall("/slow.rdf", 120000, feed);
  // The long StallTimeout keeps the first download waiting while the second process runs into the
  // lock's time-out.
  ModuleDir dir(Settings(server.Url("/"), {{"World", server.Url("/slow.rdf")}},
                         "StallTimeout=120\n"));
  std::string first;
  std::thread holder([&] { first = InModule(dir, {"H=1"}); });
  // The request has reached the server, so the first process is inside its download.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (server.Requests("/slow.rdf") == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  bool downloading = server.Requests("/slow.rdf") == 1;
  std::string second;
  if (downloading)
    second = InModule(dir, {"T"});
  // Both steps come before the ASSERT, which returns on failure: destroying a thread that is still
  // joinable ends the program. The stall is ended first, or the join would have to wait it out.
  server.EndStalls();
  holder.join();
  ASSERT_TRUE(downloading) << first;
  EXPECT_EQ(second, "ERROR: Mutex timeout.\n");
  EXPECT_EQ(first, "Slow headline%lhttp://s/1\n");
}

}  // namespace
