// The Win32 platform layer linked directly, on the test clock: profile files through the
// system's calls, the named mutex across processes, names, directories and files, and WinINet
// against a loopback server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "base/bounded.h"
#include "cache/cache.h"
#include "plugin/exports.h"
#include "platform/win32/inflate_win32.h"
#include "plugin/ticker_state.h"
#include "tests/support/test_clock.h"
#include "tests/win32/win32_support.h"

namespace {

std::string LockName(const char* what) {
  return std::string("rdfticker-test-") + what + "-" + std::to_string(GetCurrentProcessId());
}

std::string CurrentDirectory() {
  char path[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, path);
  return std::string(path, length);
}

// Reads the whole body the way the fetcher does; answers whether it ended complete.
bool ReadBody(NetHandle* request, std::string* body) {
  char chunk[4096];
  for (int failures = 0; failures < 11;) {
    size_t delivered = 0;
    bool ok = NetRead(request, chunk, sizeof chunk, &delivered);
    body->append(chunk, delivered);
    if (delivered == 0 && ok) return true;
    failures = delivered ? 0 : failures + 1;
  }
  return false;
}

}  // namespace

TEST(Win32Profile, ReadsThroughTheSystemCalls) {
  TempFolder dir;
  std::string file = dir / "p.ini";
  WriteBytes(file,
             "[Ticker Options]\r\n"
             "NumStreams = 3\r\n"
             "Spaced=   value with spaces   \r\n"
             "Quoted=\"quoted text\"\r\n"
             "Empty=\r\n"
             "Negative=-7\r\n"
             "Letters=abc\r\n"
             "Leading=  12xyz\r\n"
             "[Feed List]\r\n"
             "feed1=World|http://example.org/rss\r\n");
  const char* f = file.c_str();
  const std::string absent = dir / "absent.ini";
  struct IntCase {
    const char* section;
    const char* key;
    const char* file;
    int expected;
  } ints[] = {
      {"Ticker Options", "NumStreams", f, 3},       {"ticker options", "NUMSTREAMS", f, 3},
      {"Ticker Options", "Empty", f, 9},            {"Ticker Options", "Negative", f, -7},
      {"Ticker Options", "Letters", f, 0},          {"Ticker Options", "Leading", f, 12},
      {"Ticker Options", "Absent", f, 9},           {"No Section", "NumStreams", f, 9},
      {"Ticker Options", "NumStreams", absent.c_str(), 9},
  };
  for (const IntCase& c : ints)
    EXPECT_EQ(ProfileReadInt(c.section, c.key, 9, c.file), c.expected) << c.section << "/" << c.key;

  struct StringCase {
    const char* section;
    const char* key;
    size_t size;
    const char* expected;
  } strings[] = {
      {"Ticker Options", "Spaced", 64, "value with spaces"},
      {"Ticker Options", "Quoted", 64, "quoted text"},
      {"Ticker Options", "Empty", 64, "DEF"},  // an empty value reads as the default
      {"Ticker Options", "Absent", 64, "DEF"},
      {"feed list", "FEED1", 64, "World|http://example.org/rss"},
      {"Feed List", "feed1", 6, "World"},  // cut to size - 1
      {"Feed List", "feed1", 3, "Wo"},
  };
  for (const StringCase& c : strings) {
    char area[64];
    memset(area, 'x', sizeof area);
    size_t copied = ProfileReadString(c.section, c.key, "DEF", area, c.size, f);
    EXPECT_STREQ(area, c.expected) << c.key << " size " << c.size;
    EXPECT_EQ(copied, strlen(c.expected)) << c.key;
  }
  char area[8];
  ProfileReadString("Ticker Options", "Absent", "DEFAULT-LONGER", area, sizeof area, f);
  EXPECT_STREQ(area, "DEFAULT");  // the default is cut to the area as well
}

