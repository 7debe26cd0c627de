// The built rdfticker.dll loaded with LoadLibraryA, as the host loads it: the discovery
// answers, the frame's messages, rotation, the write-back at unload, the named mutex between
// processes, and downloads through WinINet from a loopback server into the cache under %TEMP%.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/status_report.h"
#include "tests/win32/win32_support.h"

namespace {

const char kTimeout[] = "ERROR: Mutex timeout.";

const char kInvalid[] = "Invalid configuration file for plugin";
const char kWriteError[] = "ERROR(2): Write error.";
// A lookup message takes the title's place, and the link lookup answers it again.
const char kOfflineHeadline[] = "ERROR: Internet connection failed.%lERROR: Internet connection failed.";
const uint64_t kHour = 36000000000ULL;

// Temporary files of downloads ("*.~part") in folder (given with its trailing separator).
int TemporaryFiles(const std::string& folder) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "*.~part").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return 0;
  int count = 0;
  do {
    count++;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return count;
}

// The settings with one more option line in Ticker Options.
std::string WithOption(const std::string& settings, const std::string& line) {
  std::string text = settings;
  text.insert(text.find("[Feed List]"), line + "\r\n");
  return text;
}

std::string Settings(int numStreams, int changeEvery, const std::string& probe,
                     const std::vector<std::string>& feeds) {
  std::string text = "[Ticker Options]\r\nNumStreams=" + std::to_string(numStreams) +
                     "\r\nChangeEvery=" + std::to_string(changeEvery) + "\r\n";
  if (!probe.empty()) text += "ProbeAddress=" + probe + "\r\n";
  text += "[Feed List]\r\n";
  for (size_t i = 0; i < feeds.size(); i++)
    text += "feed" + std::to_string(i + 1) + "=" + feeds[i] + "\r\n";
  return text;
}

std::string Feed(const std::string& picture, const std::string& first = "First") {
  return "<rss><channel><title>Channel</title><link>http://chan/</link>"
         "<image><url>" + picture + "</url></image>"
         "<item><title>" + first + "</title><link>http://one/</link></item>"
         "<item><title>Second &amp;amp; more</title><link>http://two/</link></item>"
         "<item><title>Third</title><link>http://three/</link></item>"
         "</channel></rss>";
}

FileTime Now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// One load of the DLL from a folder of its own; unloaded at the end of the test.
class Module : public testing::Test {
 protected:
  void Load(const std::string& settings) {
    folder_.reset(new ModuleFolder(settings));
    dll = LoadDll(*folder_);
    ASSERT_NE(dll.handle, nullptr) << BuiltDllPath();
  }
  void TearDown() override { EXPECT_TRUE(UnloadDll(&dll)); }
  ModuleFolder& folder() { return *folder_; }
  std::string Cached(const std::string& name) { return folder_->cacheDir() + "\\" + name; }
  void PlaceCopy(const std::string& name, const std::string& bytes, FileTime written) {
    CreateDirectoryA(folder_->cacheDir().c_str(), NULL);
    WriteBytes(Cached(name), bytes);
    SetLastWriteTime(Cached(name), written);
  }

  LoadedDll dll;
  std::unique_ptr<ModuleFolder> folder_;
};

}  // namespace

TEST_F(Module, DiscoveryAnswersAreConstant) {
  Load(Settings(0, 5, "", {}));
  std::string functions = dll.init();
  EXPECT_EQ(functions, "GetTitle|GetHeadline|GetImage");
  struct Case {
    const char* name;
    const char* answer;
  } cases[] = {{"GetHeadline", "which headline number to display|"}, {"getheadline", ""},
               {"GetHeadlineX", ""}, {"GetTitle", ""}, {"GetImage", ""}, {"", ""},
               {nullptr, ""}};
  for (const Case& c : cases)
    EXPECT_STREQ(dll.getparam(c.name), c.answer) << (c.name ? c.name : "NULL");
  EXPECT_STREQ(dll.GetTitle(nullptr), kInvalid);
  EXPECT_EQ(dll.init(), functions);
}

TEST_F(Module, ConfigurationMessageLeavesTheLockFree) {
  struct Case {
    const char* what;
    std::string settings;
  } cases[] = {
      {"NumStreams 0", Settings(0, 5, "", {"One|http://a/"})},
      {"NumStreams absent", "[Ticker Options]\r\nChangeEvery=5\r\n[Feed List]\r\nfeed1=One|x\r\n"},
      {"NumStreams negative", Settings(-2, 5, "", {"One|http://a/"})},
      {"no settings file", ""},
  };
  for (const Case& c : cases) {
    Load(c.settings);
    EXPECT_STREQ(dll.GetTitle(nullptr), kInvalid) << c.what;
    EXPECT_STREQ(dll.GetHeadline("1"), kInvalid) << c.what;
    EXPECT_STREQ(dll.GetImage(nullptr), kInvalid) << c.what;
    // Within one thread a mutex nests: only another process can tell it was released.
    EXPECT_TRUE(LockFreeForOthers("rdfticker")) << c.what;
    EXPECT_TRUE(UnloadDll(&dll));
  }
}

TEST_F(Module, RotationWithoutAClock) {
  // ChangeEvery 0 moves on at every call and an hour holds still, so no test clock is needed.
  struct Case {
    int numStreams;
    int changeEvery;
    const char* names;
  } cases[] = {{3, 0, "One Two Three One Two "}, {3, 3600, "One One One One One "},
               {1, 0, "One One One One One "}};
  for (const Case& c : cases) {
    Load(Settings(c.numStreams, c.changeEvery, "", {"One|a", "Two|b", "Three|c"}));
    std::string names;
    for (int i = 0; i < 5; i++) names += std::string(dll.GetTitle("ignored")) + " ";
    EXPECT_EQ(names, c.names) << c.numStreams << " feeds, every " << c.changeEvery;
    EXPECT_TRUE(UnloadDll(&dll));
  }
}

TEST_F(Module, UnloadAddsDownloadIntervalOnlyWhenAbsent) {
  // The key is added with 60 when absent; an edit made while loaded stays, as does the rest of
  // the file.
  std::string base = Settings(1, 5, "", {"One|http://a/"});
  Load(base);
  ASSERT_TRUE(UnloadDll(&dll));
  std::string text = ReadBytes(folder().settings);
  EXPECT_NE(text.find("DownloadInterval=60"), std::string::npos) << text;
  EXPECT_NE(text.find("feed1=One|http://a/"), std::string::npos) << text;
  EXPECT_EQ(GetPrivateProfileIntA("Ticker Options", "NumStreams", 0, folder().settings.c_str()), 1);

  const std::string edited = "; kept\r\n[Ticker Options]\r\nDownloadInterval=%s\r\n"
                             "NumStreams=1\r\n[Feed List]\r\nfeed1=One|http://a/\r\n";
  char text15[256], text99[256], textEmpty[256];
  snprintf(text15, sizeof text15, edited.c_str(), "15");
  snprintf(text99, sizeof text99, edited.c_str(), "99");
  snprintf(textEmpty, sizeof textEmpty, edited.c_str(), "");
  Load(text15);
  WriteBytes(folder().settings, text99);
  ASSERT_TRUE(UnloadDll(&dll));
  EXPECT_EQ(ReadBytes(folder().settings), text99);
  // An empty value is a value too.
  Load(textEmpty);
  ASSERT_TRUE(UnloadDll(&dll));
  EXPECT_EQ(ReadBytes(folder().settings), textEmpty);
}

