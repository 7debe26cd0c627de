// Cache paths: the directory under TEMP (and its fallbacks) and the checks it must pass, feed
// and picture file names made from outside input, and the path limit that is never cut.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cache/cache.h"
#include "tests/cache/cache_test_util.h"

namespace {

class PathsTest : public CacheTest {
 protected:
  std::string FeedPath(int k) { return FeedPathOf(k); }
  std::string ImagePath(const char* address, const char* name) {
    char area[kPathCapacity];
    return ImageCachePath(address, name, area, sizeof area);
  }
};

TEST_F(PathsTest, FeedFilesAreNamedAfterCleanedDisplayNames) {
  UseFeedList(
      "feed1=World|http://x.org/rss\n"
      "feed2=Sport/Local|http://x.org/rss\n"
      "feed3=a\x01" "b\x7f" "c|http://x.org/rss\n"
      "feed4=|http://x.org/rss\n"
      "feed5=.|http://x.org/rss\n"
      "feed6=..|http://x.org/rss\n"
      "feed7=Tom's \"News\" (EU)|http://x.org/rss\n"
      "feed8=100% News|http://x.org/rss\n");
  const struct {
    int k;
    const char* file;
  } cases[] = {
      {1, "World.rdf"},  {2, "Sport%2FLocal.rdf"}, {3, "a%01b%7Fc.rdf"},
      {4, "%.rdf"},      {5, "%2E.rdf"},          {6, "%2E%2E.rdf"},
      {7, "Tom's \"News\" (EU).rdf"},     {8, "100%25 News.rdf"},
  };
  for (const auto& c : cases) EXPECT_EQ(FeedPath(c.k), cacheDir() + "/" + c.file) << c.file;
  struct stat st;
  ASSERT_EQ(lstat(cacheDir().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PathsTest, PictureSuffixComesOnlyFromTheAddressPath) {
  const struct {
    const char* address;
    const char* name;
    const char* file;
  } cases[] = {
      {"http://x.org/img/logo.gif", "World", "World.gif"},
      {"http://x.org/logo.png?s=2", "World", "World.png"},
      {"http://x.org/logo.png#top", "World", "World.png"},
      {"http://x.org/logo.gif?u=a/b.exe", "World", "World.gif"},
      {"x.org/pics/logo.jpg?u=http://y.org/a.exe", "World", "World.jpg"},
      {"http://x.org/logo.JPEG2000", "World", "World.JPEG2000"},
      {"http://x.org/a.abcdefghij", "World", "World.abcdefghij"},  // ten letters
      {"http://x.org/a.abcdefghijk", "World", "World"},            // eleven
      {"http://x.org/logo", "World", "World"},
      {"http://cdn.x.org/logo", "World", "World"},  // a full stop of the host is no suffix
      {"http://cdn.x.org", "World", "World"},
      {"http://x.org/a.b/logo", "World", "World"},
      {"http://x.org/logo.g/if", "World", "World"},  // a suffix with a slash
      {"http://x.org/logo.gif/../../../etc/passwd", "World", "World"},
      {"http://x.org/logo.g-f", "World", "World"},
      {"http://x.org/logo.g%2Ff", "World", "World"},
      {"http://x.org/logo.", "World", "World"},
      {"http://x.org/logo.gif\x01", "World", "World"},
      {"http://x.org/logo.g\xe9" "f", "World", "World"},
      {"", "World", "World"},
      {"http://x.org/logo.gif", "Sport/Local", "Sport%2FLocal.gif"},
      {"http://x.org/logo.gif", "a\tb", "a%09b.gif"},
      {"http://x.org/logo", "", "%"},  // never the directory itself ...
      {"http://x.org/logo", ".", "%2E"},
      {"http://x.org/logo", "..", "%2E%2E"},  // ... nor its parent
      // Never a feed's cache file, its own or another's, nor a download's temporary file.
      {"http://x.org/logo", "X.rdf", "X.rdf%"},
      {"http://x.org/logo.rdf", "World", "World.rdf%"},
      {"http://x.org/logo.RDF", "World", "World.RDF%"},
      {"http://x.org/logo", "a.~part", "a.~part%"},
      {"http://x.org/logo", ".0123456789abcdef-1-1.~PART", ".0123456789abcdef-1-1.~PART%"},
      {"http://x.org/logo", "X.rdf%", "X.rdf%25"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ImagePath(c.address, c.name), cacheDir() + "/" + c.file) << c.address;
}

TEST_F(PathsTest, TempFallsBackToTmpdirThenTmp) {
  TempDir other;
  {
    ScopedEnv temp("TEMP", nullptr);
    ScopedEnv tmpdir("TMPDIR", other.path.c_str());
    char area[kPathCapacity];
    EXPECT_EQ(CacheDirectory(area, sizeof area), 0);
    EXPECT_EQ(std::string(area), other / "Tesselor.RDF.Ticker");
  }
  {
    ScopedEnv temp("TEMP", "");
    ScopedEnv tmpdir("TMPDIR", other.path.c_str());
    EXPECT_STREQ(TemporaryParent(), other.path.c_str());
  }
  {
    ScopedEnv temp("TEMP", nullptr);
    ScopedEnv tmpdir("TMPDIR", nullptr);
    EXPECT_STREQ(TemporaryParent(), "/tmp");
  }
  {
    ScopedEnv temp("TEMP", "");
    ScopedEnv tmpdir("TMPDIR", "");
    EXPECT_STREQ(TemporaryParent(), "/tmp");
  }
}

// Every path inside an unusable directory is not formed, so nothing is read from or written
// into it: the lookups behave as for a file that cannot be opened.
void ExpectUnusable(TickerState* ts, const std::string& what) {
  char area[kPathCapacity];
  EXPECT_NE(CacheDirectory(area, sizeof area), 0) << what;
  FeedLookup feeds;
  FeedLookupBegin(&feeds, ts->settings.settingsPath, EntryReading::kEveryLookup);
  EXPECT_STREQ(FeedCachePath(&ts->store, FeedName(&feeds, 1)), "") << what;
  EXPECT_STREQ(ImageCachePath("http://x.org/logo.gif", "World", area, sizeof area), "") << what;
  EXPECT_EQ(CacheState(FeedCachePath(&ts->store, FeedName(&feeds, 1)), 60), CacheStateValue::kMissing)
      << what;
  EXPECT_EQ(LoadCacheText(&ts->store, FeedCachePath(&ts->store, FeedName(&feeds, 1)), CopyLoad::kIfNew),
            TickerError::kCacheOpen)
      << what;
}

TEST_F(PathsTest, UsesOnlyAPrivateRealDirectory) {
  UseFeedList("feed1=World|http://x.org/rss\n");
  std::string target = dir / "elsewhere";
  mkdir(target.c_str(), 0700);
  const struct {
    const char* what;
    int mode;            // of a directory made by the test; -1 for none
    const char* other;   // or: "link" to a private directory, "file"
    bool usable;
  } cases[] = {
      {"created here", -1, "", true},
      {"private", 0700, "", true},
      {"readable by others", 0755, "", true},
      {"group-writable", 0770, "", false},
      {"writable by others", 0707, "", false},
      {"world-writable and sticky", 01777, "", false},
      {"a symlink to a private directory", -1, "link", false},
      {"a regular file", -1, "file", false},
  };
  for (const auto& c : cases) {
    std::string cache = cacheDir();
    ASSERT_EQ(system(("rm -rf '" + cache + "'").c_str()), 0);
    if (c.mode >= 0) {
      mkdir(cache.c_str(), 0700);
      chmod(cache.c_str(), static_cast<mode_t>(c.mode));
    }
    if (std::string(c.other) == "link") {
      ASSERT_EQ(symlink(target.c_str(), cache.c_str()), 0);
    }
    if (std::string(c.other) == "file") WriteFile(cache, "x");
    if (c.usable) {
      EXPECT_EQ(FeedPathOf(1), cache + "/World.rdf") << c.what;
    } else {
      ExpectUnusable(ts, c.what);
    }
  }
}

TEST_F(PathsTest, RefusesADirectoryOwnedByAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to hand the directory to another user";
  UseFeedList("feed1=World|http://x.org/rss\n");
  mkdir(cacheDir().c_str(), 0700);
  ASSERT_EQ(chown(cacheDir().c_str(), 65534, 65534), 0);
  ExpectUnusable(ts, "owned by another user");
}

TEST_F(PathsTest, RefusesAMissingParent) {
  ScopedEnv temp("TEMP", (dir / "no/such/folder").c_str());
  UseFeedList("feed1=World|http://x.org/rss\n");
  ExpectUnusable(ts, "parent missing");
}

TEST_F(PathsTest, APathOverTheLimitIsNeverCut) {
  // 259 characters is the longest path; one more and the path is not formed at all.
  size_t base = cacheDir().size() + 1 + 4;  // "<dir>/" and ".rdf" or ".gif"
  std::string fits(kPathCapacity - 1 - base, 'n');
  std::string over(kPathCapacity - base, 'n');
  UseFeedList("feed1=" + fits + "|http://x.org/rss\nfeed2=" + over + "|http://x.org/rss\n");
  EXPECT_EQ(FeedPath(1), cacheDir() + "/" + fits + ".rdf");
  EXPECT_EQ(FeedPath(1).size(), kPathCapacity - 1);
  EXPECT_EQ(FeedPath(2), "");
  EXPECT_EQ(ImagePath("http://x.org/logo.gif", fits.c_str()), cacheDir() + "/" + fits + ".gif");
  EXPECT_EQ(ImagePath("http://x.org/logo.gif", over.c_str()), "");
  // A display name as long as a lookup can read.
  std::string longest(kNameReadCapacity - 1, 'n');
  UseFeedList("feed1=" + longest + "|http://x.org/rss\n");
  EXPECT_EQ(FeedPath(1), "");

  // TEMP alone too long for a path.
  std::string deep = dir.path;
  while (deep.size() < kPathCapacity) deep += "/ddddddddddddddddddddddddddddddd";
  ScopedEnv temp("TEMP", deep.c_str());
  char area[kPathCapacity];
  EXPECT_NE(CacheDirectory(area, sizeof area), 0);
  EXPECT_STREQ(area, "");
  EXPECT_EQ(FeedPath(1), "");
  EXPECT_EQ(ImagePath("http://x.org/logo.gif", "World"), "");
}

// The refresh record lies beside its copy; a path that would not fit is no path at all, since
// a cut one would name some other file.
TEST(RefreshRecordPathTest, BesideTheCopyOrNone) {
  char area[19];
  EXPECT_EQ(RefreshRecordPath("/c/World.rdf", area, sizeof area), 0);
  EXPECT_STREQ(area, "/c/World.rdf.~tags");
  EXPECT_EQ(RefreshRecordPath("/c/Worlds.rdf", area, sizeof area), 1);  // one byte over
  EXPECT_STREQ(area, "");
  EXPECT_EQ(RefreshRecordPath("", area, sizeof area), 1);
  EXPECT_STREQ(area, "");
}

// A picture is never named like a feed copy's validators record.
TEST(ValidatorRecord, NoPictureTakesItsName) {
  TempDir temp;
  const char* old = getenv("TEMP");
  std::string saved = old ? old : "";
  setenv("TEMP", temp.path.c_str(), 1);
  char area[260];
  ImageCachePath("http://x.example/logo", "World.rdf.~tags", area, sizeof area);
  std::string picture = area;
  ImageCachePath("http://x.example/logo", "World.rdf.~TAGS", area, sizeof area);
  std::string shouted = area;
  if (old) setenv("TEMP", saved.c_str(), 1); else unsetenv("TEMP");
  EXPECT_EQ(picture.substr(picture.size() - 7), ".~tags%");
  EXPECT_EQ(shouted.substr(shouted.size() - 7), ".~TAGS%");
}

}  // namespace