TEST(Win32Profile, WritesCreateOrReplaceOneKey) {
  TempFolder dir;
  std::string fresh = dir / "fresh.ini";
  ASSERT_EQ(ProfileWriteString("Ticker Options", "DownloadInterval", "60", fresh.c_str()), 0);
  EXPECT_EQ(ProfileReadInt("Ticker Options", "DownloadInterval", 0, fresh.c_str()), 60);

  std::string file = dir / "p.ini";
  WriteBytes(file, "[Ticker Options]\r\nNumStreams=2\r\nDownloadInterval=15\r\n"
                   "[Feed List]\r\nfeed1=A|http://a/\r\nfeed2=B|http://b/\r\n");
  ASSERT_EQ(ProfileWriteString("Ticker Options", "DownloadInterval", "30", file.c_str()), 0);
  ASSERT_EQ(ProfileWriteString("Other", "Key", "v", file.c_str()), 0);
  EXPECT_EQ(ProfileReadInt("Ticker Options", "DownloadInterval", 0, file.c_str()), 30);
  EXPECT_EQ(ProfileReadInt("Ticker Options", "NumStreams", 0, file.c_str()), 2);
  char area[64];
  ProfileReadString("Feed List", "feed2", "", area, sizeof area, file.c_str());
  EXPECT_STREQ(area, "B|http://b/");
  std::string text = ReadBytes(file);
  EXPECT_EQ(text.find("DownloadInterval=15"), std::string::npos) << text;
  EXPECT_NE(text.find("[Other]"), std::string::npos) << text;

  // A folder that does not exist: nothing is written, and that is reported.
  EXPECT_EQ(ProfileWriteString("S", "K", "v", (dir / "no\\such\\p.ini").c_str()), 1);
}

// A folder or a file over 1 MiB where the settings file belongs reads as absent and is not
// written back; a file that already holds the value is left as it was, times and all.
TEST(Win32Profile, OddFilesAndUnchangedValues) {
  TempFolder dir;
  std::string big = dir / "big.ini";
  WriteBytes(big, "[Ticker Options]\r\nNumStreams=3\r\n" + std::string(1024 * 1024, ';'));
  std::string folder = dir / "folder.ini";
  CreateDirectoryA(folder.c_str(), NULL);
  for (const std::string& odd : {big, folder}) {
    SCOPED_TRACE(odd);
    EXPECT_EQ(ProfileReadInt("Ticker Options", "NumStreams", -1, odd.c_str()), -1);
    char area[16];
    ProfileReadString("Ticker Options", "NumStreams", "absent", area, sizeof area, odd.c_str());
    EXPECT_STREQ(area, "absent");
    EXPECT_EQ(ProfileWriteString("Ticker Options", "DownloadInterval", "60", odd.c_str()), 1);
  }
  EXPECT_EQ(ReadBytes(big).size(), 1024u * 1024u + 32u);

  std::string held = dir / "held.ini";
  const std::string text = "[Ticker Options]\r\nDownloadInterval=60\r\n";
  WriteBytes(held, text);
  const FileTime old = 130000000000000000ULL;
  SetLastWriteTime(held, old);
  EXPECT_EQ(ProfileWriteString("Ticker Options", "DownloadInterval", "60", held.c_str()), 0);
  EXPECT_EQ(ReadBytes(held), text);
  EXPECT_EQ(LastWriteTime(held), old);
}

TEST(Win32Lock, HeldAcrossProcessesAndReleased) {
  std::string name = LockName("held");
  NamedLock* lock = NamedLockOpen(name.c_str());
  ASSERT_NE(lock, nullptr);
  ASSERT_EQ(NamedLockWait(lock, 5000), kLockAcquired);
  // Another process cannot take it while held (within one thread a mutex nests, so only
  // another process shows the lock at work), and can once it is released.
  EXPECT_FALSE(LockFreeForOthers(name));
  NamedLockRelease(lock);
  EXPECT_TRUE(LockFreeForOthers(name));

  {
    LockHolder holder(name, false);
    ASSERT_TRUE(holder.ready);
    EXPECT_EQ(NamedLockWait(lock, 100), kLockTimedOut);
    EXPECT_EQ(holder.Finish(), 0);
  }
  EXPECT_EQ(NamedLockWait(lock, 5000), kLockAcquired);
  NamedLockRelease(lock);
  NamedLockClose(lock);
  EXPECT_EQ(NamedLockWait(nullptr, 0), kLockFailed);
  NamedLockClose(nullptr);
}