TEST_F(Module, AnotherProcessHoldingTheLockTimesOut) {
  Load(Settings(2, 0, "", {"One|a", "Two|b"}));
  LockHolder holder("rdfticker", false);
  ASSERT_TRUE(holder.ready);
  ULONGLONG start = GetTickCount64();
  EXPECT_STREQ(dll.GetTitle(nullptr), kTimeout);
  EXPECT_GE(GetTickCount64() - start, 4900u);  // the one real wait of the suite
  EXPECT_EQ(holder.Finish(), 0);
  // The timed-out call changed nothing: the first call that gets through makes feed 1 current.
  EXPECT_STREQ(dll.GetTitle(nullptr), "One");
}

TEST_F(Module, AnAbandonedLockCountsAsAcquired) {
  Load(Settings(2, 0, "", {"One|a", "Two|b"}));
  {
    LockHolder holder("rdfticker", true);
    ASSERT_TRUE(holder.ready);
    EXPECT_EQ(holder.Finish(), 0);
  }
  EXPECT_STREQ(dll.GetTitle(nullptr), "One");
  EXPECT_STREQ(dll.GetTitle(nullptr), "Two");
  EXPECT_TRUE(LockFreeForOthers("rdfticker"));
}

TEST_F(Module, HeadlinesDownloadedIntoTheCacheUnderTemp) {
  LoopbackServer server;
  server.Serve("/world.rss", HttpResponse(200, Feed("http://pictures/logo.png")));
  Load(Settings(1, 5, server.Url("/probe"), {"World|" + server.Url("/world.rss")}));
  EXPECT_STREQ(dll.GetHeadline("1"), "First%lhttp://one/");
  EXPECT_STREQ(dll.GetHeadline(" 2"), "Second & more%lhttp://two/");
  EXPECT_STREQ(dll.GetHeadline("4"), "");
  EXPECT_EQ(server.Requests("/world.rss"), 1);  // fresh after the first download
  EXPECT_EQ(ReadBytes(folder().temp + "\\Tesselor.RDF.Ticker\\World.rdf"),
            Feed("http://pictures/logo.png"));
}

TEST_F(Module, RefreshRuleThroughWinInet) {
  const std::string old = Feed("", "Old");
  struct Case {
    const char* what;
    int copyAgeHours;     // -1: no copy
    const char* served;   // "ok", "500", "cut", "offline"
    const char* answer;
    bool copyUnchanged;   // the old copy's bytes and write time stay
  } cases[] = {
      {"missing, offline", -1, "offline", kOfflineHeadline, true},
      {"missing, ok", -1, "ok", "First%lhttp://one/", false},
      {"missing, cut-off body", -1, "cut", kOfflineHeadline, true},
      {"missing, 500", -1, "500", kOfflineHeadline, true},
      {"stale, 500", 2, "500", "Old%lhttp://one/", true},
      {"stale, cut-off body", 2, "cut", "Old%lhttp://one/", true},
      {"stale, offline", 2, "offline", "Old%lhttp://one/", true},
      {"stale, ok", 2, "ok", "First%lhttp://one/", false},
      {"fresh", 0, "ok", "Old%lhttp://one/", true},
  };
  for (const Case& c : cases) {
    LoopbackServer server;
    std::string feed = Feed("");
    if (strcmp(c.served, "500") == 0) {
      server.Serve("/f", HttpResponse(500, feed));
    } else if (strcmp(c.served, "cut") == 0) {
      server.Serve("/f", HttpCutResponse(feed, feed.size() / 2));
    } else {
      server.Serve("/f", HttpResponse(200, feed));
    }
    ClosedLoopbackPort closed;
    std::string probe = strcmp(c.served, "offline") == 0 ? closed.Url() : server.Url("/");
    Load(Settings(1, 5, probe, {"World|" + server.Url("/f")}));
    FileTime written = Now() - (c.copyAgeHours > 0 ? c.copyAgeHours * kHour : 0);
    if (c.copyAgeHours >= 0) PlaceCopy("World.rdf", old, written);

    EXPECT_STREQ(dll.GetHeadline("1"), c.answer) << c.what;
    if (c.copyUnchanged && c.copyAgeHours >= 0) {
      EXPECT_EQ(ReadBytes(Cached("World.rdf")), old) << c.what;
      EXPECT_EQ(LastWriteTime(Cached("World.rdf")), written) << c.what;
    } else if (c.copyUnchanged) {
      EXPECT_FALSE(FileExists(Cached("World.rdf"))) << c.what;
    } else {
      EXPECT_EQ(ReadBytes(Cached("World.rdf")), feed) << c.what;
    }
    EXPECT_EQ(TemporaryFiles(Cached("")), 0) << c.what;
    if (strcmp(c.what, "fresh") == 0) {
      EXPECT_EQ(server.Requests("/f"), 0);
    }
    EXPECT_TRUE(UnloadDll(&dll));
  }
}

TEST_F(Module, CacheDirectoryThatCannotBeCreatedIsAWriteError) {
  LoopbackServer server;
  server.Serve("/f", HttpResponse(200, Feed("")));
  Load(Settings(1, 5, server.Url("/"), {"World|" + server.Url("/f")}));
  WriteBytes(folder().cacheDir(), "a file where the cache directory belongs");
  EXPECT_STREQ(dll.GetHeadline("1"), (std::string(kWriteError) + "%l" + kWriteError).c_str());
}

TEST_F(Module, DeviceNamesGetACacheFileOfTheirOwn) {
  LoopbackServer server;
  server.Serve("/f", HttpResponse(200, Feed("")));
  Load(Settings(1, 5, server.Url("/"), {"CON|" + server.Url("/f")}));
  EXPECT_STREQ(dll.GetTitle(nullptr), "CON");
  EXPECT_STREQ(dll.GetHeadline("3"), "Third%lhttp://three/");
  EXPECT_EQ(ReadBytes(Cached("%43ON.rdf")), Feed(""));
  EXPECT_EQ(server.Requests("/f"), 1);
}

TEST_F(Module, PictureFetchedOnceWhileItsFileExists) {
  LoopbackServer server;
  server.Serve("/logo.png", HttpResponse(200, "PNG bytes"));
  server.Serve("/f", HttpResponse(200, Feed(server.Url("/logo.png"))));
  Load(Settings(1, 5, server.Url("/"), {"World|" + server.Url("/f")}));
  const std::string path = folder().temp + "\\Tesselor.RDF.Ticker\\World.png";
  EXPECT_EQ(dll.GetImage(nullptr), path);
  EXPECT_EQ(ReadBytes(path), "PNG bytes");
  EXPECT_EQ(dll.GetImage(nullptr), path);
  EXPECT_EQ(server.Requests("/logo.png"), 1);
  ASSERT_TRUE(DeleteFileA(path.c_str()));
  EXPECT_EQ(dll.GetImage(nullptr), path);
  EXPECT_EQ(server.Requests("/logo.png"), 2);
  EXPECT_TRUE(FileExists(path));
}

