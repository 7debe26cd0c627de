// The Windows build of the host program loading the DLL with LoadLibraryA and printing what
// it answers, for a feed served on loopback.
#include <gtest/gtest.h>

#include <ctime>

#include "tests/win32/win32_support.h"

TEST(Win32Host, ShowsTheFeedThroughTheRealLoadPath) {
  LoopbackServer server;
  server.Serve("/f", HttpResponse(200,
                                  "<rss><channel><title>Channel</title>"
                                  "<item><title>First &amp;amp; best</title><link>http://one/</link></item>"
                                  "<item><title>Second</title><link>http://two/</link></item>"
                                  "</channel></rss>"));
  ModuleFolder folder("[Ticker Options]\r\nNumStreams=1\r\nProbeAddress=" + server.Url("/") +
                      "\r\n[Feed List]\r\nfeed1=World|" + server.Url("/f") + "\r\n");
  _putenv_s("TEMP", folder.temp.c_str());
  std::string output;
  int code = RunProgram("\"" + WindowsPath(RDFTICKER_HOST_PATH) + "\" --once --module \"" +
                            folder.module + "\"",
                        &output);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("World"), std::string::npos) << output;
  EXPECT_NE(output.find("First & best"), std::string::npos) << output;
  EXPECT_NE(output.find("Second"), std::string::npos) << output;
  EXPECT_EQ(server.Requests("/f"), 1);
  // The host unloaded the module: the write-back ran.
  EXPECT_EQ(GetPrivateProfileIntA("Ticker Options", "DownloadInterval", 0, folder.settings.c_str()),
            60);
}

// The module answers in the ANSI code page (windows-1252 here). The JSON readers get UTF-8
// made from it: its quotation marks and euro sign as those characters, not C1 controls; a pipe
// reading plain text gets the module's bytes as they are.
TEST(Win32Host, JsonIsMadeFromTheCodePage) {
  ASSERT_EQ(GetACP(), 1252u);
  LoopbackServer server;
  server.Serve("/f", HttpResponse(200,
                                  "<?xml version=\"1.0\" encoding=\"windows-1252\"?><rss><channel>"
                                  "<title>Caf\xe9</title><item><title>\x93" "Caf\xe9\x94 \x80" "5</title>"
                                  "<link>http://one/</link></item></channel></rss>"));
  ModuleFolder folder("[Ticker Options]\r\nNumStreams=1\r\nModernFeeds=1\r\nProbeAddress=" +
                      server.Url("/") + "\r\n[Feed List]\r\nfeed1=Caf\xe9|" + server.Url("/f") +
                      "\r\n");
  _putenv_s("TEMP", folder.temp.c_str());
  const struct {
    const char* format;
    const char* shown;  // what the output holds
  } cases[] = {
      {"json", "\xe2\x80\x9c" "Caf\xc3\xa9\xe2\x80\x9d \xe2\x82\xac" "5"},
      {"i3blocks", "\xe2\x80\x9c" "Caf\xc3\xa9\xe2\x80\x9d \xe2\x82\xac" "5"},
      {"plain", "\x93" "Caf\xe9\x94 \x80" "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::string output;
    int code = RunProgram("\"" + WindowsPath(RDFTICKER_HOST_PATH) + "\" --once --count 1 --format " +
                              c.format + " --module \"" + folder.module + "\"",
                          &output);
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find(c.shown), std::string::npos) << output;
    EXPECT_EQ(output.find("\xef\xbf\xbd"), std::string::npos) << output;  // no U+FFFD
    EXPECT_EQ(output.find("\xc2\x93"), std::string::npos) << output;      // no C1 control
  }
  EXPECT_EQ(server.Requests("/f"), 1);
}


// --status through the real host: the module reports on itself without fetching, and the
// named mutex is looked at, not waited for: held by another, the report says so at once.
TEST(Win32Host, StatusReportsTheModuleWithoutFetching) {
  LoopbackServer server;
  server.Serve("/f", HttpResponse(200, "<rss><item><title>t</title></item></rss>"));
  ModuleFolder folder("[Ticker Options]\r\nNumStreams=1\r\nProbeAddress=" + server.Url("/") +
                      "\r\n[Feed List]\r\nfeed1=World|" + server.Url("/f") + "\r\n");
  _putenv_s("TEMP", folder.temp.c_str());
  const std::string command = "\"" + WindowsPath(RDFTICKER_HOST_PATH) + "\" --status --module \"" +
                              folder.module + "\"";
  for (bool held : {false, true}) {
    SCOPED_TRACE(held ? "held" : "free");
    HANDLE mutex = held ? CreateMutexA(NULL, TRUE, "rdfticker") : NULL;
    std::string output;
    int code = RunProgram(command, &output);
    if (mutex != NULL) {
      ReleaseMutex(mutex);
      CloseHandle(mutex);
    }
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find(folder.settings + ": readable"), std::string::npos) << output;
    EXPECT_NE(output.find("NumStreams=1 "), std::string::npos) << output;
    EXPECT_NE(output.find(std::string("lock:             the named mutex \"rdfticker\" of this session: ") +
                          (held ? "held by a call right now" : "free")),
              std::string::npos) << output;
    EXPECT_NE(output.find("state:          missing"), std::string::npos) << output;
  }
  EXPECT_EQ(server.Requests("/f"), 0);
}