TEST(Win32Lock, AHolderThatEndsLeavesItAbandoned) {
  std::string name = LockName("abandoned");
  NamedLock* lock = NamedLockOpen(name.c_str());
  ASSERT_NE(lock, nullptr);
  {
    LockHolder holder(name, true);
    ASSERT_TRUE(holder.ready);
    EXPECT_EQ(holder.Finish(), 0);
  }
  EXPECT_EQ(NamedLockWait(lock, 5000), kLockAbandoned);
  NamedLockRelease(lock);
  EXPECT_EQ(NamedLockWait(lock, 5000), kLockAcquired);  // abandoned once, then an ordinary lock
  NamedLockRelease(lock);
  NamedLockClose(lock);
}

TEST(Win32Names, SeparatorsAndCleanedFileNames) {
  EXPECT_EQ(PathSeparator(), '\\');
  EXPECT_TRUE(IsPathSeparator('\\'));
  EXPECT_TRUE(IsPathSeparator('/'));
  EXPECT_FALSE(IsPathSeparator(':'));

  struct Case {
    const char* name;
    const char* file;
  } cases[] = {
      {"World", "World"},
      {"a\\b/c:d*e?f\"g<h>i|j", "a%5Cb%2Fc%3Ad%2Ae%3Ff%22g%3Ch%3Ei%7Cj"},
      {"tab\there\x1f", "tab%09here%1F"},
      {"Caf\xe9 News", "Caf\xe9 News"},  // bytes of the ANSI code page pass
      {"100% News", "100%25 News"},
      {"CON", "%43ON"},
      {"con", "%63on"},
      {"Prn.txt", "%50rn.txt"},
      {"AUX ", "%41UX%20"},
      {"NUL.a.b", "%4EUL.a.b"},
      {"COM1", "%43OM1"},
      {"com9", "%63om9"},
      {"LPT1", "%4CPT1"},
      {"LPT9.rdf", "%4CPT9.rdf"},
      {"COM0", "COM0"},
      {"COM10", "COM10"},
      {"CONSOLE", "CONSOLE"},
      {"My CON", "My CON"},
      {"", "%"},
      {"..", "%2E%2E"},
      // The system drops trailing full stops and spaces: written escaped, "News " and "News"
      // stay two files.
      {"News ", "News%20"},
      {"News.", "News%2E"},
      {"a. .", "a%2E%20%2E"},
      {"a .b", "a .b"},
  };
  for (const Case& c : cases) {
    char area[64];
    CleanFileName(c.name, area, sizeof area);
    EXPECT_STREQ(area, c.file) << c.name;
  }
}

TEST(Win32Files, CacheDirectoryIsCreatedThenEntered) {
  TempFolder dir;
  std::string before = CurrentDirectory();
  std::string cache = dir / "Tesselor.RDF.Ticker";
  EXPECT_EQ(CacheDirectoryRefusal(cache.c_str(), NULL, 0), 0);
  EXPECT_TRUE(FileExists(cache));
  EXPECT_EQ(CurrentDirectory(), before);  // just created: the current directory stays
  EXPECT_EQ(CacheDirectoryRefusal(cache.c_str(), NULL, 0), 0);
  EXPECT_EQ(_stricmp(CurrentDirectory().c_str(), cache.c_str()), 0);  // existing: entered
  SetCurrentDirectoryA(before.c_str());

  WriteBytes(dir / "file", "x");
  EXPECT_EQ(CacheDirectoryRefusal((dir / "file").c_str(), NULL, 0), 1);
  EXPECT_EQ(CacheDirectoryRefusal((dir / "no\\such").c_str(), NULL, 0), 1);
}