TEST_F(Module, LocalFilesAreNeverFetchedAsPictures) {
  LoopbackServer server;
  TempFolder other;
  std::string secret = other / "secret.png";
  WriteBytes(secret, "local bytes");
  server.Serve("/to-file.png", HttpRedirect("file:///" + secret));
  struct Case {
    const char* what;
    std::string address;
  } cases[] = {{"file address", "file:///" + secret},
               {"redirect to a file", server.Url("/to-file.png")}};
  for (const Case& c : cases) {
    server.Serve("/f", HttpResponse(200, Feed(c.address)));
    Load(Settings(1, 5, server.Url("/"), {"World|" + server.Url("/f")}));
    EXPECT_EQ(dll.GetImage(nullptr), Cached("World.png")) << c.what;
    EXPECT_FALSE(FileExists(Cached("World.png"))) << c.what;
    EXPECT_TRUE(UnloadDll(&dll));
  }
}

namespace {

// Settings with ModernFeeds=1 and more options among the ticker options.
std::string Modern(const std::string& settings, const std::string& more = "") {
  std::string text = settings;
  const std::string section = "[Ticker Options]\r\n";
  text.insert(text.find(section) + section.size(), "ModernFeeds=1\r\n" + more);
  return text;
}

// With ModernFeeds=1 the headline comes in the ANSI code page (windows-1252 here): from a
// windows-1252 feed and from a UTF-8 one, a character the code page lacks as '?'; and from a
// feed that declares nothing and is no UTF-8, read as windows-1252.
TEST_F(Module, ModernHeadlinesInTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1252u) << "the expected bytes below are windows-1252's";
  Load(Modern(Settings(3, 0, "", {"Latin|http://127.0.0.1:9/a", "Unicode|http://127.0.0.1:9/b",
                                  "Undeclared|http://127.0.0.1:9/c"}),
              "DownloadInterval=100000\r\n"));
  PlaceCopy("Latin.rdf",
            "<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss><channel><item><title>"
            "\x93" "Caf\xe9" "\x94 &#8364;5</title><link>http://one/</link></item></channel></rss>",
            Now());
  PlaceCopy("Unicode.rdf",
            "<?xml version=\"1.0\"?><rss><channel><item><title>Caf\xc3\xa9 \xe2\x86\x92 "
            "&#x263A;</title><link>http://two/</link></item></channel></rss>",
            Now());
  EXPECT_STREQ(dll.GetHeadline("1"), "\x93" "Caf\xe9" "\x94 \x80" "5%lhttp://one/");
  PlaceCopy("Undeclared.rdf",
            "<rss><channel><item><title>simula\xe7\xf5" "es de 2\xba turno \x93" "ok\x94</title>"
            "<link>http://three/</link></item></channel></rss>",
            Now());
  EXPECT_STREQ(dll.GetHeadline("1"), "Caf\xe9 ? ?%lhttp://two/");
  EXPECT_STREQ(dll.GetHeadline("1"), "simula\xe7\xf5" "es de 2\xba turno \x93" "ok\x94%lhttp://three/");
}

// What the code page lacks is one '?' per character, never a look-alike.
TEST_F(Module, ModernAnsiTextHasNoLookAlikes) {
  ASSERT_EQ(GetACP(), 1252u);
  Load(Modern(Settings(1, 0, "", {"Unicode|http://127.0.0.1:9/b"}), "DownloadInterval=100000\r\n"));
  PlaceCopy("Unicode.rdf",
            "<?xml version=\"1.0\"?><rss><channel><item><title>\xe2\x88\x9e \xe2\x88\x92" "5 "
            "\xc5\x81\xc3\xb3" "d\xc5\xba \xf0\x9f\x98\x80 &#x1F600;</title><link>http://two/</link>"
            "</item></channel></rss>",
            Now());
  EXPECT_STREQ(dll.GetHeadline("1"), "? ?5 ?\xf3" "d? ? ?%lhttp://two/");
}

