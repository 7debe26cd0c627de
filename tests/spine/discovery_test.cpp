// init and getparam through the built module: constant answers, no state touched.
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

// One driver run loads the built module, plays the listed steps and returns all their output as a
// single string. The order of the steps is therefore the order of the expected lines, and a step
// added or moved changes the expected text.
TEST(Discovery, InitAndGetparamAnswerTheHostsQuestions) {
  ModuleDir dir("[Ticker Options]\nNumStreams=0\n");
  std::string said;
  std::vector<std::string> steps{"init"};
  const char* names[] = {"GetHeadline", "getheadline", "GetHeadlineX", "GetTitle", "GetImage", ""};
  // Each name is echoed before its answer, so an empty answer shows as a label line followed by a
  // blank one.
  for (const char* name : names) steps.insert(steps.end(), {"say=" + std::string(name) + "=",
                                                            "getparam=" + std::string(name)});
  // T in between shows that init still answers the same after a data call.
  steps.insert(steps.end(), {"say=NULL=", "getparam", "T", "init", "unload"});
  int status = RunDriver({dir.module, {}, "", steps}, &said);
  ASSERT_EQ(status, 0);
  EXPECT_EQ(said,
            "GetTitle|GetHeadline|GetImage\n"
            "GetHeadline=\nwhich headline number to display|\n"
            "getheadline=\n\n"
            "GetHeadlineX=\n\n"
            "GetTitle=\n\n"
            "GetImage=\n\n"
            "=\n\n"
            "NULL=\n\n"
            "Invalid configuration file for plugin\n"
            "GetTitle|GetHeadline|GetImage\n");
}