TEST(Win32Files, TemporaryParentIsTempMadeAbsolute) {
  TempFolder dir;
  std::string before = CurrentDirectory();
  _putenv_s("TEMP", (dir.path + "\\").c_str());
  EXPECT_EQ(std::string(TemporaryParent()), dir.path);  // no trailing separator

  // A relative value is resolved against the directory of its first use, and stays so
  // after the cache directory test has moved the current directory.
  SetCurrentDirectoryA(dir.path.c_str());
  _putenv_s("TEMP", "relative");
  EXPECT_EQ(std::string(TemporaryParent()), dir / "relative");
  CreateDirectoryA((dir / "relative").c_str(), NULL);
  SetCurrentDirectoryA((dir / "relative").c_str());
  EXPECT_EQ(std::string(TemporaryParent()), dir / "relative");
  SetCurrentDirectoryA(before.c_str());

  _putenv("TEMP=");
  std::string fallback = TemporaryParent();
  EXPECT_FALSE(fallback.empty());
  EXPECT_FALSE(IsPathSeparator(fallback.back())) << fallback;
}

TEST(Win32Files, TimesWritesReplaceAndRemove) {
  TempFolder dir;
  std::string target = dir / "World.rdf";
  std::string part = target + ".~part";
  FileTime when = 130000000000000000ULL + 1234567;  // 2012, at 100 ns resolution
  FileTime got = 0;
  EXPECT_EQ(FileLastWriteTime(target.c_str(), &got), 1);
  WriteBytes(target, "old copy");
  SetLastWriteTime(target, when);
  ASSERT_EQ(FileLastWriteTime(target.c_str(), &got), 0);
  EXPECT_EQ(got, when);
  EXPECT_EQ(FileLastWriteTime(dir.path.c_str(), &got), 0);  // a directory opens as well

  OutputFile* out = OutputFileCreate(part.c_str());
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(OutputFileWrite(out, "new ", 4), 4u);
  EXPECT_EQ(OutputFileWrite(out, "copy", 4), 4u);
  EXPECT_EQ(OutputFileClose(out), 0);
  // Opened for its times by another reader meanwhile, the target is still replaced.
  EXPECT_EQ(FileReplace(part.c_str(), target.c_str()), 0);
  EXPECT_EQ(ReadBytes(target), "new copy");
  EXPECT_FALSE(FileExists(part));

  out = OutputFileCreate(target.c_str());  // an existing file is truncated
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(OutputFileClose(out), 0);
  EXPECT_EQ(ReadBytes(target), "");

  EXPECT_EQ(OutputFileCreate((dir / "no\\such\\x").c_str()), nullptr);
  EXPECT_NE(FileReplace((dir / "absent").c_str(), target.c_str()), 0);
  EXPECT_EQ(FileRemove(target.c_str()), 0);
  EXPECT_FALSE(FileExists(target));
  EXPECT_EQ(FileRemove(target.c_str()), 0);  // already gone counts as removed
}

// Part files beside a target, each marked for deletion at its close from its creation: a live
// one counts as a download in progress and survives another writer's sweep, a discarded one is
// gone, and a committed one, its mark taken back, replaces the target. A file's stamp tells a
// replaced copy from the one read.
TEST(Win32Files, PartFilesAreClaimsTheirCommitKeeps) {
  TempFolder dir;
  std::string target = dir / "World.rdf";
  WriteBytes(target, "old copy");
  FileStamp before;
  ASSERT_EQ(FileStampAt(target.c_str(), &before), 0);
  EXPECT_EQ(before.size, 8);
  OutputFile* first = OutputFileCreateBeside(target.c_str());
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(DownloadInProgress(target.c_str()));
  OutputFile* second = OutputFileCreateBeside(target.c_str());
  ASSERT_NE(second, nullptr);
  OutputFileDiscard(second);
  EXPECT_TRUE(DownloadInProgress(target.c_str()));
  EXPECT_EQ(OutputFileWrite(first, "new copy!", 9), 9u);
  EXPECT_EQ(OutputFileCommit(first), 0);
  EXPECT_EQ(ReadBytes(target), "new copy!");
  EXPECT_FALSE(DownloadInProgress(target.c_str()));
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((dir.path + "\\*.~part").c_str(), &found);
  EXPECT_EQ(search, INVALID_HANDLE_VALUE);
  if (search != INVALID_HANDLE_VALUE) FindClose(search);
  FileStamp after;
  ASSERT_EQ(FileStampAt(target.c_str(), &after), 0);
  EXPECT_EQ(after.size, 9);
  EXPECT_TRUE(after.id != before.id || after.written != before.written);
  InputFile file;
  ASSERT_EQ(InputFileOpen(target.c_str(), &file), 0);
  FileStamp opened;
  ASSERT_EQ(InputFileStamp(&file, &opened), 0);
  InputFileClose(&file);
  EXPECT_EQ(opened.id, after.id);
  EXPECT_EQ(opened.volume, after.volume);
  EXPECT_EQ(opened.size, after.size);
  EXPECT_EQ(FileStampAt((dir / "absent").c_str(), &after), 1);
}