// A modern refresh through WinINet sends the validators of the copy's response and keeps the
// copy on a 304, making it fresh again.
TEST_F(Module, ModernRefreshIsConditionalThroughWinInet) {
  LoopbackServer server;
  const std::string feed = "<rss><channel><item><title>Kept</title><link>http://one/</link>"
                           "</item></channel></rss>";
  std::string first = HttpResponse(200, feed);
  first.insert(first.find("\r\n") + 2, "ETag: \"v1\"\r\nLast-Modified: Mon, 01 Jan 2024 00:00:00 GMT\r\n");
  server.Serve("/f", first);
  Load(Modern(Settings(1, 5, server.Url("/"), {"World|" + server.Url("/f")})));
  EXPECT_STREQ(dll.GetHeadline("1"), "Kept%lhttp://one/");
  EXPECT_NE(server.LastHead("/f").find("Accept-Encoding:"), std::string::npos);
  EXPECT_EQ(server.LastHead("/f").find("If-None-Match:"), std::string::npos);

  FileTime aged = Now() - 2 * kHour;
  SetLastWriteTime(Cached("World.rdf"), aged);
  server.Serve("/f", "HTTP/1.1 304 Not Modified\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  EXPECT_STREQ(dll.GetHeadline("1"), "Kept%lhttp://one/");
  EXPECT_EQ(server.Requests("/f"), 2);
  std::string head = server.LastHead("/f");
  EXPECT_NE(head.find("If-None-Match: \"v1\""), std::string::npos) << head;
  EXPECT_NE(head.find("If-Modified-Since: Mon, 01 Jan 2024 00:00:00 GMT"), std::string::npos) << head;
  EXPECT_EQ(ReadBytes(Cached("World.rdf")), feed);
  EXPECT_GT(LastWriteTime(Cached("World.rdf")), aged + kHour);
}

// A failed download is recorded beside the copy with what came of it, and a later load (as
// another process would be) takes the failure as its own instead of asking again.
TEST_F(Module, AFailedDownloadCountsForTheNextLoadToo) {
  LoopbackServer server;
  const std::string feed = "<rss><channel><item><title>Back</title><link>http://one/</link>"
                           "</item></channel></rss>";
  server.Serve("/f", HttpResponse(404, "gone"));
  Load(Settings(1, 5, server.Url("/"), {"World|" + server.Url("/f")}));
  EXPECT_STREQ(dll.GetHeadline("1"),
               "ERROR: Internet connection failed.%lERROR: Internet connection failed.");
  std::string record = ReadBytes(Cached("World.rdf.~tags"));
  EXPECT_NE(record.find("Address: " + server.Url("/f") + "\n"), std::string::npos) << record;
  EXPECT_NE(record.find("\nOutcome: 404 Not Found\n"), std::string::npos) << record;
  EXPECT_NE(record.find("\nFailure: 1\n"), std::string::npos) << record;
  ASSERT_TRUE(UnloadDll(&dll));

  server.Serve("/f", HttpResponse(200, feed));
  dll = LoadDll(folder());
  ASSERT_NE(dll.handle, nullptr);
  EXPECT_STREQ(dll.GetHeadline("1"),
               "ERROR: Internet connection failed.%lERROR: Internet connection failed.");
  EXPECT_EQ(server.Requests("/f"), 1);
  ASSERT_TRUE(UnloadDll(&dll));

  DeleteFileA(Cached("World.rdf.~tags").c_str());  // no record: nothing holds the next load back
  dll = LoadDll(folder());
  ASSERT_NE(dll.handle, nullptr);
  EXPECT_STREQ(dll.GetHeadline("1"), "Back%lhttp://one/");
  EXPECT_EQ(server.Requests("/f"), 2);
  EXPECT_NE(ReadBytes(Cached("World.rdf.~tags")).find("\nOutcome: 200 OK\n"), std::string::npos);
}

// SkipFailingFeeds=1: once the first feed's download failed (404), the next look shows the
// feed with a copy; that look's own headline and picture stayed with the failing feed, and
// deciding asked the server nothing. Without the option the failing feed keeps its turn.
TEST_F(Module, SkipFailingFeedsPassesAFailingFeedBy) {
  for (bool skipping : {true, false}) {
    LoopbackServer server;
    server.Serve("/gone", HttpResponse(404, "gone"));
    std::string settings = Settings(2, 100000, server.Url("/"),
                                    {"Gone|" + server.Url("/gone"), "World|" + server.Url("/world")});
    Load(skipping ? WithOption(settings, "SkipFailingFeeds=1") : settings);
    PlaceCopy("World.rdf", Feed(""), Now());
    EXPECT_STREQ(dll.GetTitle(nullptr), "Gone") << skipping;
    EXPECT_STREQ(dll.GetHeadline("1"), kOfflineHeadline) << skipping;
    EXPECT_STREQ(dll.GetImage(nullptr), "ERROR: Internet connection failed.") << skipping;
    EXPECT_STREQ(dll.GetTitle(nullptr), skipping ? "World" : "Gone");
    EXPECT_STREQ(dll.GetHeadline("1"), skipping ? "First%lhttp://one/" : kOfflineHeadline);
    EXPECT_EQ(server.Requests("/gone"), 1) << skipping;
    EXPECT_EQ(server.Requests("/world"), 0) << skipping;
    EXPECT_TRUE(UnloadDll(&dll));
  }
}

// The validators go back only to the address they came from, and only as a server could have
// sent them: after the feed moved under the same name the request is plain and a 304 renews
// nothing; a record holding a line break puts no header of its own into the request.
TEST_F(Module, ModernValidatorsBelongToTheirAddress) {
  LoopbackServer server;
  const std::string feed = "<rss><channel><item><title>Old</title><link>http://one/</link>"
                           "</item></channel></rss>";
  std::string first = HttpResponse(200, feed);
  first.insert(first.find("\r\n") + 2, "ETag: \"v1\"\r\n");
  server.Serve("/f", first);
  server.Serve("/g", "HTTP/1.1 304 Not Modified\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
  Load(Modern(Settings(1, 5, server.Url("/"), {"World|" + server.Url("/f")})));
  EXPECT_STREQ(dll.GetHeadline("1"), "Old%lhttp://one/");
  WriteBytes(folder().settings, Modern(Settings(1, 5, server.Url("/"), {"World|" + server.Url("/g")})));
  FileTime aged = Now() - 2 * kHour;
  SetLastWriteTime(Cached("World.rdf"), aged);
  EXPECT_STREQ(dll.GetHeadline("1"), "Old%lhttp://one/");
  EXPECT_EQ(server.Requests("/g"), 1);
  std::string head = server.LastHead("/g");
  EXPECT_EQ(head.find("If-None-Match:"), std::string::npos) << head;
  EXPECT_EQ(LastWriteTime(Cached("World.rdf")), aged);

  ASSERT_TRUE(UnloadDll(&dll));  // a new load: the failed attempt is forgotten
  Load(Modern(Settings(1, 5, server.Url("/"), {"World|" + server.Url("/g")})));
  PlaceCopy("World.rdf", feed, aged);
  WriteBytes(Cached("World.rdf.~tags"),
             "Address: " + server.Url("/g") + "\nETag: \"x\"\rX-Injected: yes\n");
  server.Serve("/g", HttpResponse(200, feed));
  EXPECT_STREQ(dll.GetHeadline("1"), "Old%lhttp://one/");
  EXPECT_EQ(server.Requests("/g"), 2);
  head = server.LastHead("/g");
  EXPECT_EQ(head.find("If-None-Match:"), std::string::npos) << head;
  EXPECT_EQ(head.find("X-Injected"), std::string::npos) << head;
  EXPECT_GT(LastWriteTime(Cached("World.rdf")), aged + kHour);
}

}  // namespace

// A server that holds the transfer alive but slow, or a chain of slow redirects: one call ends
// within its TransferTimeout (2 s here) and the stale copy answers.
TEST_F(Module, TheDeadlineHoldsAgainstADripAndSlowRedirects) {
  LoopbackServer server;
  std::string body = Feed("", "Dripped") + std::string(3000, ' ');
  server.Serve("/drip", HttpResponse(200, body));
  server.SlowDown("/drip", 0, 200);  // 5 bytes a second once the head is out
  for (int hop = 0; hop < 10; hop++) {
    server.Serve("/hop" + std::to_string(hop), HttpRedirect("/hop" + std::to_string(hop + 1)));
    server.SlowDown("/hop" + std::to_string(hop), 1500, 0);
  }
  server.Serve("/hop10", HttpResponse(200, Feed("", "At the end")));
  const std::string stale = Feed("", "Stale");
  for (const char* path : {"/drip", "/hop0"}) {
    SCOPED_TRACE(path);
    Load(WithOption(Settings(1, 5, server.Url("/probe"), {"World|" + server.Url(path)}),
                    "TransferTimeout=2"));
    PlaceCopy("World.rdf", stale, Now() - 2 * kHour);
    ULONGLONG start = GetTickCount64();
    EXPECT_STREQ(dll.GetHeadline("1"), "Stale%lhttp://one/");
    EXPECT_STREQ(dll.GetHeadline("1"), "Stale%lhttp://one/");  // the failure is remembered
    EXPECT_LT(GetTickCount64() - start, 12000u);
    EXPECT_EQ(ReadBytes(Cached("World.rdf")), stale);
    EXPECT_EQ(TemporaryFiles(Cached("")), 0);
    EXPECT_TRUE(UnloadDll(&dll));
  }
  EXPECT_EQ(server.Requests("/drip"), 1);
  EXPECT_EQ(server.Requests("/hop0"), 1);
  EXPECT_EQ(server.Requests("/hop10"), 0);
  Load(Settings(1, 5, server.Url("/probe"), {"World|" + server.Url("/hop9")}));
}

// A feed whose host's name servers never answer: WinINet's time-outs do not bound the lookup,
// the call's TransferTimeout does, and the module unloads once the lookup it left behind has
// ended. Runs where scripts/test.d/40-win32.sh gives it a name server that reads queries and
// answers none (root: a network namespace of its own), named by RDFTICKER_SILENT_NAME.
TEST_F(Module, ASilentNameServerCostsOnlyTheLimit) {
  const char* silent = getenv("RDFTICKER_SILENT_NAME");
  if (silent == nullptr) GTEST_SKIP() << "no silent name server here";
  LoopbackServer server;
  const std::string stale = Feed("", "Stale");
  Load(WithOption(Settings(1, 5, server.Url("/probe"), {"World|http://feed." + std::string(silent) + "/f"}),
                  "TransferTimeout=2\r\nConnectTimeout=20"));
  PlaceCopy("World.rdf", stale, Now() - 2 * kHour);
  ULONGLONG start = GetTickCount64();
  EXPECT_STREQ(dll.GetHeadline("1"), "Stale%lhttp://one/");
  // Far above the limit of 2 s, far below the resolver's wait of 30 s for one lookup.
  EXPECT_LT(GetTickCount64() - start, 12000u);
  // The lookup left behind holds the module until it ends; then the unload completes, with
  // its write-back.
  EXPECT_TRUE(UnloadDll(&dll));
  EXPECT_NE(ReadBytes(folder().settings).find("DownloadInterval=60"), std::string::npos);
}

// Only a whole 200 or 203 answer within the bound replaces a copy.
TEST_F(Module, StatusAndSizeDecideWhatReplacesACopy) {
  LoopbackServer server;
  const std::string fresh = Feed("", "Fresh");
  const std::string huge(9 << 20, 'x');
  const struct {
    const char* what;
    std::string response;
    bool replaces;
  } cases[] = {
      {"203", "HTTP/1.1 203 Non-Authoritative Information\r\nContent-Length: " +
                  std::to_string(fresh.size()) + "\r\nConnection: close\r\n\r\n" + fresh, true},
      {"206", "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-9/100\r\n"
              "Content-Length: 10\r\nConnection: close\r\n\r\n<rss><chan", false},
      {"9 MiB announced", HttpResponse(200, huge), false},
      {"9 MiB unannounced", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + huge, false},
  };
  const std::string stale = Feed("", "Stale");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.Serve("/f", c.response);
    Load(Settings(1, 5, server.Url("/probe"), {"World|" + server.Url("/f")}));
    PlaceCopy("World.rdf", stale, Now() - 2 * kHour);
    EXPECT_STREQ(dll.GetHeadline("1"), c.replaces ? "Fresh%lhttp://one/" : "Stale%lhttp://one/");
    EXPECT_EQ(ReadBytes(Cached("World.rdf")), c.replaces ? fresh : stale);
    EXPECT_EQ(TemporaryFiles(Cached("")), 0);
    EXPECT_TRUE(UnloadDll(&dll));
  }
  Load(Settings(1, 5, server.Url("/probe"), {"World|" + server.Url("/f")}));
}

