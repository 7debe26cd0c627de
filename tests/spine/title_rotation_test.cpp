// One real rotation of GetTitle through the built module in the driver, on the real clock with
// ChangeEvery of 1 s. What must hold is judged by the times measured around each call, so a slow
// machine can make the test weaker but never make it fail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

// The lines of text, without their newlines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST(TitleRotation, NamesChangeAfterChangeEverySeconds) {
  ModuleDir dir(
      "[Ticker Options]\nNumStreams=2\nChangeEvery=1\n[Feed List]\n"
      "feed1=One|http://127.0.0.1:9/1\nfeed2=Two|http://127.0.0.1:9/2\n");
  // The change to feed 1 happens during the first call; each pause starts after the latest
  // moment of the change before it, so the call after it comes more than 1 s later.
  std::string said;
  ASSERT_EQ(RunDriver({dir.module, {}, "",
                       {"clock", "T", "clock", "T", "clock", "pause=1000", "T", "clock",
                        "pause=1000", "T", "unload"}},
                      &said),
            0);
  std::vector<std::string> lines = Lines(said);
  ASSERT_EQ(lines.size(), 8u) << said;
  EXPECT_EQ(lines[1], "One");
  // A call that ends within 1 s of the change's earliest moment still sees feed 1; on a
  // machine too slow to tell, the answer proves nothing and is not held against the module.
  if (std::stoll(lines[4]) >= std::stoll(lines[0]) + 1000) return;
  EXPECT_EQ(lines[3], "One");
  EXPECT_EQ(lines[5], "Two");
  EXPECT_EQ(lines[7], "One");
}

}  // namespace
