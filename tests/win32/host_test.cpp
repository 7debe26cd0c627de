// The Windows build of the host program loading the DLL with LoadLibraryA and printing what
// it answers, for a feed served on loopback.
#include <gtest/gtest.h>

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