// Names the system would take as one ("News " and "News") keep files of their own.
TEST_F(Module, NamesThatTheSystemWouldMergeKeepTheirOwnFiles) {
  LoopbackServer server;
  server.Serve("/a", HttpResponse(200, Feed("", "From A")));
  server.Serve("/b", HttpResponse(200, Feed("", "From B")));
  Load(Settings(2, 0, server.Url("/probe"), {"News|" + server.Url("/a"), "News |" + server.Url("/b")}));
  EXPECT_STREQ(dll.GetHeadline("1"), "From A%lhttp://one/");
  EXPECT_STREQ(dll.GetHeadline("1"), "From B%lhttp://one/");
  EXPECT_STREQ(dll.GetHeadline("1"), "From A%lhttp://one/");
  EXPECT_EQ(ReadBytes(Cached("News.rdf")), Feed("", "From A"));
  EXPECT_EQ(ReadBytes(Cached("News%20.rdf")), Feed("", "From B"));
}

namespace {

// A modern refresh asks for a compressed body; the module decodes it and the copy holds the feed.
TEST_F(Module, ModernCompressedBodyIsStoredDecoded) {
  LoopbackServer server;
  const std::string feed = "<rss><channel><item><title>Squeezed</title><link>http://one/</link>"
                           "</item></channel></rss>";
  // That feed through gzip (made once with Python's gzip.compress(feed, mtime=0)).
  static const unsigned char kGzip[] = {
      0x1f, 0x8b, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x03, 0x3d, 0x8c, 0x41, 0x0a, 0x80,
      0x30, 0x10, 0xc4, 0x9e, 0x34, 0x77, 0x19, 0xf6, 0x13, 0xbe, 0x40, 0x74, 0xa0, 0xc5, 0xba,
      0x55, 0xbb, 0x5e, 0x7c, 0xbd, 0x68, 0xc1, 0x63, 0x02, 0x09, 0xcf, 0xd6, 0x8c, 0x73, 0x9a,
      0xdc, 0x55, 0x8c, 0x39, 0xb4, 0x19, 0x23, 0x47, 0x91, 0x8d, 0xc7, 0x25, 0xdd, 0x5a, 0x88,
      0xce, 0x2c, 0xd9, 0x57, 0x4b, 0x11, 0xfb, 0x00, 0x54, 0x17, 0x88, 0xcf, 0x10, 0xbd, 0xc2,
      0x7f, 0xc1, 0x3b, 0x7d, 0x00, 0x3b, 0xc4, 0xdf, 0x78, 0x5a, 0x00, 0x00, 0x00};
  std::string body(reinterpret_cast<const char*>(kGzip), sizeof kGzip);
  std::string response = HttpResponse(200, body);
  response.insert(response.find("\r\n") + 2, "Content-Encoding: gzip\r\n");
  server.Serve("/f", response);
  Load(Modern(Settings(1, 5, server.Url("/"), {"World|" + server.Url("/f")})));
  EXPECT_STREQ(dll.GetHeadline("1"), "Squeezed%lhttp://one/");
  EXPECT_EQ(ReadBytes(Cached("World.rdf")), feed);
}

}  // namespace

namespace {

// A modern refresh keeps a body only when it is whole: as long as announced when it comes as
// it is, to the end of its stream when it comes compressed. WinINet ends both kinds of cut
// body as if they were whole.
TEST_F(Module, ModernBodyCutShortKeepsTheCopy) {
  const std::string fixtures = WindowsPath(RDFTICKER_SOURCE_DIR "/tests/win32/fixtures/");
  const std::string feed = ReadBytes(WindowsPath(RDFTICKER_SOURCE_DIR "/tests/modern/feeds/long.rss"));
  const std::string gzip = ReadBytes(fixtures + "long.rss.gz");
  const std::string zlib = ReadBytes(fixtures + "long.rss.zlib");
  ASSERT_FALSE(gzip.empty());
  ASSERT_FALSE(zlib.empty());
  // A response with the given coding and body, announcing announced bytes (-1: no length,
  // the end of the body is the end of the connection).
  auto coded = [](const char* coding, const std::string& body, long announced) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\n";
    if (coding[0]) head += std::string("Content-Encoding: ") + coding + "\r\n";
    if (announced >= 0) head += "Content-Length: " + std::to_string(announced) + "\r\n";
    return head + "\r\n" + body;
  };
  const struct {
    const char* what;
    std::string response;
    bool replaces;
  } cases[] = {
      {"whole", coded("", feed, feed.size()), true},
      {"whole, gzip", coded("gzip", gzip, gzip.size()), true},
      {"whole, deflate, unannounced", coded("deflate", zlib, -1), true},
      {"cut before its length", coded("", feed.substr(0, 175), feed.size()), false},
      {"gzip cut before its length", coded("gzip", gzip.substr(0, 45), gzip.size()), false},
      {"gzip stream cut, as long as announced", coded("gzip", gzip.substr(0, 300), 300), false},
      {"gzip stream cut, unannounced", coded("gzip", gzip.substr(0, gzip.size() - 4), -1), false},
      {"deflate stream cut, unannounced", coded("deflate", zlib.substr(0, 200), -1), false},
      {"a coding not asked for", coded("br", gzip, gzip.size()), false},
  };
  const std::string stale = Feed("", "Stale");
  LoopbackServer server;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.Serve("/f", c.response);
    Load(Modern(Settings(1, 5, server.Url("/probe"), {"World|" + server.Url("/f")})));
    PlaceCopy("World.rdf", stale, Now() - 2 * kHour);
    EXPECT_STREQ(dll.GetHeadline("1"), c.replaces ? "Story 1%lhttp://long.example/1" : "Stale%lhttp://one/");
    EXPECT_EQ(ReadBytes(Cached("World.rdf")), c.replaces ? feed : stale);
    EXPECT_EQ(TemporaryFiles(Cached("")), 0);
    EXPECT_TRUE(UnloadDll(&dll));
  }
  Load(Settings(1, 5, "", {"World|http://127.0.0.1:9/"}));
}

