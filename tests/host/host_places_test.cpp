// The host's guards at their own level: which links reach the opener, and (below) the checked
// walk down to the user's places and the loading of a module copy through its handle.
#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/module_copy.h"
#include "host/open_link.h"
#include "host/ticker_module.h"
#include "host/user_files.h"
#include "tests/support/test_support.h"

namespace {

// Every Unicode white space, line and paragraph separator, invisible separator and
// bidirectional control keeps a link from the opener, wherever it stands; so do bytes that are
// no UTF-8. Letters of other scripts and percent-escapes pass.
TEST(OpenableLink, RefusesWhiteSpaceSeparatorsAndBidiControlsOfEveryKind) {
  struct Case {
    const char* name;
    std::string link;
    bool openable;
  };
  const Case cases[] = {
      {"plain", "https://example.org/a?b=c#d", true},
      {"escaped space", "https://example.org/a%20b", true},
      {"other scripts", "https://example.org/\xc3\xa9t\xc3\xa9/\xe6\x97\xa5\xe6\x9c\xac/\xf0\x9f\x98\x80", true},
      {"no-break space U+00A0", "https://example.org/a\xc2\xa0" "b", false},
      {"line separator U+2028", "https://example.org/a\xe2\x80\xa8" "b", false},
      {"paragraph separator U+2029", "https://example.org/a\xe2\x80\xa9", false},
      {"ideographic space U+3000", "https://example.org/\xe3\x80\x80", false},
      {"next line U+0085", "https://example.org/a\xc2\x85", false},
      {"ogham space U+1680", "https://example.org/\xe1\x9a\x80", false},
      {"en quad U+2000", "https://example.org/\xe2\x80\x80", false},
      {"hair space U+200A", "https://example.org/\xe2\x80\x8a", false},
      {"zero-width space U+200B", "https://example.org/\xe2\x80\x8b", false},
      {"narrow no-break space U+202F", "https://example.org/\xe2\x80\xaf", false},
      {"medium mathematical space U+205F", "https://example.org/\xe2\x81\x9f", false},
      {"byte-order mark U+FEFF", "https://example.org/\xef\xbb\xbf", false},
      {"right-to-left mark U+200F", "https://example.org/\xe2\x80\x8f", false},
      {"right-to-left override U+202E", "https://example.org/\xe2\x80\xae" "fdp.exe", false},
      {"first strong isolate U+2068", "https://example.org/\xe2\x81\xa8", false},
      {"Arabic letter mark U+061C", "https://example.org/\xd8\x9c", false},
      {"C1 control U+009B", "https://example.org/\xc2\x9b", false},
      {"tab", "https://example.org/a\tb", false},
      {"DEL", "https://example.org/\x7f", false},
      {"Latin-1 no-break space byte", "https://example.org/a\xa0" "b", false},
      {"overlong slash", "https://example.org/\xc0\xaf", false},
      {"encoded surrogate", "https://example.org/\xed\xa0\x80", false},
      {"cut sequence at the end", "https://example.org/\xe2\x80", false},
      {"beyond U+10FFFF", "https://example.org/\xf4\x90\x80\x80", false},
      {"not a web scheme", "file:///etc/passwd", false},
      {"scheme alone", "http://", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsOpenableLink(c.link), c.openable);
  }
}

// The uid of another user ("nobody"), or 0 when this test cannot be that user's neighbour
// (it must be root to give that user files).
uid_t Neighbour() {
  struct passwd* entry = getpwnam("nobody");
  return geteuid() == 0 && entry != nullptr ? entry->pw_uid : 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The walk down to base/home/cache/rdfticker/run (the last two the user's own), made as each
// case plants it: refused wherever another user owns or may write a directory on the way or a
// level of the user's own is a link, nothing made below the refusal; links the user made above
// the user's own levels are followed.
TEST(CheckedDirectory, RefusesWhatAnotherUserOwnsOrMayWriteAndMakesNothingBelow) {
  uid_t nobody = Neighbour();
  struct Case {
    const char* name;
    bool needsNeighbour;
    const char* plant;   // shell commands run in base ($N is the neighbour's uid)
    const char* refused; // the directory named in the refusal; "" when it opens
  };
  const Case cases[] = {
      {"made where missing", false, "", ""},
      {"ancestor writable by all", false, "mkdir -p home && chmod 0777 home", "/home"},
      {"ancestor writable by the group", false, "mkdir -p home && chmod 0770 home", "/home"},
      {"own level writable by the group", false,
       "mkdir -p home/cache/rdfticker && chmod 0770 home/cache/rdfticker", "/home/cache/rdfticker"},
      {"own level a link to the user's directory", false,
       "mkdir -p home/cache/rdfticker elsewhere && ln -s ../../../elsewhere home/cache/rdfticker/run",
       "/home/cache/rdfticker/run"},
      {"own level a file", false, "mkdir -p home/cache && touch home/cache/rdfticker",
       "/home/cache/rdfticker"},
      {"ancestor a link the user made", false, "mkdir -p real && ln -s real home", ""},
      {"ancestor of the neighbour's", true, "mkdir -p home && chown $N home", "/home"},
      {"own level the neighbour made first", true,
       "mkdir -p home/cache/rdfticker && chown $N home/cache/rdfticker", "/home/cache/rdfticker"},
      {"a link the neighbour made in a sticky directory", true,
       "mkdir -p shared real && chmod 1777 shared && ln -s ../real shared/home && "
       "chown -h $N shared/home",
       "/shared/home"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsNeighbour && nobody == 0) continue;
    TempDir base;
    std::string plant = std::string("cd '") + base.path + "' && N=" + std::to_string(nobody) +
                        " && " + (c.plant[0] != '\0' ? c.plant : "true");
    ASSERT_EQ(system(plant.c_str()), 0) << plant;
    bool shared = std::string(c.name).find("sticky") != std::string::npos;
    std::string top = base.path + (shared ? "/shared/home" : "/home");
    std::string why;
    int fd = OpenCheckedDirectory(top + "/cache/rdfticker/run", 2, 022, true, &why);
    if (c.refused[0] == '\0') {
      EXPECT_GE(fd, 0) << why;
      struct stat st;
      ASSERT_EQ(fstat(fd, &st), 0);
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_TRUE(IsDirectory(top + "/cache/rdfticker/run"));
    } else {
      EXPECT_LT(fd, 0);
      EXPECT_EQ(why.compare(0, base.path.size() + strlen(c.refused) + 1,
                            base.path + c.refused + ":"), 0) << why;
      EXPECT_FALSE(IsDirectory(top + "/cache/rdfticker/run"));
      EXPECT_FALSE(IsDirectory(base / "elsewhere/rdfticker"));
      EXPECT_FALSE(IsDirectory(base / "real/cache"));
    }
    if (fd >= 0) close(fd);
  }
}

// What the sweep of one-run copies may remove: the names the host gives their files (and
// those being written), never a user's file of a like shape.
TEST(OneRunNames, OnlyTheHostsOwnNamesMatch) {
  struct Case {
    const char* name;
    long pid;  // 0: no match
  };
  const Case cases[] = {
      {"rdfticker-4194305-0123456789abcdef.so", 4194305},
      {"rdfticker-4194305-0123456789abcdef.ini", 4194305},
      {"my-ticker-12-0123456789abcdef.so", 12},
      {"rdfticker-12-0123456789abcdef.so.fedcba9876543210.~new", 12},
      {"report-2023.pdf", 0},
      {"draft-31337.docx", 0},
      {"IMG-20231224.jpg", 0},
      {"rdfticker-4194305.so", 0},   // an older host's shape: it may be a user's file
      {"rdfticker-4194305.ini", 0},
      {"notes-12-0123456789abcdef.txt", 0},
      {"rdfticker-12-0123456789ABCDEF.so", 0},
      {"rdfticker-12-0123456789abcde.so", 0},
      {"rdfticker-x12-0123456789abcdef.so", 0},
      {"-12-0123456789abcdef.so", 0},
      {"rdfticker-12-0123456789abcdef.so.~new", 0},
      {"rdfticker-12-0123456789abcdef.ini.fedcba987654321.~new", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    long pid = 0;
    EXPECT_EQ(IsOneRunName(c.name, ".so", &pid), c.pid != 0);
    if (c.pid != 0) {
      EXPECT_EQ(pid, c.pid);
    }
  }
}

// The names the host gives its records stay what earlier runs gave them (a watch finds the
// seen-items record and the record of the shown headline by them): 16 lower-case hexadecimal
// digits of the text's 64-bit FNV-1a hash, leading zeros kept.
TEST(RecordNames, KeepTheirFormAcrossRuns) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"", "cbf29ce484222325"},
      {"a", "af63dc4c8601ec8c"},
      {"/home/u/.config/rdfticker.ini", "c844f72657c2883b"},
  };
  for (const auto& c : cases) EXPECT_EQ(NameFor(c.text), c.name) << c.text;
  for (int k = 0; k < 2000; k++) {  // some hashes with leading zero digits among them
    std::string name = NameFor(std::to_string(k));
    char expected[17];
    unsigned long long hash = std::stoull(name, nullptr, 16);
    snprintf(expected, sizeof expected, "%016llx", hash);
    ASSERT_EQ(name, expected);
  }
}

// Another user swaps a look-alike directory of theirs (a library that leaves a mark when it is
// loaded) with the user's copy directory again and again, as fast as it can, while the host
// makes and loads its copy 200 times: each load is the genuine module or a refusal, never the
// look-alike, and nothing is written into the look-alike directory.
TEST(CopyLoad, ExchangedDirectoriesNeverLoadTheLookAlike) {
  uid_t nobody = Neighbour();
  if (nobody == 0) GTEST_SKIP() << "needs root, to give another user a directory";
  TempDir base;
  std::string config = base / "cache/rdfticker/config";
  std::string mine = config + "/0123456789abcdef";
  std::string theirs = config + "/theirs";
  std::string settings = base / "rdfticker.ini";
  std::string mark = base / "mark";
  WriteFile(settings, "[Ticker Options]\nNumStreams=0\n");
  ModuleCopy copy;
  std::string why;
  ASSERT_TRUE(LinkedCopy(RDFTICKER_FAKE_GENUINE, mine, 3, "rdfticker", settings, &copy, &why)) << why;
  CloseCopy(&copy);
  ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
  std::string lookalike = ReadFile(RDFTICKER_FAKE_LOOKALIKE);
  WriteFile(theirs + "/rdfticker.so", lookalike);
  ASSERT_EQ(symlink(settings.c_str(), (theirs + "/rdfticker.ini").c_str()), 0);
  ASSERT_EQ(system(("chown -hR " + std::to_string(nobody) + " '" + theirs + "'").c_str()), 0);
  setenv("RDFTICKER_LOOKALIKE_MARK", mark.c_str(), 1);

  std::atomic<bool> stop(false);
  std::atomic<long> swaps(0);
  std::thread swapper([&] {
    int dir = open(config.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (!stop.load()) {
      if (renameat2(dir, "0123456789abcdef", dir, "theirs", RENAME_EXCHANGE) == 0) swaps++;
    }
    close(dir);
  });
  int loaded = 0, refused = 0;
  for (int round = 0; round < 200; round++) {
    TickerModule module;
    std::string error;
    if (!LinkedCopy(RDFTICKER_FAKE_GENUINE, mine, 3, "rdfticker", settings, &copy, &error) ||
        TickerModuleOpenCopy(copy, &module, &error) != 0) {
      refused++;
    } else {
      EXPECT_EQ(TickerModuleCall(module.title, ""), "genuine");
      loaded++;
    }
    TickerModuleClose(&module);
    CloseCopy(&copy);
  }
  stop = true;
  swapper.join();
  unsetenv("RDFTICKER_LOOKALIKE_MARK");
  printf("200 rounds against %ld exchanges: %d genuine loads, %d refusals\n", swaps.load(),
         loaded, refused);
  EXPECT_FALSE(FileExists(mark));
  // Whichever name it has now, the look-alike directory holds what its owner put there.
  std::string now = IsDirectory(theirs) && ReadFile(theirs + "/rdfticker.so") == lookalike ? theirs : mine;
  EXPECT_EQ(ReadFile(now + "/rdfticker.so"), lookalike);
  EXPECT_EQ(system(("test $(ls -A '" + now + "' | wc -l) -eq 2").c_str()), 0);
}

// A copy is loaded only as the plain file of the user's own that its checked directory holds.
TEST(CopyLoad, RefusesALinkOrAFileOthersMayWrite) {
  TempDir base;
  std::string directory = base / "cache/rdfticker/config/0123456789abcdef";
  std::string settings = base / "rdfticker.ini";
  WriteFile(settings, "[Ticker Options]\nNumStreams=0\n");
  ModuleCopy copy;
  std::string why;
  ASSERT_TRUE(LinkedCopy(RDFTICKER_FAKE_GENUINE, directory, 3, "rdfticker", settings, &copy, &why))
      << why;
  TickerModule module;
  ASSERT_EQ(TickerModuleOpenCopy(copy, &module, &why), 0) << why;
  EXPECT_EQ(TickerModuleCall(module.title, ""), "genuine");
  TickerModuleClose(&module);
  std::string file = directory + "/rdfticker.so";
  chmod(file.c_str(), 0666);
  EXPECT_EQ(TickerModuleOpenCopy(copy, &module, &why), 1);
  EXPECT_NE(why.find("not a file of your own that only you may write"), std::string::npos) << why;
  unlink(file.c_str());
  ASSERT_EQ(symlink(RDFTICKER_FAKE_LOOKALIKE, file.c_str()), 0);
  EXPECT_EQ(TickerModuleOpenCopy(copy, &module, &why), 1);
  EXPECT_EQ(module.handle, nullptr);
  CloseCopy(&copy);
}

}  // namespace
