// The shown-headline record on its own: the frame that tells a whole record from one read while
// it was written, and the checks on the file a watch keeps open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "host/shown_record.h"
#include "tests/support/test_support.h"

namespace {

TEST(ShownRecordFrame, OnlyAWholeRecordIsRead) {
  const std::string body = "feed News\ntitle First\nlink http://127.0.0.1/first\n";
  const std::string framed = FrameShownRecord(body);
  std::string changed = framed;
  changed[changed.size() - 3] ^= 1;
  struct Case {
    const char* what;
    std::string bytes;
    bool whole;
  } cases[] = {
      {"as written", framed, true},
      {"an older, longer record's tail behind it", framed + "link http://127.0.0.1/older\n", true},
      {"the body cut short", framed.substr(0, framed.size() - 1), false},
      {"a byte of the body from another record", changed, false},
      {"the frame cut short", framed.substr(0, 12), false},
      {"no frame: a record of an older host", body, false},
      {"a length beyond any record", "rdfticker-shown 99999999999 0000000000000000\n" + body, false},
      {"a length that is no number", "rdfticker-shown -1 0000000000000000\n" + body, false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    std::string read = "untouched", answer = "untouched";
    EXPECT_EQ(UnframeShownRecord(c.bytes, &read, &answer), c.whole) << c.what;
    EXPECT_EQ(read, c.whole ? body : "untouched") << c.what;
    EXPECT_EQ(answer, c.whole ? "" : "untouched") << c.what;
  }
}

// The frame names the --open request a record answers; a name that is no request's makes the
// record unreadable rather than an answer to anything.
TEST(ShownRecordFrame, NamesTheRequestItAnswers) {
  const std::string body = "feed News\ntitle First\nlink http://127.0.0.1/first\n";
  const std::string framed = FrameShownRecord(body, "9f86d081884c7d65");
  std::string read, answer;
  ASSERT_TRUE(UnframeShownRecord(framed, &read, &answer));
  EXPECT_EQ(read, body);
  EXPECT_EQ(answer, "9f86d081884c7d65");
  const std::string plain = FrameShownRecord(body);
  size_t end = plain.find('\n');
  for (const char* bad : {" ", " A", " 9f86 d0", " -1", " 0123456789abcdef0123456789abcdef0"}) {
    std::string changed = plain.substr(0, end) + bad + plain.substr(end);
    EXPECT_FALSE(UnframeShownRecord(changed, &read, &answer)) << "[" << bad << "]";
  }
}

// The record is opened once and written over in place; what is there must be the user's own
// plain file that nobody else may open, with no second name.
TEST(ShownRecordFile, WrittenInPlaceAndRefusedWhenNotPrivate) {
  TempDir dir;
  std::string place = dir / "private";
  ASSERT_EQ(mkdir(place.c_str(), 0700), 0);
  std::string why;
  ShownRecordFile file;
  ASSERT_TRUE(OpenShownRecord(place, "record", &file, &why)) << why;
  struct stat before, after;
  ASSERT_EQ(stat((place + "/record").c_str(), &before), 0);
  EXPECT_EQ(before.st_mode & 0777, 0600u);
  ASSERT_TRUE(WriteShownRecord(file, std::string(300, 'a'), "", &why)) << why;
  ASSERT_TRUE(WriteShownRecord(file, "short", "0123abcd", &why)) << why;
  std::string body, answer;
  ASSERT_TRUE(UnframeShownRecord(ReadFile(place + "/record"), &body, &answer));
  EXPECT_EQ(body, "short");
  EXPECT_EQ(answer, "0123abcd");
  ASSERT_EQ(stat((place + "/record").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_FALSE(WriteShownRecord(file, std::string(1 << 16, 'a'), "", &why));
  CloseShownRecord(&file);

  struct Case {
    const char* what;
    void (*make)(const std::string& path, const std::string& elsewhere);
  } cases[] = {
      {"readable by others", [](const std::string& p, const std::string&) {
         WriteFile(p, "x");
         chmod(p.c_str(), 0644);
       }},
      {"a link", [](const std::string& p, const std::string& e) {
         WriteFile(e, "x");
         chmod(e.c_str(), 0600);
         symlink(e.c_str(), p.c_str());
       }},
      {"a second name of another file", [](const std::string& p, const std::string& e) {
         WriteFile(e, "x");
         chmod(e.c_str(), 0600);
         link(e.c_str(), p.c_str());
       }},
      {"a FIFO", [](const std::string& p, const std::string&) { mkfifo(p.c_str(), 0600); }},
      {"a directory", [](const std::string& p, const std::string&) { mkdir(p.c_str(), 0700); }},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "refused" + std::to_string(n++);
    c.make(place + "/" + name, dir / (name + ".elsewhere"));
    ShownRecordFile refused;
    why.clear();
    EXPECT_FALSE(OpenShownRecord(place, name, &refused, &why)) << c.what;
    EXPECT_NE(why.find(name), std::string::npos) << c.what << ": " << why;
    EXPECT_EQ(refused.fd, -1) << c.what;
  }
  // A directory others may open is refused before anything is made in it.
  chmod(place.c_str(), 0755);
  EXPECT_FALSE(OpenShownRecord(place, "fresh", &file, &why));
  EXPECT_NE(access((place + "/fresh").c_str(), F_OK), 0);
}

}  // namespace