// InputFile through the system's calls: the length leaves the position alone, reads stop short
// only at the end, a seek goes back, and neither a missing path nor a directory opens.
TEST(Win32Files, ReadsThroughInputFile) {
  TempFolder dir;
  std::string path = dir / "World.rdf";
  const std::string bytes("ab\0cdefgh", 9);
  WriteBytes(path, bytes);
  InputFile file;
  ASSERT_EQ(InputFileOpen(path.c_str(), &file), 0);
  EXPECT_EQ(InputFileLength(&file), 9);
  char area[16];
  ASSERT_EQ(InputFileRead(&file, area, 4), 4u);
  EXPECT_EQ(std::string(area, 4), bytes.substr(0, 4));
  EXPECT_EQ(InputFileLength(&file), 9);
  ASSERT_EQ(InputFileRead(&file, area, sizeof area), 5u);
  EXPECT_EQ(std::string(area, 5), "defgh");
  EXPECT_EQ(InputFileRead(&file, area, sizeof area), 0u);
  ASSERT_EQ(InputFileSeek(&file, 7), 0);
  ASSERT_EQ(InputFileRead(&file, area, sizeof area), 2u);
  EXPECT_EQ(std::string(area, 2), "gh");
  InputFileClose(&file);
  EXPECT_NE(InputFileOpen((dir / "absent.rdf").c_str(), &file), 0);
  EXPECT_NE(InputFileOpen(dir.path.c_str(), &file), 0);  // a directory is no copy
}

TEST(Win32Files, ModulePathOfAnAddress) {
  char expected[MAX_PATH];
  GetModuleFileNameA(NULL, expected, MAX_PATH);
  char area[kPathCapacity];
  ASSERT_EQ(ModuleFilePath(reinterpret_cast<const void*>(&ReadBody), area, sizeof area), 0);
  EXPECT_STREQ(area, expected);
  char small[4];
  EXPECT_EQ(ModuleFilePath(reinterpret_cast<const void*>(&ReadBody), small, sizeof small), 1);
  EXPECT_EQ(ModuleFilePath(reinterpret_cast<const void*>(16), area, sizeof area), 1);
}

TEST(Win32Net, ResponsesThroughWinInet) {
  LoopbackServer server;
  ASSERT_NE(server.port(), 0);
  std::string body = "<rss>" + std::string(9000, 'x') + "</rss>";
  server.Serve("/ok", HttpResponse(200, body));
  server.Serve("/error", HttpResponse(500, "broken"));
  server.Serve("/cut", HttpCutResponse(body, 3000));
  server.Serve("/moved", HttpRedirect(server.Url("/ok")));
  struct Case {
    const char* path;
    long status;
    bool complete;
    std::string body;
  } cases[] = {
      {"/ok", 200, true, body},
      {"/error", 500, true, "broken"},
      {"/cut", 200, false, body.substr(0, 3000)},  // the library ends it like a whole body
      {"/moved", 200, true, body},
  };
  NetHandle* session = NetOpenSession("Tesselor RDF Ticker", 0, 0, 0);
  ASSERT_NE(session, nullptr);
  for (const Case& c : cases) {
    NetHandle* request = NetOpenAddress(session, server.Url(c.path).c_str());
    ASSERT_NE(request, nullptr) << c.path;
    std::string got;
    EXPECT_EQ(ReadBody(request, &got), c.complete) << c.path;
    EXPECT_EQ(got, c.body) << c.path;
    EXPECT_EQ(NetStatusCode(request), c.status) << c.path;
    NetClose(request);
  }
  EXPECT_NE(server.LastHead("/ok").find("User-Agent: Tesselor RDF Ticker\r\n"), std::string::npos)
      << server.LastHead("/ok");
  NetClose(session);
  NetClose(nullptr);
}

