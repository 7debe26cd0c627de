// The headline index over a fixed area: items read back as added whatever their number, dated
// or not, an item that does not fit ends the index, the picture's reserve holds against items,
// and nothing is written outside the area.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "text/feed_index.h"

namespace {

const size_t kGuard = 16;
const char kGuardByte = '\x5a';

// An area of size bytes with guard bytes after it that no call may touch.
struct GuardedArea {
  explicit GuardedArea(size_t size) : size(size), bytes(size + kGuard, kGuardByte) {}
  char* area() { return &bytes[0]; }
  bool GuardIntact() const {
    for (size_t i = size; i < bytes.size(); i++)
      if (bytes[i] != kGuardByte) return false;
    return true;
  }
  size_t size;
  std::string bytes;
};

TEST(FeedIndex, ItemsReadBackInOrderAndOutOfRangeIsNone) {
  GuardedArea area(4096);
  FeedIndex index;
  FeedIndexReset(&index, area.area(), area.size, 0);
  EXPECT_EQ(FeedIndexPicture(&index), nullptr);
  const int kItems = 50;
  for (int i = 1; i <= kItems; i++) {
    std::string title = "Headline " + std::to_string(i);
    std::string link = i % 7 == 0 ? "" : "http://news.example/" + std::to_string(i);
    ASSERT_EQ(FeedIndexAdd(&index, title.c_str(), link.c_str()), 0);
  }
  EXPECT_EQ(index.count, static_cast<uint32_t>(kItems));
  const char* title;
  const char* link;
  for (int n : {1, 7, 23, kItems}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(FeedIndexGet(&index, n, &title, &link));
    EXPECT_EQ(std::string(title), "Headline " + std::to_string(n));
    EXPECT_EQ(std::string(link), n % 7 == 0 ? "" : "http://news.example/" + std::to_string(n));
  }
  for (int n : {0, -1, kItems + 1, 1 << 30}) EXPECT_FALSE(FeedIndexGet(&index, n, &title, &link)) << n;
  ASSERT_EQ(FeedIndexSetPicture(&index, "http://news.example/logo.png"), 0);
  EXPECT_STREQ(FeedIndexPicture(&index), "http://news.example/logo.png");
  // The picture's text does not disturb the items' offsets.
  ASSERT_TRUE(FeedIndexGet(&index, kItems, &title, &link));
  EXPECT_STREQ(title, "Headline 50");
  EXPECT_TRUE(area.GuardIntact());

  FeedIndexReset(&index, area.area(), area.size, 0);
  EXPECT_EQ(index.count, 0u);
  EXPECT_EQ(FeedIndexPicture(&index), nullptr);
  EXPECT_FALSE(FeedIndexGet(&index, 1, &title, &link));
}

TEST(FeedIndex, AnItemThatDoesNotFitEndsTheIndex) {
  // "aaaa"+NUL, NUL and a four-byte offset: ten bytes an item.
  GuardedArea area(25);
  FeedIndex index;
  FeedIndexReset(&index, area.area(), area.size, 0);
  EXPECT_EQ(FeedIndexAdd(&index, "aaaa", ""), 0);
  EXPECT_EQ(FeedIndexAdd(&index, "bbbb", ""), 0);
  EXPECT_EQ(FeedIndexAdd(&index, "cccc", ""), 1);  // five bytes left
  EXPECT_TRUE(index.full);
  // A later, smaller item would fit but is not held: the headlines stay in the feed's order.
  EXPECT_EQ(FeedIndexAdd(&index, "", ""), 1);
  EXPECT_EQ(index.count, 2u);
  const char* title;
  const char* link;
  ASSERT_TRUE(FeedIndexGet(&index, 2, &title, &link));
  EXPECT_STREQ(title, "bbbb");
  EXPECT_FALSE(FeedIndexGet(&index, 3, &title, &link));
  // The picture may still take what is left, and no more.
  EXPECT_EQ(FeedIndexSetPicture(&index, "http://too.long/"), 1);
  EXPECT_EQ(FeedIndexPicture(&index), nullptr);
  EXPECT_EQ(FeedIndexSetPicture(&index, "p://"), 0);
  EXPECT_STREQ(FeedIndexPicture(&index), "p://");
  EXPECT_TRUE(area.GuardIntact());
}

TEST(FeedIndex, ItemsLeaveTheReserveToThePicture) {
  const char kPicture[] = "http://news.example/logo.png";  // 29 bytes with its NUL
  GuardedArea area(64);
  FeedIndex index;
  FeedIndexReset(&index, area.area(), area.size, sizeof kPicture);
  int added = 0;
  while (FeedIndexAdd(&index, "item", "l") == 0) added++;  // 11 bytes an item
  EXPECT_EQ(added, 3);  // a fourth would eat into the picture's 29 bytes
  ASSERT_EQ(FeedIndexSetPicture(&index, kPicture), 0);
  EXPECT_STREQ(FeedIndexPicture(&index), kPicture);
  EXPECT_TRUE(area.GuardIntact());
}

TEST(FeedIndex, DatesStayWithTheirItems) {
  GuardedArea area(4096);
  FeedIndex index;
  FeedIndexReset(&index, area.area(), area.size, 0);
  const int64_t kDates[] = {0, -86400, 1797847200, INT64_MAX, INT64_MIN};
  for (int i = 1; i <= 30; i++) {
    std::string title = "Headline " + std::to_string(i);
    if (i % 3 == 0)
      ASSERT_EQ(FeedIndexAdd(&index, title.c_str(), "l"), 0);
    else
      ASSERT_EQ(FeedIndexAddDated(&index, title.c_str(), "", kDates[i % 5]), 0);
  }
  const char* title;
  const char* link;
  for (int n = 1; n <= 30; n++) {
    SCOPED_TRACE(n);
    int64_t date = 42;
    EXPECT_EQ(FeedIndexDate(&index, n, &date), n % 3 != 0);
    EXPECT_EQ(date, n % 3 != 0 ? kDates[n % 5] : 42);
    ASSERT_TRUE(FeedIndexGet(&index, n, &title, &link));
    EXPECT_EQ(std::string(title), "Headline " + std::to_string(n));
    EXPECT_STREQ(link, n % 3 == 0 ? "l" : "");
  }
  int64_t date = 42;
  for (int n : {0, -1, 31}) EXPECT_FALSE(FeedIndexDate(&index, n, &date)) << n;
  EXPECT_EQ(date, 42);
  EXPECT_TRUE(area.GuardIntact());

  // A date takes eight bytes: "a"+NUL, NUL, the date and the offset make fifteen.
  GuardedArea small(29);
  FeedIndexReset(&index, small.area(), small.size, 0);
  EXPECT_EQ(FeedIndexAddDated(&index, "a", "", 7), 0);
  EXPECT_EQ(FeedIndexAddDated(&index, "b", "", 8), 1);  // fourteen bytes left
  EXPECT_EQ(index.count, 1u);
  ASSERT_TRUE(FeedIndexDate(&index, 1, &date));
  EXPECT_EQ(date, 7);
  EXPECT_TRUE(small.GuardIntact());
}

}  // namespace