// A copy in UTF-16 longer than the converter's buffer reads through to its last item.
TEST_F(Module, ModernUtf16CopyReadsToTheEnd) {
  std::string feed = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><rss><channel>";
  for (int i = 1; i <= 30; i++)
    feed += "<item><title>Wide " + std::to_string(i) + "</title><link>http://one/" +
            std::to_string(i) + "</link><description>" + std::string(600, 'x') +
            "</description></item>";
  feed += "</channel></rss>";
  std::string wide = "\xff\xfe";
  for (char c : feed) {
    wide += c;
    wide += '\0';
  }
  ASSERT_GT(wide.size(), 2u * 8192 * 2);
  Load(Modern(Settings(1, 5, "", {"Wide|http://127.0.0.1:9/w"}), "DownloadInterval=100000\r\n"));
  PlaceCopy("Wide.rdf", wide, Now());
  EXPECT_STREQ(dll.GetHeadline("1"), "Wide 1%lhttp://one/1");
  EXPECT_STREQ(dll.GetHeadline("30"), "Wide 30%lhttp://one/30");
}

}  // namespace

namespace {

// A JSON Feed through the DLL: titles from their escapes into the ANSI code page, a post
// without a title by its first words, a relative url against the feed's address, and the icon
// as the picture.
TEST_F(Module, ModernJsonFeedInTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1252u) << "the expected bytes below are windows-1252's";
  Load(Modern(Settings(1, 5, "", {"Json|http://127.0.0.1:9/feed.json"}),
              "DownloadInterval=100000\r\n"));
  PlaceCopy("Json.rdf",
            "{\"version\": \"https://jsonfeed.org/version/1.1\", \"icon\": \"/icon.png\",\n"
            " \"items\": [\n"
            "  {\"title\": \"\\u201cCaf\\u00e9\\u201d \\u20ac5 \\ud83d\\ude00\", \"url\": \"https:\\/\\/one\\/\"},\n"
            "  {\"content_html\": \"<p>No title</p><p>here</p>\", \"url\": \"/two\"}]}",
            Now());
  EXPECT_STREQ(dll.GetHeadline("1"), "\x93" "Caf\xe9" "\x94 \x80" "5 ?%lhttps://one/");
  EXPECT_STREQ(dll.GetHeadline("2"), "No title here%lhttp://127.0.0.1:9/two");
  EXPECT_STREQ(dll.GetHeadline("3"), "");
  EXPECT_EQ(std::string(dll.GetImage(nullptr)), Cached("Json.png"));
}

}  // namespace

namespace {

// A title of unclosed closing tags filling an 8 MiB copy: a search for each one's '>' that ran
// to the end of the title would take hours here; one that does not, a fraction of a second.
TEST_F(Module, ModernHostileTitleReadsInLinearTime) {
  Load(Modern(Settings(1, 5, "", {"Hostile|http://127.0.0.1:9/h"}),
              "DownloadInterval=100000\r\nFeedWindow=8388608\r\n"));
  std::string closers = "<?xml version=\"1.0\"?><rss><channel><item><title>";
  while (closers.size() < 8388608 - 200) closers += "</ ";
  closers += "</title><link>http://one/</link></item></channel></rss>";
  PlaceCopy("Hostile.rdf", closers, Now());
  std::string title;
  for (int i = 0; i < 85; i++) title += "</ ";
  // The item outgrows the piece of the copy read at a time (256 KiB): what that piece holds of
  // it stands for it, the title and no link, which comes after 8 MiB.
  EXPECT_EQ(std::string(dll.GetHeadline("1")), title.substr(0, 254) + "%l");
}

// Each reader is linear in its bytes, whatever they are: a first title of 8 MiB in an
// adversarial shape costs about what one of ordinary markup costs (closed tags: every byte is
// looked at, nothing is shown). Judged by the ratio of the two (the best of three calls each),
// so a slow machine slows both.
TEST_F(Module, ModernHostileShapesCostWhatOrdinaryTextCosts) {
  const size_t kCopy = 8388608 - 200;
  const struct {
    const char* what;
    const char* unit;  // repeated to fill the title
  } shapes[] = {
      {"ordinary markup", "<b></b> "},
      {"unclosed closing tags", "</ "},
      {"a flood of '<'", "a < b "},
      {"unfinished references", "&#x26 &amp &notaname "},
      {"nested tags", "<b><i><span>x"},
      {"unclosed comments and sections", "<!-- <![CDATA[ "},
  };
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  double ordinary = 0;
  for (const auto& shape : shapes) {
    SCOPED_TRACE(shape.what);
    std::string copy = "<?xml version=\"1.0\"?><rss><channel><item><title>";
    while (copy.size() < kCopy) copy += shape.unit;
    copy += "</title><link>http://one/</link></item></channel></rss>";
    double best = 1e30;
    // The first call of a load reads the copy; later ones answer from what it read, so each
    // round is a load of its own.
    for (int round = 0; round < 3; round++) {
      Load(Modern(Settings(1, 5, "", {"Shape|http://127.0.0.1:9/s"}),
                  "DownloadInterval=100000\r\nFeedWindow=8388608\r\n"));
      PlaceCopy("Shape.rdf", copy, Now());
      LARGE_INTEGER start, end;
      QueryPerformanceCounter(&start);
      std::string answer = dll.GetHeadline("1");
      QueryPerformanceCounter(&end);
      EXPECT_EQ(answer.find("ERROR"), std::string::npos) << answer;
      double seconds = static_cast<double>(end.QuadPart - start.QuadPart) / frequency.QuadPart;
      if (seconds < best) best = seconds;
      EXPECT_TRUE(UnloadDll(&dll));
    }
    if (ordinary == 0) ordinary = best;
    // A few times the ordinary copy's cost; a scan that restarted would cost thousands.
    EXPECT_LT(best, 8 * ordinary) << best << " s against " << ordinary << " s";
  }
}

// Control and bidirectional override characters become U+FFFD, which the code page shows as '?'.
TEST_F(Module, ModernControlCharactersAreQuestionMarks) {
  ASSERT_EQ(GetACP(), 1252u);
  Load(Modern(Settings(1, 5, "", {"Hostile|http://127.0.0.1:9/h"}), "DownloadInterval=100000\r\n"));
  PlaceCopy("Hostile.rdf",
            "<?xml version=\"1.0\"?><rss><channel><item><title>Alert&#27;[2J\x07 &#x202E;txt"
            "&#129;</title><link>http://one/&#x2066;x</link></item></channel></rss>",
            Now());
  // A link holding such a character is none: no reader could open it.
  EXPECT_STREQ(dll.GetHeadline("1"), "Alert?[2J? ?txt?%l");
}

// The real feeds' last misses, through the DLL and into the code page: a JSON Feed written as
// PHP writes it, title-less HTML posts, Atom ids for links, links with spaces percent-encoded,
// UTF-8 stored twice and C1 read as windows-1252.
TEST_F(Module, ModernRealFeedsInTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1252u) << "the expected bytes below are windows-1252's";
  const std::string feeds = WindowsPath(RDFTICKER_SOURCE_DIR "/tests/modern/feeds/");
  struct Case {
    const char* file;
    const char* n;
    const char* headline;
  } cases[] = {
      {"escaped.json", "1", "Caf\xe9 \x97 stra\xdf" "e ? news%lhttps://php.example/2026/01/caf%C3%A9/"},
      {"escaped.json", "4", "Lone ? surrogate%lhttp://127.0.0.1:9/relative/four"},
      {"tumblr.rss", "1", "Sunset over the harbour, again\xa0& again%lhttps://tumble.example/post/2"},
      {"tumblr.rss", "3", "Only the content one two%lhttps://tumble.example/post/4"},
      {"atomid.atom", "1", "The id is the address%lhttps://corp.example/blog/2026/one"},
      {"spaces.rss", "1",
       "A space in the fragment%lhttps://wiki.example/site/now.html#2026-02-16%20Mathematically%20elegant"},
      {"spaces.rss", "4", "Beyond ASCII%lhttps://wiki.example/caf%C3%A9/%E6%97%A5%E6%9C%AC?%C3%BC=1#%C3%9F"},
      {"spaces.rss", "7", "A DEL character%l"},
      {"twice.rss", "1", "K\xe4ltewelle erreicht Berlin%lhttp://twice.example/1"},
      {"twice.rss", "4", "It\x92s \x93quoted\x94 \x80 5\x85 more%lhttp://twice.example/4"},
      {"twice.rss", "5", "Undefined ? and ? stay unshown%lhttp://twice.example/5"},
  };
  for (const Case& c : cases) {
    Load(Modern(Settings(1, 5, "", {"Fixture|http://127.0.0.1:9/feed"}), "DownloadInterval=100000\r\n"));
    const std::string bytes = ReadBytes(feeds + c.file);
    ASSERT_FALSE(bytes.empty()) << c.file;
    PlaceCopy("Fixture.rdf", bytes, Now());
    EXPECT_STREQ(dll.GetHeadline(c.n), c.headline) << c.file << " " << c.n;
    EXPECT_TRUE(UnloadDll(&dll));
  }
}

