// The entry of every Windows test program: a child role when started as one, else the tests.
#include <gtest/gtest.h>

#include "tests/win32/win32_support.h"

int main(int argc, char** argv) {
  int child = ChildMain(argc, argv);
  if (child >= 0) return child;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