// The feed body decoder: each wrapper and block kind decodes whole; every part of a stream
// shorter than the whole is cut, never complete; a changed byte or trailer is corrupt.
TEST(Win32Inflate, WholeStreamsOnly) {
  const std::string fixtures = WindowsPath(RDFTICKER_SOURCE_DIR "/tests/win32/fixtures/");
  const std::string feed = ReadBytes(WindowsPath(RDFTICKER_SOURCE_DIR "/tests/modern/feeds/long.rss"));
  ASSERT_GT(feed.size(), 10000u);
  const struct {
    const char* file;  // made from long.rss with Python's gzip and zlib modules
    InflateWrapper wrapper;
    size_t step;       // every step-th part is tried as a cut stream
  } cases[] = {
      {"long.rss.gz", kInflateGzip, 1},            // dynamic codes, a file name in the header
      {"long.rss.zlib", kInflateDeflate, 1},       // the zlib wrapper
      {"long.rss.deflate", kInflateDeflate, 1},    // raw deflate, fixed codes
      {"long.rss.stored.gz", kInflateGzip, 89},    // a stored block
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string stream = ReadBytes(fixtures + c.file);
    ASSERT_FALSE(stream.empty());
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(stream.data());
    unsigned char* out = nullptr;
    size_t size = 0;
    EXPECT_EQ(InflateBody(bytes, stream.size(), c.wrapper, 1 << 20, &out, &size), kInflateComplete);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), size), feed);
    free(out);
    for (size_t cut = 0; cut < stream.size(); cut += c.step) {
      InflateResult result = InflateBody(bytes, cut, c.wrapper, 1 << 20, &out, &size);
      free(out);
      if (result != kInflateTruncated) {
        ADD_FAILURE() << "cut at " << cut << " of " << stream.size() << ": " << result;
        break;
      }
    }
    // One more byte than the limit allows.
    EXPECT_EQ(InflateBody(bytes, stream.size(), c.wrapper, feed.size() - 1, &out, &size),
              kInflateTooLarge);
    EXPECT_EQ(size, feed.size() - 1);
    free(out);
    // The trailer's last byte changed (the gzip length, the zlib sum, a raw stream's padding).
    std::string changed = stream;
    changed[changed.size() - 1] ^= 0x01;
    InflateResult result = InflateBody(reinterpret_cast<const unsigned char*>(changed.data()),
                                       changed.size(), c.wrapper, 1 << 20, &out, &size);
    free(out);
    if (strcmp(c.file, "long.rss.deflate") != 0) {
      EXPECT_EQ(result, kInflateCorrupt);
    }
  }
  const std::string gzip = ReadBytes(fixtures + "long.rss.gz");
  const struct {
    const char* what;
    std::string stream;
    InflateWrapper wrapper;
  } corrupt[] = {
      {"not gzip", "<rss>" + feed, kInflateGzip},
      {"gzip named deflate", gzip, kInflateDeflate},
      {"a byte of the data changed", gzip.substr(0, 100) + char(gzip[100] ^ 0x20) + gzip.substr(101),
       kInflateGzip},
      {"block type 3", std::string("\x07\x00", 2), kInflateDeflate},
      {"stored length and check differ", std::string("\x01\x05\x00\x00\x00hello", 10),
       kInflateDeflate},
  };
  for (const auto& c : corrupt) {
    unsigned char* out = nullptr;
    size_t size = 0;
    EXPECT_EQ(InflateBody(reinterpret_cast<const unsigned char*>(c.stream.data()), c.stream.size(),
                          c.wrapper, 1 << 20, &out, &size),
              kInflateCorrupt)
        << c.what;
    free(out);
  }
}