// --feed and --all run a copy of the DLL under the user's local application data whose
// settings list one feed; the user's file stays as it was and no copy is left behind.
TEST(Win32Host, FeedAndAllReachEveryFeedThroughACopy) {
  LoopbackServer server;
  server.Serve("/a", HttpResponse(200, "<rss><channel><item><title>A one</title></item></channel></rss>"));
  server.Serve("/b", HttpResponse(200, "<rss><channel><item><title>B one</title></item></channel></rss>"));
  const std::string settings = "[Ticker Options]\r\nNumStreams=2\r\nChangeEvery=600\r\nProbeAddress=" +
                               server.Url("/") + "\r\n[Feed List]\r\nfeed1=Alpha|" + server.Url("/a") +
                               "\r\nfeed2=Beta|" + server.Url("/b") + "\r\n";
  ModuleFolder folder(settings);
  _putenv_s("TEMP", folder.temp.c_str());
  std::string local = folder.dir.path + "\\local";
  CreateDirectoryA(local.c_str(), NULL);
  _putenv_s("LOCALAPPDATA", local.c_str());
  const std::string host = "\"" + WindowsPath(RDFTICKER_HOST_PATH) + "\" --module \"" + folder.module + "\" ";
  std::string output;
  EXPECT_EQ(RunProgram(host + "--once --feed 2 --count 1 --no-picture", &output), 0) << output;
  EXPECT_NE(output.find("Beta"), std::string::npos) << output;
  EXPECT_NE(output.find("B one"), std::string::npos) << output;
  EXPECT_EQ(output.find("Alpha"), std::string::npos) << output;
  output.clear();
  EXPECT_EQ(RunProgram(host + "--once --all --count 1 --no-picture", &output), 0) << output;
  size_t alpha = output.find("Alpha"), beta = output.find("Beta");
  EXPECT_NE(alpha, std::string::npos) << output;
  EXPECT_NE(beta, std::string::npos) << output;
  EXPECT_LT(alpha, beta) << output;
  EXPECT_NE(output.find("A one"), std::string::npos) << output;
  EXPECT_NE(output.find("B one"), std::string::npos) << output;
  EXPECT_EQ(ReadBytes(folder.settings), settings);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((local + "\\rdfticker\\run\\*.*").c_str(), &found);
  int left = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (strcmp(found.cFileName, ".") != 0 && strcmp(found.cFileName, "..") != 0) left++;
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(left, 0);
}

// The user's files on Windows: a device, a directory or a file over the module's cap named as
// the settings are refused at once; --init writes only where nothing is.
TEST(Win32Host, SettingsReadGuardedAndInitOnlyWhereNothingIs) {
  const std::string kSettings = "[Ticker Options]\r\nNumStreams=0\r\n";
  ModuleFolder folder(kSettings);
  _putenv_s("TEMP", folder.temp.c_str());
  const std::string host = "\"" + WindowsPath(RDFTICKER_HOST_PATH) + "\"";
  std::string directory = folder.dir / "a-directory";
  CreateDirectoryA(directory.c_str(), NULL);
  std::string large = folder.dir / "large.ini";
  WriteBytes(large, std::string(1024 * 1024 + 1, ';'));
  const std::pair<std::string, const char*> refused[] = {
      {"NUL", "not a file"}, {directory, "cannot be opened"}, {large, "larger than 1048576 bytes"}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.first);
    std::string output;
    int code = RunProgram(host + " --once --module \"" + folder.module + "\" --config \"" + c.first + "\"",
                          &output);
    EXPECT_EQ(code, 1) << output;
    EXPECT_NE(output.find(c.second), std::string::npos) << output;
  }

  std::string output;
  EXPECT_EQ(RunProgram(host + " --init --config \"" + folder.settings + "\"", &output), 1) << output;
  EXPECT_NE(output.find("is there already"), std::string::npos) << output;
  EXPECT_EQ(ReadBytes(folder.settings), kSettings);
  std::string fresh = folder.dir / "fresh.ini";
  EXPECT_EQ(RunProgram(host + " --init --config \"" + fresh + "\"", &output), 0) << output;
  EXPECT_NE(ReadBytes(fresh).find("[Feed List]"), std::string::npos);
}

// An item's date through the Windows host: the module reads it the modern way, the host asks the
// report for it and shows its age; an item without one has none. The date is written 3 h 30 min
// before the test's clock, so the age holds for half an hour either way.
TEST(Win32Host, ItemAgesFromTheReport) {
  time_t dated = time(nullptr) - (3 * 3600 + 30 * 60);
  char date[64];
  strftime(date, sizeof date, "%a, %d %b %Y %H:%M:%S GMT", gmtime(&dated));
  LoopbackServer server;
  server.Serve("/f", HttpResponse(200, std::string("<rss><channel><title>C</title>"
                                                   "<item><title>Dated</title><link>http://one/</link><pubDate>") +
                                           date + "</pubDate></item>"
                                                  "<item><title>Undated</title><link>http://two/</link></item>"
                                                  "</channel></rss>"));
  ModuleFolder folder("[Ticker Options]\r\nNumStreams=1\r\nModernFeeds=1\r\nProbeAddress=" +
                      server.Url("/") + "\r\n[Feed List]\r\nfeed1=World|" + server.Url("/f") +
                      "\r\n");
  _putenv_s("TEMP", folder.temp.c_str());
  std::string output;
  int code = RunProgram("\"" + WindowsPath(RDFTICKER_HOST_PATH) +
                            "\" --once --no-picture --count 2 --template \"[{age}] {title}\" --module \"" +
                            folder.module + "\"",
                        &output);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("[3 h ago] Dated"), std::string::npos) << output;
  EXPECT_NE(output.find("[] Undated"), std::string::npos) << output;
}