// A copy's units are told by its bytes: UTF-8 that declares utf-16 is read as UTF-8, and a lone
// surrogate in UTF-16 costs one character.
TEST_F(Module, ModernWideUnitsAreToldByTheBytes) {
  ASSERT_EQ(GetACP(), 1252u);
  // ChangeEvery=0: each call moves on to the next feed.
  Load(Modern(Settings(2, 0, "", {"Narrow|http://127.0.0.1:9/n", "Wide|http://127.0.0.1:9/w"}),
              "DownloadInterval=100000\r\n"));
  PlaceCopy("Narrow.rdf",
            "<?xml version=\"1.0\" encoding=\"utf-16\"?><rss><channel><item><title>Caf\xc3\xa9"
            "</title><link>http://one/</link></item></channel></rss>",
            Now());
  std::string feed = "<rss><channel><item><title>Lone # here</title><link>http://one/</link>"
                     "</item><item><title>Next</title><link>http://two/</link></item></channel></rss>";
  std::string wide = "\xff\xfe";
  for (char c : feed) {
    if (c == '#') {
      wide += std::string("\x00\xd8", 2);
    } else {
      wide += c;
      wide += '\0';
    }
  }
  PlaceCopy("Wide.rdf", wide, Now());
  EXPECT_STREQ(dll.GetHeadline("1"), "Caf\xe9%lhttp://one/");
  EXPECT_STREQ(dll.GetHeadline("1"), "Lone ? here%lhttp://one/");
  EXPECT_STREQ(dll.GetHeadline("1"), "Caf\xe9%lhttp://one/");
  EXPECT_STREQ(dll.GetHeadline("2"), "Next%lhttp://two/");
}

}  // namespace

// RefreshInBackground=1: the stale copy answers at once while the worker's download waits for
// the server, the new copy and its refresh record follow; a FreeLibrary during a download
// returns at once, and the DLL leaves the process, its write-back done, once the worker has
// ended that download and let its own reference go. "At once" is judged against a stall of 15 s.
TEST_F(Module, BackgroundRefreshAnswersAtOnceAndUnloadsAfterItsDownload) {
  LoopbackServer server;
  const std::string stale = Feed("", "Stale");
  server.Serve("/feed", HttpResponse(200, Feed("", "Fresh")));
  server.SlowDown("/feed", 15000, 0);
  const std::string settings = WithOption(
      Settings(1, 5, server.Url("/probe"), {"World|" + server.Url("/feed")}),
      "RefreshInBackground=1\r\nTransferTimeout=60\r\nDownloadInterval=60");
  Load(settings);
  PlaceCopy("World.rdf", stale, Now() - 2 * kHour);
  ULONGLONG start = GetTickCount64();
  EXPECT_STREQ(dll.GetHeadline("1"), "Stale%lhttp://one/");
  EXPECT_STREQ(dll.GetHeadline("1"), "Stale%lhttp://one/");
  EXPECT_LT(GetTickCount64() - start, 7500u);
  std::string answer;
  for (int i = 0; i < 1200 && answer != "Fresh%lhttp://one/"; i++) {
    answer = dll.GetHeadline("1");
    if (answer != "Fresh%lhttp://one/") Sleep(50);
  }
  EXPECT_EQ(answer, "Fresh%lhttp://one/");
  EXPECT_EQ(server.Requests("/feed"), 1);
  std::string record = ReadBytes(Cached("World.rdf.~tags"));
  EXPECT_NE(record.find("Outcome: 200 OK"), std::string::npos) << record;
  EXPECT_TRUE(UnloadDll(&dll));

  // Unloaded while the worker waits for the server.
  Load(settings);
  PlaceCopy("World.rdf", stale, Now() - 2 * kHour);
  EXPECT_STREQ(dll.GetHeadline("1"), "Stale%lhttp://one/");
  while (server.Requests("/feed") < 2) Sleep(10);
  std::string path(MAX_PATH, '\0');
  path.resize(GetModuleFileNameA(dll.handle, &path[0], MAX_PATH));
  start = GetTickCount64();
  FreeLibrary(dll.handle);
  EXPECT_LT(GetTickCount64() - start, 7500u);
  EXPECT_NE(GetModuleHandleA(path.c_str()), nullptr);  // the worker's reference holds it
  dll.handle = NULL;
  for (int i = 0; i < 1200 && GetModuleHandleA(path.c_str()) != NULL; i++) Sleep(100);
  EXPECT_EQ(GetModuleHandleA(path.c_str()), nullptr);
  EXPECT_EQ(ReadBytes(Cached("World.rdf")), Feed("", "Fresh"));
  EXPECT_EQ(TemporaryFiles(Cached("")), 0);
  EXPECT_NE(ReadBytes(folder().settings).find("DownloadInterval=60"), std::string::npos);
}

