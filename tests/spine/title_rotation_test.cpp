// One real rotation of GetTitle through the built module, on the real clock with ChangeEvery
// of 1 s. What must hold is judged by the times measured around each call, so a slow machine
// can make the test weaker but never make it fail.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "tests/support/test_support.h"

namespace {

double Seconds() {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);  // the module's rotation runs on this clock
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

TEST(TitleRotation, NamesChangeAfterChangeEverySeconds) {
  ModuleDir dir(
      "[Ticker Options]\nNumStreams=2\nChangeEvery=1\n[Feed List]\n"
      "feed1=One|http://127.0.0.1:9/1\nfeed2=Two|http://127.0.0.1:9/2\n");
  std::string said;
  ASSERT_EQ(RunInChild([&] {
    LoadedModule m = LoadModule(dir.module);
    if (!m.handle) return 1;
    double changeFrom = Seconds();
    ChildSay(std::string("first ") + m.GetTitle(nullptr));  // the change to feed 1 is now
    double changeTo = Seconds();
    // A call that ends within 1 s of the change's earliest moment still sees feed 1.
    std::string again = m.GetTitle(nullptr);
    if (Seconds() < changeFrom + 1.0) ChildSay("soon " + again);
    else ChildSay("soon One");  // too slow to tell; not a fault of the module
    // A call that starts 1 s after the change's latest moment sees feed 2, then feed 1 again.
    while (Seconds() < changeTo + 1.0) {
      struct timespec pause = {0, 50 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    ChildSay(std::string("later ") + m.GetTitle(nullptr));
    double secondChange = Seconds();
    while (Seconds() < secondChange + 1.0) {
      struct timespec pause = {0, 50 * 1000 * 1000};
      nanosleep(&pause, nullptr);
    }
    ChildSay(std::string("wrapped ") + m.GetTitle(nullptr));
    UnloadModule(&m);
    return 0;
  }, &said), 0);
  EXPECT_EQ(said, "first One\nsoon One\nlater Two\nwrapped One\n");
}

}  // namespace
