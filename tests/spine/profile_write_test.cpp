// Writing settings files: only the one key changes, every other byte stays, and the file is
// replaced in one step so that no reader and no failure ever sees it half-written.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_support.h"

namespace {

struct WriteCase {
  const char* label;
  std::string before;  // "<none>" for no file
  const char* section;
  const char* key;
  const char* value;
  std::string after;
};

TEST(ProfileWrite, ChangesOnlyThatKey) {
  const WriteCase cases[] = {
      {"replace, keeping comments and order",
       "; my ticker\n[Ticker Options]\nNumStreams=2\nDownloadInterval=15\n\n[Feed List]\n"
       "feed1=A|http://a/\n",
       "Ticker Options", "DownloadInterval", "60",
       "; my ticker\n[Ticker Options]\nNumStreams=2\nDownloadInterval=60\n\n[Feed List]\n"
       "feed1=A|http://a/\n"},
      {"replace a key in other case and spacing", "[ticker options]\n  downloadinterval = 5 \n",
       "Ticker Options", "DownloadInterval", "60", "[ticker options]\nDownloadInterval=60\n"},
      {"replace in a CRLF file", "[S]\r\nk=1\r\nj=2\r\n", "S", "k", "9", "[S]\r\nk=9\r\nj=2\r\n"},
      {"replace on the last line without line end", "[S]\nk=1", "S", "k", "9", "[S]\nk=9"},
      // A new key goes after the section's last key, before the blank line and the next section.
      {"add to a section", "[S]\na=1\n\n; next\n[T]\nb=2\n", "S", "k", "9",
       "[S]\na=1\nk=9\n\n; next\n[T]\nb=2\n"},
      {"add to an empty section", "[S]\n[T]\nb=2\n", "S", "k", "9", "[S]\nk=9\n[T]\nb=2\n"},
      {"add to a CRLF file", "[S]\r\na=1\r\n", "S", "k", "9", "[S]\r\na=1\r\nk=9\r\n"},
      {"add to the last section without line end", "[S]\na=1", "S", "k", "9", "[S]\na=1\nk=9\n"},
      {"add the section", "[T]\nb=2\n", "S", "k", "9", "[T]\nb=2\n[S]\nk=9\n"},
      {"add the section after no line end", "[T]\nb=2", "S", "k", "9", "[T]\nb=2\n[S]\nk=9\n"},
      {"add the section in CRLF", "[T]\r\nb=2\r\n", "S", "k", "9", "[T]\r\nb=2\r\n[S]\r\nk=9\r\n"},
      {"create the file", "<none>", "S", "k", "9", "[S]\nk=9\n"},
      {"empty file", "", "S", "k", "9", "[S]\nk=9\n"},
      // The key a reader finds is the one replaced: the first, in the first section of the name.
      {"first duplicate key", "[S]\nk=1\nk=2\n", "S", "k", "9", "[S]\nk=9\nk=2\n"},
      {"first duplicate section", "[S]\na=1\n[T]\n[S]\nk=2\n", "S", "k", "9",
       "[S]\na=1\nk=9\n[T]\n[S]\nk=2\n"},
      {"commented key is not the key", "[S]\n;k=1\n", "S", "k", "9", "[S]\nk=9\n;k=1\n"},
  };
  for (const WriteCase& c : cases) {
    TempDir dir;
    std::string path = dir / "settings.ini";
    if (c.before != "<none>") WriteFile(path, c.before);
    EXPECT_EQ(ProfileWriteString(c.section, c.key, c.value, path.c_str()), 0) << c.label;
    EXPECT_EQ(ReadFile(path), c.after) << c.label;
    // What was written is what a reader then finds.
    char area[64];
    ProfileReadString(c.section, c.key, "DEF", area, sizeof area, path.c_str());
    EXPECT_STREQ(area, c.value) << c.label;
  }
}

std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  if (DIR* d = opendir(directory.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

const char kSettings[] =
    "[Ticker Options]\nNumStreams=1\nDownloadInterval=15\n[Feed List]\nfeed1=A|http://a/\n";

// The file is replaced, not rewritten in place: a reader that opened it before sees the old
// bytes whole, one that opens it after sees the new ones; the file's mode and owner stay (a
// host run by root must not leave the user a settings file they can no longer edit).
TEST(ProfileWrite, ReplacesTheFileInOneStep) {
  TempDir dir;
  std::string path = dir / "settings.ini";
  WriteFile(path, kSettings);
  chmod(path.c_str(), 0640);
  if (geteuid() == 0) {
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
  }
  struct stat before;
  ASSERT_EQ(stat(path.c_str(), &before), 0);
  int reader = open(path.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);

  ASSERT_EQ(ProfileWriteString("Ticker Options", "DownloadInterval", "60", path.c_str()), 0);

  char old[sizeof kSettings] = {};
  EXPECT_EQ(pread(reader, old, sizeof old, 0), static_cast<ssize_t>(sizeof kSettings - 1));
  EXPECT_STREQ(old, kSettings);
  close(reader);
  struct stat after;
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(Names(dir.path), std::vector<std::string>{"settings.ini"}) << "temporary file left";
}

// A write that cannot complete leaves the original exactly as it was and no temporary file.
// Ways to fail: the file is read-only (as the original platform's profile call refuses it), no
// temporary file can be made in the directory, and the disk fills up while it is written (a
// file size limit stands in for the full disk).
TEST(ProfileWrite, FailureLeavesTheOriginalWhole) {
  struct {
    const char* label;
    std::function<void(const std::string& directory)> cripple;  // runs in the child
  } cases[] = {
      {"file read-only",
       [](const std::string& directory) {
         std::string file = directory + "/settings.ini";
         if (geteuid() == 0) {
           // Root writes anything: become nobody, who owns the folder and the file.
           if (chown(directory.c_str(), 65534, 65534) != 0 || chown(file.c_str(), 65534, 65534) != 0)
             _exit(91);
           if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
         }
         chmod(file.c_str(), 0444);
       }},
      {"directory not writable",
       [](const std::string& directory) {
         if (geteuid() == 0) {
           // Root writes anywhere: become nobody, who owns the file but not the directory.
           if (chown((directory + "/settings.ini").c_str(), 65534, 65534) != 0) _exit(91);
           if (setgid(65534) != 0 || setuid(65534) != 0) _exit(90);
         }
         chmod(directory.c_str(), 0555);
       }},
      {"disk full",
       [](const std::string&) {
         signal(SIGXFSZ, SIG_IGN);
         struct rlimit limit = {4096, 4096};
         setrlimit(RLIMIT_FSIZE, &limit);
       }},
  };
  // Long enough that the disk fills up half-way through the new copy.
  std::string original = kSettings;
  for (int i = 2; i < 400; i++) original += "feed" + std::to_string(i) + "=Feed|http://127.0.0.1/\n";
  for (const auto& c : cases) {
    TempDir dir;
    std::string path = dir / "settings.ini";
    WriteFile(path, original);
    chmod(dir.path.c_str(), 0755);  // nobody must reach the file through the folder
    std::string said;
    int status = RunInChild([&] {
      c.cripple(dir.path);
      ChildSay(std::to_string(ProfileWriteString("Ticker Options", "DownloadInterval", "60",
                                                 path.c_str())));
      return 0;
    }, &said);
    chmod(dir.path.c_str(), 0700);
    EXPECT_EQ(status, 0) << c.label;
    EXPECT_EQ(said, "1\n") << c.label;
    EXPECT_EQ(ReadFile(path) == original, true) << c.label;
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"settings.ini"}) << c.label;
  }
}

// A settings file that is a symbolic link is written through: the link stays, its target
// gets the new value.
TEST(ProfileWrite, WritesThroughASymbolicLink) {
  TempDir dir;
  mkdir((dir / "real").c_str(), 0700);
  WriteFile(dir / "real/ticker.ini", kSettings);
  ASSERT_EQ(symlink("real/ticker.ini", (dir / "settings.ini").c_str()), 0);

  ASSERT_EQ(ProfileWriteString("Ticker Options", "DownloadInterval", "60",
                               (dir / "settings.ini").c_str()), 0);

  struct stat st;
  ASSERT_EQ(lstat((dir / "settings.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(dir / "real/ticker.ini"),
            "[Ticker Options]\nNumStreams=1\nDownloadInterval=60\n[Feed List]\nfeed1=A|http://a/\n");
}

}  // namespace
