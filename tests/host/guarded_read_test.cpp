// The read of an opened file that the module copy reads the module through: a regular file
// alone, whole, within its cap; a FIFO or a directory is refused at once, without a read that
// could wait.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "host/guarded_file.h"
#include "tests/support/test_support.h"

namespace {

TEST(ReadRegularHandle, TakesARegularFileWithinItsCapAlone) {
  TempDir dir;
  WriteFile(dir / "eight", "12345678");
  WriteFile(dir / "empty", "");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir((dir / "folder").c_str(), 0700), 0);
  struct Case {
    const char* name;
    size_t limit;
    bool read;
    const char* bytes;
  } cases[] = {
      {"eight", 8, true, "12345678"},  // exactly the cap
      {"eight", 64, true, "12345678"},
      {"eight", 7, false, ""},         // one byte over
      {"empty", 0, true, ""},
      {"fifo", 64, false, ""},         // no writer: a read would wait for ever
      {"folder", 64, false, ""},
  };
  for (const Case& c : cases) {
    int fd = open((dir / c.name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0) << c.name;
    std::string bytes = "stale";
    bool read = ReadRegularHandle(fd, c.limit, &bytes);
    EXPECT_EQ(read, c.read) << c.name << " " << c.limit;
    if (read) {
      EXPECT_EQ(bytes, c.bytes) << c.name;
    }
    close(fd);
  }
}

}  // namespace