// A host whose name servers never answer: WinINet's time-outs do not bound the lookup, the
// adapter's limits do, for the connectivity check and for a request. Runs where
// scripts/test.d/40-win32.sh gives it a name server that reads queries and answers none (root:
// a network namespace of its own), named by RDFTICKER_SILENT_NAME; skipped elsewhere.
TEST(Win32Net, ASilentNameServerCostsOnlyTheLimit) {
  const char* silent = getenv("RDFTICKER_SILENT_NAME");
  if (silent == nullptr) GTEST_SKIP() << "no silent name server here";
  const std::string name = silent;
  // Far above the limits of 2 s, far below the resolver's wait of 30 s for one lookup.
  const ULONGLONG kBound = 12000;
  ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(NetCheckConnection(("http://probe." + name + "/").c_str(), 2));
  EXPECT_LT(GetTickCount64() - start, kBound);
  NetHandle* session = NetOpenSession("Tesselor RDF Ticker", 20, 20, 2000);
  ASSERT_NE(session, nullptr);
  start = GetTickCount64();
  EXPECT_EQ(NetOpenFeedAddress(session, ("http://feed." + name + "/f").c_str(), "", ""), nullptr);
  EXPECT_LT(GetTickCount64() - start, kBound);
  // The session left behind serves no more requests; closing it is safe.
  EXPECT_EQ(NetOpenAddress(session, ("http://feed." + name + "/g").c_str()), nullptr);
  NetClose(session);
}

TEST(Win32Net, OnlyWebAddressesAreOpened) {
  TempFolder dir;
  std::string local = dir / "local.txt";
  WriteBytes(local, "a local file");
  LoopbackServer server;
  std::string fileUrl = "file:///" + local;
  server.Serve("/to-file", HttpRedirect(fileUrl));
  NetHandle* session = NetOpenSession("Tesselor RDF Ticker", 0, 0, 0);
  ASSERT_NE(session, nullptr);
  const std::string refused[] = {fileUrl, "FILE://" + local, local,
                                 "ftp://127.0.0.1:" + std::to_string(server.port()) + "/x"};
  for (const std::string& address : refused) {
    NetHandle* request = NetOpenAddress(session, address.c_str());
    EXPECT_EQ(request, nullptr) << address;
    NetClose(request);
  }
  // A redirect to a local file: either refused at the open, or the redirect itself is the
  // answer, never a success and never the file's bytes.
  NetHandle* request = NetOpenAddress(session, server.Url("/to-file").c_str());
  if (request) {
    std::string got;
    ReadBody(request, &got);
    EXPECT_EQ(got.find("a local file"), std::string::npos);
    long status = NetStatusCode(request);
    EXPECT_TRUE(status < 200 || status > 299) << status;
    NetClose(request);
  }
  EXPECT_EQ(server.Requests("/to-file"), 1);
  NetClose(session);
}

TEST(Win32Net, ConnectivityChecks) {
  LoopbackServer server;
  std::string up = server.Url("/");
  ClosedLoopbackPort closed;
  std::string down = closed.Url();
  EXPECT_TRUE(NetConnectedState(up.c_str()));
  EXPECT_TRUE(NetCheckConnection(up.c_str(), 5));
  EXPECT_FALSE(NetCheckConnection(down.c_str(), 5));
}

// The rotation clock of the exports, on the test clock, reading names through the system's
// profile calls.
TEST(Win32Rotation, FeedsChangeOnTheClock) {
  TempFolder dir;
  std::string settings = dir / "rdfticker.ini";
  WriteBytes(settings, "[Feed List]\r\nfeed1=One|http://a/\r\nfeed2=Two|http://b/\r\n"
                       "feed3=Three|http://c/\r\n");
  TickerState* ts = TickerStateCreate();
  ASSERT_NE(ts, nullptr);
  ts->tickerLock = NamedLockOpen(LockName("rotation").c_str());
  CopyText(ts->settings.settingsPath, kPathCapacity, settings.c_str());
  ts->settings.settingsPathKnown = true;
  ts->settings.numStreams = 3;
  ts->settings.changeEvery = 5;
  g_ticker = ts;
  const FileTime start = 133000000000000000ULL;
  struct Call {
    uint64_t second;
    const char* name;
  } calls[] = {{0, "One"}, {2, "One"}, {6, "Two"}, {8, "Two"}, {12, "Three"}, {17, "One"},
               {3617, "Two"}};  // an hour's pause moves one feed on
  for (const Call& c : calls) {
    TestClockSet(start + c.second * kTicksPerSecond);
    EXPECT_STREQ(GetTitle(nullptr), c.name) << "at " << c.second << " s";
  }
  g_ticker = nullptr;
  TickerStateRelease(ts);
}

