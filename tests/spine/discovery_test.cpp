// init and getparam through the built module: constant answers, no state touched.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

TEST(Discovery, InitAndGetparamAnswerTheHostsQuestions) {
  ModuleDir dir("[Ticker Options]\nNumStreams=0\n");
  std::string said;
  int status = RunInChild([&] {
    LoadedModule m = LoadModule(dir.module);
    if (!m.handle) return 1;
    ChildSay(m.init());
    const char* names[] = {"GetHeadline", "getheadline", "GetHeadlineX", "GetTitle", "GetImage", ""};
    for (const char* name : names) ChildSay(std::string(name) + "=" + m.getparam(name));
    ChildSay(std::string("NULL=") + m.getparam(nullptr));
    ChildSay(m.GetTitle(nullptr));
    ChildSay(m.init());
    UnloadModule(&m);
    return 0;
  }, &said);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(said,
            "GetTitle|GetHeadline|GetImage\n"
            "GetHeadline=which headline number to display|\n"
            "getheadline=\n"
            "GetHeadlineX=\n"
            "GetTitle=\n"
            "GetImage=\n"
            "=\n"
            "NULL=\n"
            "Invalid configuration file for plugin\n"
            "GetTitle|GetHeadline|GetImage\n");
}
