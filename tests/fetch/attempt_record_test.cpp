// The refresh record beside each copy through the built module: what each attempt came to is
// kept, a failure one process met is every process's for 120 s, a download another process
// began is not started again, and a record made for another address counts for nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>

#include <functional>
#include <string>

#include "tests/fetch/fetch_test_util.h"
#include "tests/support/test_clock.h"

namespace {

const std::string kFeed = Feed({{"Fine", "http://fine/1"}});
const char kFailedAnswer[] =
    "ERROR: Internet connection failed.%lERROR: Internet connection failed.\n";
const char kFineAnswer[] = "Fine%lhttp://fine/1\n";

struct Site {
  HttpServer server;
  ModuleDir dir;
  // The feed World at address, or at the server's /feed.rdf when it is empty.
  explicit Site(const std::string& address = "")
      : dir(Settings(server.Url("/"),
                     {{"World", address.empty() ? server.Url("/feed.rdf") : address}})) {}
  std::string copy() const { return dir.cacheDir() + "/World.rdf"; }
  std::string Field(const char* name) const { return RefreshRecordField(copy(), name); }
  std::string Headline() { return InModule(dir, {"H=1"}); }
};

TEST(AttemptRecord, EachAttemptKeepsWhatItCameTo) {
  ProbePort refusing;  // bound, not listening: every connection is refused
  struct {
    const char* label;
    std::function<void(HttpServer&)> script;  // how /feed.rdf answers
    std::string address;                      // the feed's, when not /feed.rdf
    const char* outcome;
    const char* failure;
  } cases[] = {
      {"found", [](HttpServer& s) { s.ServeBytes("/feed.rdf", kFeed); }, "", "200 OK", "0"},
      {"not found", [](HttpServer& s) { s.ServeBytes("/feed.rdf", "gone", 404, "text/plain"); },
       "", "404 Not Found", "1"},
      {"refused", [](HttpServer&) {}, refusing.Url() + "feed.rdf", "connection refused", "1"},
      {"too large",
       [](HttpServer& s) {
         HttpReply reply;
         reply.body = kFeed;
         reply.announce = 9LL * 1024 * 1024;
         s.Serve("/feed.rdf", reply);
       },
       "", "larger than 8 MiB", "1"},
      {"empty body", [](HttpServer& s) { s.ServeBytes("/feed.rdf", ""); }, "", "empty body", "1"},
      {"mistyped scheme", [](HttpServer&) {}, "htp://127.0.0.1:9/feed.rdf",
       "not an http or https address", "1"},
  };
  for (const auto& c : cases) {
    Site site(c.address);
    c.script(site.server);
    std::string answer = site.Headline();
    EXPECT_EQ(answer, std::string(c.failure) == "0" ? kFineAnswer : kFailedAnswer) << c.label;
    EXPECT_EQ(site.Field("Outcome"), c.outcome) << c.label;
    EXPECT_EQ(site.Field("Failure"), c.failure) << c.label;
    EXPECT_EQ(site.Field("Started"), "0") << c.label;
  }
}

// One process's failure is every process's: for 120 s nobody asks the server again (a missing
// copy answers the failure's message), after that the next one does.
TEST(AttemptRecord, AFailureCountsForEveryProcessForTwoMinutes) {
  Site site;
  site.server.ServeBytes("/feed.rdf", "oops", 500, "text/plain");
  EXPECT_EQ(site.Headline(), kFailedAnswer);
  EXPECT_EQ(site.Field("Outcome"), "500 Internal Server Error");
  site.server.ServeBytes("/feed.rdf", kFeed);
  EXPECT_EQ(site.Headline(), kFailedAnswer);
  ASSERT_TRUE(AgeRefreshRecord(site.copy(), 119 * kTicksPerSecond));
  EXPECT_EQ(site.Headline(), kFailedAnswer);
  EXPECT_EQ(site.server.Requests("/feed.rdf"), 1);
  ASSERT_TRUE(AgeRefreshRecord(site.copy(), 2 * kTicksPerSecond));
  EXPECT_EQ(site.Headline(), kFineAnswer);
  EXPECT_EQ(site.server.Requests("/feed.rdf"), 2);
  EXPECT_EQ(site.Field("Outcome"), "200 OK");
}

// A stale copy is answered while the failure counts, and deleting the copy ends it.
TEST(AttemptRecord, AStaleCopyAnswersWhileAFailureCounts) {
  Site site;
  site.server.ServeBytes("/feed.rdf", kFeed);
  EXPECT_EQ(site.Headline(), kFineAnswer);
  SetLastWriteTime(site.copy(), RealFileTimeNow() - 120 * kTicksPerMinute);
  site.server.ServeBytes("/feed.rdf", "oops", 503, "text/plain");
  EXPECT_EQ(site.Headline(), kFineAnswer);
  EXPECT_EQ(site.Field("Failure"), "1");
  site.server.ServeBytes("/feed.rdf", Feed({{"Newer", "http://fine/2"}}));
  EXPECT_EQ(site.Headline(), kFineAnswer);
  EXPECT_EQ(site.server.Requests("/feed.rdf"), 2);
  unlink(site.copy().c_str());
  EXPECT_EQ(site.Headline(), "Newer%lhttp://fine/2\n");
  EXPECT_EQ(site.server.Requests("/feed.rdf"), 3);
}

// The user gave the feed another address: the old address's failure does not hold the new one
// back.
TEST(AttemptRecord, ARecordForAnotherAddressCountsForNothing) {
  Site site;
  site.server.ServeBytes("/old.rdf", "gone", 404, "text/plain");
  site.server.ServeBytes("/new.rdf", kFeed);
  WriteFile(site.dir.settings, Settings(site.server.Url("/"), {{"World", site.server.Url("/old.rdf")}}));
  EXPECT_EQ(site.Headline(), kFailedAnswer);
  WriteFile(site.dir.settings, Settings(site.server.Url("/"), {{"World", site.server.Url("/new.rdf")}}));
  EXPECT_EQ(site.Headline(), kFineAnswer);
  EXPECT_EQ(site.server.Requests("/new.rdf"), 1);
  EXPECT_EQ(site.Field("Address"), site.server.Url("/new.rdf"));
}

// A first run with feeds on this machine and a probe that cannot be reached: the connection
// check's failure is recorded with the probe it was found with, and a settings change to the
// probe (emptied, or another address) ends the hold at the very next call, no 2-minute wait. A
// record of an older module, without the probe, holds as before, by the address alone.
TEST(AttemptRecord, AnOfflineFailureEndsWhenTheProbeChanges) {
  ProbePort unreachable;  // bound, not listening: the check is refused
  Site site;
  site.server.ServeBytes("/feed.rdf", kFeed);
  auto withProbe = [&](const std::string& probe) {
    WriteFile(site.dir.settings, Settings(probe, {{"World", site.server.Url("/feed.rdf")}}));
  };
  struct {
    const char* label;
    std::string probeAfter;
  } cases[] = {{"emptied", ""}, {"another probe", site.server.Url("/")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    unlink(site.copy().c_str());
    unlink((site.copy() + ".~tags").c_str());
    withProbe(unreachable.Url());
    int before = site.server.Requests("/feed.rdf");
    EXPECT_EQ(site.Headline(), kFailedAnswer);
    EXPECT_EQ(site.Field("Offline"), unreachable.Url());
    EXPECT_EQ(site.Field("Failure"), "1");
    // The same probe: held, the feed's server never asked.
    EXPECT_EQ(site.Headline(), kFailedAnswer);
    EXPECT_EQ(site.server.Requests("/feed.rdf"), before);
    withProbe(c.probeAfter);
    EXPECT_EQ(site.Headline(), kFineAnswer);
    EXPECT_EQ(site.server.Requests("/feed.rdf"), before + 1);
    EXPECT_EQ(site.Field("Offline"), "");
  }
  // An older record: a connection failure and no probe line holds for the address, whatever
  // the probe is now.
  unlink(site.copy().c_str());
  WriteFile(site.copy() + ".~tags", "Address: " + site.server.Url("/feed.rdf") +
                                        "\nAttempted: " + std::to_string(RealFileTimeNow()) +
                                        "\nOutcome: offline: the connection check failed"
                                        "\nFailure: 1\nCopy: 0\nStarted: 0\n");
  withProbe("");
  int before = site.server.Requests("/feed.rdf");
  EXPECT_EQ(site.Headline(), kFailedAnswer);
  EXPECT_EQ(site.server.Requests("/feed.rdf"), before);
}

// A download another process began moments ago is left to it; one begun longer ago than any
// download may take was left by a process that ended, and is tried.
// What a process downloading the copy at path holds beside it: a temporary file of the copy's
// (named as the module names them) under an flock. Closing the descriptor lets it go, as the
// end of that process would. -1 when it cannot be made.
int HoldDownloadClaim(const std::string& path) {
  std::string name = path.substr(path.rfind('/') + 1);
  uint64_t hash = 14695981039346656037ULL;
  for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ULL;
  char prefix[24];
  snprintf(prefix, sizeof prefix, ".%016llx-", static_cast<unsigned long long>(hash));
  std::string claim = path.substr(0, path.rfind('/') + 1) + prefix + "77-1.~part";
  int fd = open(claim.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST(AttemptRecord, ADownloadAnotherProcessBeganIsNotStartedAgain) {
  Site site;
  site.server.ServeBytes("/feed.rdf", kFeed);
  MakeCacheDir(site.dir);
  auto began = [&] {
    WriteFile(site.copy() + ".~tags", "Address: " + site.server.Url("/feed.rdf") + "\nStarted: " +
                                          std::to_string(RealFileTimeNow()) + "\n");
  };
  began();
  int claim = HoldDownloadClaim(site.copy());
  ASSERT_GE(claim, 0);
  EXPECT_EQ(site.Headline(), kFailedAnswer);
  EXPECT_EQ(site.server.Requests("/feed.rdf"), 0);
  // One that began longer ago than a download may take (the default TransferTimeout is 30 s)
  // was left by a process that hangs: it is tried again.
  ASSERT_TRUE(AgeRefreshRecord(site.copy(), 41 * kTicksPerSecond));
  EXPECT_EQ(site.Headline(), kFineAnswer);
  EXPECT_EQ(site.server.Requests("/feed.rdf"), 1);
  EXPECT_EQ(site.Field("Started"), "0");
  // One whose process ended (killed in the middle) holds nothing beside the copy: tried at once.
  close(claim);
  began();
  ASSERT_EQ(unlink(site.copy().c_str()), 0);
  EXPECT_EQ(site.Headline(), kFineAnswer);
  EXPECT_EQ(site.server.Requests("/feed.rdf"), 2);
}

}  // namespace