namespace {

// The encoding conversion through the system's code-page calls: from a feed's code page into
// UTF-8 or into the ANSI code page, '?' for what the target lacks, unknown names refused.
TEST(Win32Text, ConvertsThroughTheCodePages) {
  char area[64];
  EXPECT_EQ(ConvertText("windows-1252", "UTF-8", "\x93" "caf\xe9\x94 \x80", 8, area, sizeof area), 0);
  EXPECT_STREQ(area, "\xe2\x80\x9c" "caf\xc3\xa9\xe2\x80\x9d \xe2\x82\xac");
  ASSERT_EQ(GetACP(), 1252u);
  EXPECT_EQ(ConvertText("UTF-8", NULL, "caf\xc3\xa9 \xe2\x86\x92", 9, area, sizeof area), 0);
  EXPECT_STREQ(area, "caf\xe9 ?");
  EXPECT_EQ(ConvertText("iso-8859-1", NULL, "caf\xe9", 4, area, sizeof area), 0);
  EXPECT_STREQ(area, "caf\xe9");
  EXPECT_EQ(ConvertText("no-such-charset", "UTF-8", "abc", 3, area, sizeof area), 1);
  EXPECT_EQ(ConvertText("windows-1252", "UTF-8", "ab\xe9", 3, area, 4), 2);
  EXPECT_STREQ(area, "ab");
  // UTF-16 of either order, a pair beyond the basic plane included, and into the ANSI page.
  EXPECT_EQ(ConvertText("UTF-16BE", "UTF-8", "\0a\0\xe9\xd8\x3d\xde\x00", 8, area, sizeof area), 0);
  EXPECT_STREQ(area, "a\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(ConvertText("UTF-16LE", NULL, "a\0\xe9\0\x92\x21", 6, area, sizeof area), 0);
  EXPECT_STREQ(area, "a\xe9?");
  EXPECT_EQ(ConvertText("UTF-16LE", "UTF-8", "a\0\xe9\0", 4, area, 3), 2);
  EXPECT_STREQ(area, "a");
}

// Into the ANSI code page, a character it lacks is one '?', never a look-alike that says
// something else, and a character beyond the basic plane is one character.
TEST(Win32Text, WhatTheCodePageLacksIsOneQuestionMark) {
  ASSERT_EQ(GetACP(), 1252u);
  const struct {
    const char* from;
    std::string text;
    const char* ansi;
  } cases[] = {
      {"UTF-8", "\xe2\x88\x9e", "?"},                          // infinity, not the digit 8
      {"UTF-8", "\xe2\x88\x92" "5", "?5"},                      // minus, not a hyphen
      {"UTF-8", "\xc5\x81\xc3\xb3" "d\xc5\xba", "?\xf3" "d?"},  // not "Lodz"
      {"UTF-8", "a\xf0\x9f\x98\x80" "b", "a?b"},               // an emoji
      {"UTF-8", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", "??"},
      {"UTF-8", "\xe2\x82\xac\xe2\x80\x9c", "\x80\x93"},      // what it has stays
      {"UTF-16LE", std::string("\x1e\x22\x3d\xd8\x00\xde" "x\0", 8), "??x"},
      {"UTF-16BE", std::string("\xd8\x3d\xde\x00\xd8\x3d", 6), "??"},  // a lone half too
      {"windows-1250", "\xa3\xf3" "d\x9f", "?\xf3" "d?"},
  };
  for (const auto& c : cases) {
    char area[64];
    EXPECT_EQ(ConvertText(c.from, NULL, c.text.data(), c.text.size(), area, sizeof area), 0)
        << c.ansi;
    EXPECT_STREQ(area, c.ansi) << c.from;
  }
}

}  // namespace
