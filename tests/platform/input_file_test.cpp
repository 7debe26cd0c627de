// InputFile, the platform's reading of files: the length leaves the position alone, reads stop
// short only at the end, a seek goes back, bytes come as they are (NULs included), and a path
// that is not there does not open, nor one that names anything but a regular file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

TEST(InputFile, ReadsEveryByteSeeksAndStopsAtTheEnd) {
  TempDir dir;
  std::string path = dir / "copy.rdf";
  const std::string bytes("ab\0cdefgh", 9);
  WriteFile(path, bytes);
  InputFile file;
  ASSERT_EQ(InputFileOpen(path.c_str(), &file), 0);
  EXPECT_EQ(InputFileLength(&file), 9);
  char area[16];
  ASSERT_EQ(InputFileRead(&file, area, 4), 4u);
  EXPECT_EQ(std::string(area, 4), bytes.substr(0, 4));
  EXPECT_EQ(InputFileLength(&file), 9);  // and the next read goes on where the last stopped
  ASSERT_EQ(InputFileRead(&file, area, sizeof area), 5u);
  EXPECT_EQ(std::string(area, 5), "defgh");
  EXPECT_EQ(InputFileRead(&file, area, sizeof area), 0u);
  ASSERT_EQ(InputFileSeek(&file, 7), 0);
  ASSERT_EQ(InputFileRead(&file, area, sizeof area), 2u);
  EXPECT_EQ(std::string(area, 2), "gh");
  EXPECT_NE(InputFileSeek(&file, -1), 0);
  InputFileClose(&file);

  EXPECT_NE(InputFileOpen((dir / "absent.rdf").c_str(), &file), 0);
  EXPECT_NE(InputFileOpen("", &file), 0);
}

TEST(InputFile, AWholeLargeFileComesInOneRead) {
  TempDir dir;
  std::string path = dir / "large.rdf";
  std::string bytes;
  for (int i = 0; i < 3 * 1024 * 1024; i++) bytes += static_cast<char>((i * 31 + i / 4096) & 0xff);
  WriteFile(path, bytes);
  InputFile file;
  ASSERT_EQ(InputFileOpen(path.c_str(), &file), 0);
  ASSERT_EQ(InputFileLength(&file), static_cast<int64_t>(bytes.size()));
  std::string read(bytes.size() + 1, '\0');
  EXPECT_EQ(InputFileRead(&file, &read[0], read.size()), bytes.size());
  read.resize(bytes.size());
  EXPECT_TRUE(read == bytes);
  InputFileClose(&file);
}

// A FIFO (with no writer, or with one that never writes), a directory and devices open
// without waiting and are refused, so a reader never blocks on them (and the report calls them
// unreadable); a link to a regular file reads as the file.
TEST(InputFile, OnlyARegularFileOpens) {
  TempDir dir;
  std::string fifo = dir / "copy.rdf.~tags";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string written = dir / "written";
  ASSERT_EQ(mkfifo(written.c_str(), 0600), 0);
  // A writer that holds the FIFO open and writes nothing: a blocking read would wait for ever.
  int writer = open(written.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  std::string target = dir / "real.rdf";
  WriteFile(target, "bytes");
  std::string link = dir / "link.rdf";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  const struct {
    std::string path;
    bool opens;
  } cases[] = {{fifo, false},         {written, false},    {dir.path, false},
               {"/dev/zero", false},  {"/dev/null", false}, {"/dev/tty", false},
               {link, true}};
  for (const auto& c : cases) {
    InputFile file;
    int opened = InputFileOpen(c.path.c_str(), &file);
    EXPECT_EQ(opened == 0, c.opens) << c.path;
    // The status report's word on a file agrees with what the reads take.
    char why[64] = "";
    EXPECT_EQ(FileReadable(c.path.c_str(), why, sizeof why) == 0, c.opens) << c.path;
    if (!c.opens) {
      EXPECT_STRNE(why, "") << c.path;
    }
    if (opened == 0) {
      char area[8];
      EXPECT_EQ(InputFileRead(&file, area, sizeof area), 5u) << c.path;
      InputFileClose(&file);
    }
  }
  close(writer);
}

}  // namespace
