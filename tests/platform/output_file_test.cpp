// The download file gathers the fetcher's small chunks into large writes: what reaches the disk
// must be every byte in order, whatever the sizes handed over, and a failed write must still
// be reported, even when it happens only when the gathered bytes are written out.
#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

std::string Pattern(size_t count) {
  std::string bytes(count, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return bytes;
}

}  // namespace

TEST(OutputFile, EveryChunkSizeArrivesWholeAndInOrder) {
  TempDir dir;
  const std::string bytes = Pattern(3 * 1024 * 1024 + 77);
  // The fetcher's chunk, odd pieces as the network delivers them, one byte, and pieces larger
  // than anything gathered at once.
  const size_t chunks[] = {4096, 1000, 1, 65535, 65536, 65537, 200000, bytes.size()};
  for (size_t chunk : chunks) {
    std::string path = dir / ("out-" + std::to_string(chunk));
    OutputFile* file = OutputFileCreate(path.c_str());
    ASSERT_NE(file, nullptr);
    for (size_t at = 0; at < bytes.size(); at += chunk) {
      size_t count = std::min(chunk, bytes.size() - at);
      ASSERT_EQ(OutputFileWrite(file, bytes.data() + at, count), count) << chunk;
    }
    EXPECT_EQ(OutputFileClose(file), 0);
    EXPECT_TRUE(ReadFile(path) == bytes) << "chunk " << chunk;
  }
}

TEST(OutputFile, NothingWrittenLeavesAnEmptyFile) {
  TempDir dir;
  OutputFile* file = OutputFileCreate((dir / "empty").c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(OutputFileClose(file), 0);
  EXPECT_TRUE(FileExists(dir / "empty"));
  EXPECT_EQ(ReadFile(dir / "empty"), "");
}

// /dev/full takes the open and refuses every write, as a full disk does.
TEST(OutputFile, AFullDiskIsReportedEvenForGatheredBytes) {
  const std::string chunk = Pattern(4096);
  {
    // A few small chunks fit in what is gathered: the refusal comes out at the close.
    OutputFile* file = OutputFileCreate("/dev/full");
    ASSERT_NE(file, nullptr);
    OutputFileWrite(file, chunk.data(), chunk.size());
    EXPECT_NE(OutputFileClose(file), 0);
  }
  {
    // Many chunks: a write comes back short once the gathered bytes could not be written, and
    // the close still reports the failure.
    OutputFile* file = OutputFileCreate("/dev/full");
    ASSERT_NE(file, nullptr);
    bool shortWrite = false;
    for (int i = 0; i < 64 && !shortWrite; i++)
      shortWrite = OutputFileWrite(file, chunk.data(), chunk.size()) != chunk.size();
    EXPECT_TRUE(shortWrite);
    EXPECT_NE(OutputFileClose(file), 0);
  }
}