// Eight threads of the host call at once with no lock of the host's own: none times out, each
// answer is the whole answer of that thread's own request and stays so until its next call, and
// while the threads are still alive after their calls another process takes the lock at once
// (a lock a thread left held would keep it from every other thread and process).
TEST_F(Module, EightThreadsEachGetTheirOwnAnswers) {
  const struct {
    const char* what;
    const char* options;
    bool stale;
  } cases[] = {
      {"refresh in the call, plain reading", "ModernFeeds=0\r\nDownloadInterval=60", false},
      {"background refresh, modern reading",
       "ModernFeeds=1\r\nRefreshInBackground=1\r\nDownloadInterval=60", true},
  };
  const int kThreads = 8, kCalls = 100, kHeadlines = 12;
  std::vector<std::string> titles, answers;
  std::string feed = "<rss><channel><title>Channel</title>";
  for (int n = 1; n <= kHeadlines; n++) {
    std::string title = "Headline " + std::to_string(n) + " " + std::string(100, 'a' + n);
    std::string link = "http://example.com/" + std::to_string(n) + "/" + std::string(50, 'z');
    feed += "<item><title>" + title + "</title><link>" + link + "</link></item>";
    answers.push_back(title + "%l" + link);
  }
  feed += "</channel></rss>";
  for (const auto& c : cases) {
    LoopbackServer server;
    server.Serve("/feed", HttpResponse(200, feed));
    Load(WithOption(Settings(1, 3600, "", {"Threads|" + server.Url("/feed")}), c.options));
    PlaceCopy("Threads.rdf", feed, c.stale ? Now() - 2 * kHour : Now());
    std::mutex mutex;
    std::condition_variable changed;
    int done = 0;
    bool release = false;
    long timeouts = 0, wrong = 0, calls = 0;
    std::string firstWrong;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) {
      threads.emplace_back([&, t] {
        long myTimeouts = 0, myWrong = 0, myCalls = 0;
        std::string myFirst;
        for (int i = 0; i < kCalls; i++) {
          bool title = i % 5 == 4;
          int n = (t + i) % kHeadlines + 1;
          const std::string& want = title ? std::string("Threads") : answers[n - 1];
          const char* got = title ? dll.GetTitle(nullptr) : dll.GetHeadline(std::to_string(n).c_str());
          myCalls++;
          if (strcmp(got, kTimeout) == 0) {
            myTimeouts++;
            break;
          }
          bool same = want == got;
          SwitchToThread();
          same = same && want == got;
          if (!same && myWrong++ == 0) myFirst = std::string(got) + " for " + want;
        }
        std::unique_lock<std::mutex> hold(mutex);
        timeouts += myTimeouts;
        wrong += myWrong;
        calls += myCalls;
        if (firstWrong.empty()) firstWrong = myFirst;
        done++;
        changed.notify_all();
        changed.wait(hold, [&] { return release; });
      });
    }
    bool freeForOthers;
    {
      std::unique_lock<std::mutex> hold(mutex);
      changed.wait(hold, [&] { return done == kThreads; });
      freeForOthers = LockFreeForOthers("rdfticker");
      release = true;
      changed.notify_all();
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(calls, kThreads * kCalls) << c.what;
    EXPECT_EQ(timeouts, 0) << c.what;
    EXPECT_EQ(wrong, 0) << c.what << ": " << firstWrong;
    EXPECT_TRUE(freeForOthers) << c.what;
    EXPECT_TRUE(UnloadDll(&dll)) << c.what;
  }
}

// A status report on one thread while another makes data calls, both reading copies of about
// 900 KB the modern way and converting their windows-1252 text: the report's state and the
// data calls' share nothing (a crash, or a title converted through another call's units, was
// the fault), and each report reads both copies' first headline.
TEST_F(Module, ReportBesideDataCallsOnAnotherThread) {
  Load(Modern(Settings(2, 0, "", {"First|http://127.0.0.1:9/a", "Second|http://127.0.0.1:9/b"}),
              "DownloadInterval=100000\r\n"));
  std::string copy = "<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss><channel>";
  for (int n = 1; n <= 3000; n++)
    copy += "<item><title>Caf\xe9 " + std::to_string(n) + " " + std::string(200, 'a' + n % 26) +
            "</title><link>http://example.com/" + std::to_string(n) + "</link></item>";
  copy += "</channel></rss>";
  ASSERT_GT(copy.size(), 800000u);
  PlaceCopy("First.rdf", copy, Now());
  PlaceCopy("Second.rdf", copy, Now());
  const std::string title = "Caf\xe9 1 " + std::string(200, 'b');
  const std::string answer = title + "%lhttp://example.com/1";
  ASSERT_STREQ(dll.GetHeadline("1"), answer.c_str());
  typedef int (*ReportFunction)(const StatusSink*);
  ReportFunction report = reinterpret_cast<ReportFunction>(
      reinterpret_cast<void*>(GetProcAddress(dll.handle, "ReportStatus")));
  ASSERT_NE(report, nullptr);

  struct Seen {
    std::string title;
    int found = 0;
    int other = 0;
  } seen;
  seen.title = title;
  StatusSink sink;
  memset(&sink, 0, sizeof sink);
  sink.size = sizeof sink;
  sink.context = &seen;
  sink.feedsWanted = 10;
  sink.module = [](void*, const StatusModuleFacts*) {};
  sink.feed = [](void* context, const StatusFeedFacts* facts) {
    Seen* s = static_cast<Seen*>(context);
    if (facts->headlineState == kStatusHeadlineFound && s->title == facts->headline)
      s->found++;
    else
      s->other++;
  };
  int reports = 0;
  std::thread reporter([&] {
    for (int i = 0; i < 6; i++)
      if (report(&sink) == 2) reports++;
  });
  int wrong = 0;
  for (int i = 0; i < 12; i++)
    if (answer != dll.GetHeadline("1")) wrong++;  // the rotation moves on at every call
  reporter.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(reports, 6);
  EXPECT_EQ(seen.found, 12);
  EXPECT_EQ(seen.other, 0);
}

// A host that ends while the worker downloads, without FreeLibrary (the usual way a Windows
// program ends) or terminated: the part files (the claim and the body begun) go with it, and
// the stale copy stays as it was.
TEST(ModuleProcess, PartFilesGoWithTheProcessThatEnds) {
  for (const char* ending : {"return", "wait"}) {
    SCOPED_TRACE(ending);
    LoopbackServer server;
    server.Serve("/feed", HttpResponse(200, Feed("", "Fresh") + std::string(4000, ' ')));
    server.SlowDown("/feed", 0, 100);  // the head at once, then a byte every 100 ms
    ModuleFolder folder(WithOption(
        Settings(1, 5, server.Url("/probe"), {"World|" + server.Url("/feed")}),
        "RefreshInBackground=1\r\nTransferTimeout=60\r\nDownloadInterval=60"));
    std::string cache = folder.cacheDir() + "\\";
    CreateDirectoryA(folder.cacheDir().c_str(), NULL);
    const std::string stale = Feed("", "Stale");
    WriteBytes(cache + "World.rdf", stale);
    SetLastWriteTime(cache + "World.rdf", Now() - 2 * kHour);
    HANDLE child = StartChild("background \"" + folder.module + "\" \"" + folder.temp + "\" " + ending);
    ASSERT_NE(child, nullptr);
    if (strcmp(ending, "wait") == 0) {
      // The claim, and the body begun beside it.
      bool begun = false;
      for (int i = 0; i < 6000 && (DownloadPartFiles(cache, "World.rdf", &begun) < 2 || !begun);
           i++)
        Sleep(10);
      EXPECT_TRUE(begun);
      TerminateProcess(child, 9);
    }
    int code = FinishChild(child);
    EXPECT_EQ(code, strcmp(ending, "wait") == 0 ? 9 : 0);
    EXPECT_EQ(TemporaryFiles(cache), 0);
    EXPECT_EQ(ReadBytes(cache + "World.rdf"), stale);
  }
}
