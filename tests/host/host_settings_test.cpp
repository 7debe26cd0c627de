// The host's handling of the user's own files, driven as a user drives it: odd files where
// settings or OPML belong, --init over what is there, hostile names and addresses through
// --add, an import and an export, imports of many feeds measured in CPU time, the module's size
// limit, and what a killed run left beside the settings file.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/host_process.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

namespace {

// A user of the host with a module copy and its settings file, and a home of their own.
struct User {
  ModuleDir dir;
  std::string home;

  explicit User(const std::string& settings) : dir(settings) {
    home = dir.dir / "home";
    mkdir(home.c_str(), 0700);
  }

  Environment Env() const {
    return {{"TEMP", dir.temp},       {"HOME", home},        {"XDG_RUNTIME_DIR", ""},
            {"XDG_CACHE_HOME", ""},   {"XDG_CONFIG_HOME", ""}, {"NO_PROXY", "127.0.0.1"},
            {"no_proxy", "127.0.0.1"}, {"http_proxy", ""},    {"HTTP_PROXY", ""},
            {"https_proxy", ""},      {"all_proxy", ""},     {"ALL_PROXY", ""}};
  }

  // The host with these arguments; with module, on the user's module copy.
  HostRun Run(std::vector<std::string> args, bool module = true) const {
    if (module) args.insert(args.begin(), {"--module", dir.module});
    return RunHost(args, Env(), dir.dir.path);
  }
};

// CPU time the children this process waited for have used so far, in seconds.
double ChildrenCpuSeconds() {
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An OPML document of count outlines, each of its own address; named name, or "Feed N".
std::string Opml(int count, const std::string& name = "") {
  std::string text = "<?xml version=\"1.0\"?>\n<opml version=\"2.0\"><body>\n";
  for (int i = 1; i <= count; i++) {
    std::string n = std::to_string(i);
    text += "<outline text=\"" + (name.empty() ? "Feed " + n : name) + "\" xmlUrl=\"http://h/" + n +
            "\"/>\n";
  }
  return text + "</body></opml>\n";
}

const char kSettings[] = "[Ticker Options]\nNumStreams=1\n\n[Feed List]\nfeed1=Mine|http://127.0.0.1/m.rss\n";

// Where settings or OPML belong, files that are no such thing: each refused with its reason by
// a run that ends on its own (a FIFO would block a plain open for ever, /dev/zero never ends).
TEST(HostUserFiles, OddFilesAsSettingsOrOpmlAreRefusedAtOnce) {
  User user(kSettings);
  std::string fifo = user.dir.dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string sparse = user.dir.dir / "sparse.ini";
  std::string sparseOpml = user.dir.dir / "sparse.opml";
  WriteFile(sparse, "");
  WriteFile(sparseOpml, "");
  ASSERT_EQ(truncate(sparse.c_str(), 1024 * 1024 + 1), 0);
  ASSERT_EQ(truncate(sparseOpml.c_str(), 16 * 1024 * 1024 + 1), 0);
  std::string directory = user.dir.dir / "a-directory";
  mkdir(directory.c_str(), 0700);
  struct Case {
    std::vector<std::string> args;
    bool module;
    const char* why;
  };
  const Case cases[] = {
      {{"--config", "/dev/zero", "--once"}, false, "not a regular file"},
      {{"--config", fifo, "--once"}, false, "not a regular file"},
      {{"--config", fifo, "--export-opml"}, false, "not a regular file"},
      {{"--config", directory, "--once"}, false, "not a regular file"},
      {{"--config", sparse, "--once"}, false, "larger than 1048576 bytes"},
      {{"--import-opml", fifo}, true, "not a regular file"},
      {{"--import-opml", "/dev/zero"}, true, "not a regular file"},
      {{"--import-opml", sparseOpml}, true, "larger than 16777216 bytes"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += arg + " ";
    SCOPED_TRACE(shown);
    HostRun run = user.Run(c.args, c.module);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find(c.why), std::string::npos) << run.err;
  }
  // The default place holding a FIFO is not passed over as if it were absent.
  std::string place = user.home + "/.config/rdfticker";
  ASSERT_EQ(system(("mkdir -p '" + place + "'").c_str()), 0);
  ASSERT_EQ(mkfifo((place + "/rdfticker.ini").c_str(), 0600), 0);
  HostRun run = user.Run({"--once"}, false);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("not a regular file"), std::string::npos) << run.err;
  EXPECT_EQ(ReadFile(user.dir.settings), kSettings);
}

// --init writes only where nothing is: a file it cannot read, a dangling link, a link to a file,
// a FIFO and a directory are all left as they are.
TEST(HostUserFiles, InitRefusesAnyPathThatIsThere) {
  User user("");
  std::string unreadable = user.dir.dir / "unreadable.ini";
  WriteFile(unreadable, "; my own 99 bytes\n");
  chmod(unreadable.c_str(), 0200);
  std::string dangling = user.dir.dir / "dangling.ini";
  std::string nowhere = user.dir.dir / "nowhere.ini";
  ASSERT_EQ(symlink(nowhere.c_str(), dangling.c_str()), 0);
  std::string linked = user.dir.dir / "linked.ini";
  std::string target = user.dir.dir / "target.ini";
  WriteFile(target, "; target\n");
  ASSERT_EQ(symlink(target.c_str(), linked.c_str()), 0);
  std::string fifo = user.dir.dir / "fifo.ini";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string directory = user.dir.dir / "directory.ini";
  mkdir(directory.c_str(), 0700);
  for (const std::string& path : {unreadable, dangling, linked, fifo, directory}) {
    SCOPED_TRACE(path);
    HostRun run = user.Run({"--init", "--config", path}, false);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("is there already"), std::string::npos) << run.err;
  }
  chmod(unreadable.c_str(), 0600);
  EXPECT_EQ(ReadFile(unreadable), "; my own 99 bytes\n");
  EXPECT_FALSE(FileExists(nowhere));
  EXPECT_EQ(ReadFile(target), "; target\n");
  struct stat st;
  ASSERT_EQ(lstat(dangling.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));

  std::string fresh = user.dir.dir / "fresh.ini";
  HostRun run = user.Run({"--init", "--config", fresh}, false);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(ReadFile(fresh).find("[Feed List]"), std::string::npos);
}

// Imports whose work must grow with the outlines, not with their square: 20,000 feeds, and
// 5,000 of one name (each numbered on from the last), against a small import's CPU time.
TEST(HostImport, ManyOutlinesCostLinearWork) {
  User user(kSettings);
  std::string opml = user.dir.dir / "feeds.opml";
  struct Import {
    int count;
    std::string name;
  };
  auto timed = [&](const Import& import) {
    WriteFile(user.dir.settings, kSettings);
    WriteFile(opml, Opml(import.count, import.name));
    double before = ChildrenCpuSeconds();
    HostRun run = user.Run({"--import-opml", opml});
    double used = ChildrenCpuSeconds() - before;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(std::to_string(import.count) + " feeds added"), std::string::npos)
        << run.out.substr(run.out.size() > 300 ? run.out.size() - 300 : 0);
    return used;
  };
  // The baseline: the most of a few small imports, so a slow start does not make it small.
  double baseline = 0;
  for (int i = 0; i < 3; i++) {
    double used = timed({1000, ""});
    if (used > baseline) baseline = used;
  }
  // Linear work is 20 and 5 times the baseline (less, its start counted in); the quadratic
  // import took thousands of times as long.
  const double kSlack = 60;
  double many = timed({20000, ""});
  EXPECT_LT(many, kSlack * baseline + 0.5) << "baseline " << baseline;
  std::string text = ReadFile(user.dir.settings);
  EXPECT_NE(text.find("NumStreams=20001\n"), std::string::npos);
  EXPECT_NE(text.find("\nfeed20001=Feed 20000|http://h/20000\n"), std::string::npos);

  double same = timed({5000, "Same"});
  EXPECT_LT(same, kSlack * baseline + 0.5) << "baseline " << baseline;
  text = ReadFile(user.dir.settings);
  EXPECT_NE(text.find("\nfeed2=Same|http://h/1\nfeed3=Same (2)|http://h/2\n"), std::string::npos);
  EXPECT_NE(text.find("\nfeed5001=Same (5000)|http://h/5000\n"), std::string::npos);
}

// An import that would make the file larger than the module reads is refused whole; one that
// meets the limit exactly is written and read by the module, and a byte more is not.
TEST(HostImport, NeverWritesBeyondWhatTheModuleReads) {
  const size_t kLimit = 1024 * 1024;
  User user(kSettings);
  std::string opml = user.dir.dir / "long.opml";
  std::string text = "<opml version=\"2.0\"><body>\n";
  for (int i = 0; i < 600; i++)
    text += "<outline text=\"F\" xmlUrl=\"http://127.0.0.1/" + std::to_string(i) + "/" +
            std::string(1900, 'x') + "\"/>\n";
  WriteFile(opml, text + "</body></opml>\n");
  struct stat before, after;
  ASSERT_EQ(stat(user.dir.settings.c_str(), &before), 0);
  HostRun run = user.Run({"--import-opml", opml});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("more than the 1048576 the module reads; nothing was added"),
            std::string::npos) << run.err;
  ASSERT_EQ(stat(user.dir.settings.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(user.dir.settings), kSettings);

  // Padded so that one more feed makes the file exactly as large as the module reads.
  const std::string line = "feed2=B|http://127.0.0.1/b.rss\n";
  std::string head = std::string(kSettings) + "; ";
  std::string exact = head + std::string(kLimit - head.size() - 1 - line.size(), 'x') + "\n";
  WriteFile(user.dir.settings, exact);
  WriteFile(opml, "<opml><body><outline text=\"B\" xmlUrl=\"http://127.0.0.1/b.rss\"/></body></opml>");
  run = user.Run({"--import-opml", opml});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(user.dir.settings).size(), kLimit);
  HostRun status = user.Run({"--status"});
  EXPECT_NE(status.out.find("options:          NumStreams=2 "), std::string::npos) << status.out;
  WriteFile(user.dir.settings, ReadFile(user.dir.settings) + ";");
  status = user.Run({"--status"});
  EXPECT_EQ(status.out.find("NumStreams=2 "), std::string::npos) << status.out;
}

// The user's lines stay as written: a paused feed beyond NumStreams is kept and the new one
// follows it, and a CRLF file gets CRLF lines.
TEST(HostImport, KeepsPausedFeedsAndTheFilesLineEnding) {
  const char kBefore[] =
      "; by hand\r\n[Ticker Options]\r\nNumStreams=1\r\nChangeEvery=8\r\n\r\n[Feed List]\r\n"
      "feed1=Mine|http://127.0.0.1/m.rss\r\nfeed2=Paused|http://127.0.0.1/p.rss\r\n";
  User user(kBefore);
  std::string opml = user.dir.dir / "feeds.opml";
  WriteFile(opml, "<opml><body><outline text=\"Again\" xmlUrl=\"http://127.0.0.1/p.rss\"/>"
                  "<outline text=\"New\" xmlUrl=\"http://127.0.0.1/n.rss\"/></body></opml>");
  HostRun run = user.Run({"--import-opml", opml});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("feed2, kept beyond the old NumStreams, is in the rotation now"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 feed added to " + user.dir.settings + ", 1 already listed"),
            std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(user.dir.settings),
            "; by hand\r\n[Ticker Options]\r\nNumStreams=3\r\nChangeEvery=8\r\n\r\n[Feed List]\r\n"
            "feed1=Mine|http://127.0.0.1/m.rss\r\nfeed2=Paused|http://127.0.0.1/p.rss\r\n"
            "feed3=New|http://127.0.0.1/n.rss\r\n");
}

// Names and addresses an attacker's page, feed or OPML can hold: the names reach the settings
// file clean, addresses the module cannot fetch are skipped with the reason, and the export of
// what the file holds (written by hand with the worst of it) reads back into the host.
TEST(HostImport, HostileNamesAndAddressesRoundTrip) {
  HttpServer server;
  struct Titled {
    const char* path;
    const char* json;  // the JSON Feed's title, as its source writes it
    std::string name;  // as the settings file holds it
  };
  const Titled titled[] = {
      {"/nul.json", "T\\u0000NUL\\u0001\\u001b[31m/pipe|x", "TNUL[31m/pipe/x"},
      {"/nonchar.json", "a\\ufffe\\uffffb", "ab"},
      {"/bidi.json", "\\u202egnp.exe\\u2028next", "gnp.exe next"},
      {"/comment.json", ";comment", ";comment"},
      {"/section.json", "[Ticker Options]", "[Ticker Options]"},
  };
  User user("[Ticker Options]\nNumStreams=0\n");
  std::string expected = "[Ticker Options]\nNumStreams=" + std::to_string(sizeof titled / sizeof titled[0]) +
                         "\n\n[Feed List]\n";
  int n = 0;
  for (const Titled& t : titled) {
    SCOPED_TRACE(t.path);
    server.ServeBytes(t.path, std::string("{\"version\": \"https://jsonfeed.org/version/1.1\", "
                                          "\"title\": \"") + t.json + "\", \"items\": []}",
                      200, "application/feed+json");
    HostRun run = user.Run({"--add", server.Url(t.path)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    expected += "feed" + std::to_string(++n) + "=" + t.name + "|" + server.Url(t.path) + "\n";
  }
  EXPECT_EQ(ReadFile(user.dir.settings).substr(ReadFile(user.dir.settings).find("\n[Feed List]")),
            expected.substr(expected.find("\n[Feed List]")));

  // Addresses no feed has, given to --add, named by a page (its base and its links) and by OPML.
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", ";comment",
                              "[Ticker Options]", "http://127.0.0.1/a b"}) {
    HostRun run = user.Run({"--add", address});
    EXPECT_EQ(run.exitCode, 2) << address;
    EXPECT_NE(run.err.find("http or https"), std::string::npos) << run.err;
  }
  server.ServeBytes("/page/", "<html><head><base href=\"file:///etc/\">"
                              "<link rel=alternate type=application/rss+xml href=\"javascript:alert(1)\" title=J>"
                              "<link rel=alternate type=application/rss+xml href=\"passwd\" title=P>"
                              "</head></html>", 200, "text/html");
  server.ServeBytes("/page/passwd", "<rss><channel><title>Relative</title></channel></rss>");
  HostRun page = user.Run({"--add", server.Url("/page/")});
  EXPECT_EQ(page.exitCode, 0) << page.err;
  EXPECT_NE(page.out.find("skipped J <javascript:alert(1)>: not an http or https address"),
            std::string::npos) << page.out;
  EXPECT_NE(page.out.find("1* P <" + server.Url("/page/passwd") + ">"), std::string::npos) << page.out;

  std::string opml = user.dir.dir / "hostile.opml";
  WriteFile(opml, "<opml><body>"
                  "<outline text=\"F\" xmlUrl=\"file:///etc/passwd\"/>"
                  "<outline text=\"J\" xmlUrl=\"javascript:alert(1)\"/>"
                  "<outline text=\"C\" xmlUrl=\";comment\"/>"
                  "<outline text=\"S\" xmlUrl=\"[Ticker Options]\"/>"
                  "<outline text=\"Ok\" xmlUrl=\"HTTPS://127.0.0.1/ok\"/></body></opml>");
  HostRun run = user.Run({"--import-opml", opml});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("skipped \"F\" file:///etc/passwd: not an http or https address"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("skipped \"S\" [Ticker Options]: not an http or https address"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("1 feed added to " + user.dir.settings + ", 0 already listed, 4 skipped"),
            std::string::npos) << run.out;

  // Names an older host or an editor left in the file: the export is XML all the same, and it
  // reads back into a file of its own and out again unchanged.
  std::string text = ReadFile(user.dir.settings);
  text.replace(text.find("NumStreams=7"), 12, "NumStreams=9");
  WriteFile(user.dir.settings, text + "feed8=x\x01\x1b\xEF\xBF\xBE\xEF\xBF\xBFy\x9B|http://127.0.0.1/8\n"
                                      "feed9=Q\"&<>'|http://127.0.0.1/9?a=1&b=\"2\"\n");
  HostRun exported = user.Run({"--export-opml"});
  EXPECT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(exported.out.find('\x01'), std::string::npos);
  EXPECT_EQ(exported.out.find("\xEF\xBF\xBE"), std::string::npos);
  std::string other = user.dir.dir / "other.ini";
  WriteFile(other, "");
  WriteFile(opml, exported.out);
  HostRun into = user.Run({"--config", other, "--import-opml", opml}, false);
  EXPECT_EQ(into.exitCode, 0) << into.err;
  EXPECT_NE(into.out.find("9 feeds added"), std::string::npos) << into.out;
  HostRun back = user.Run({"--config", other, "--export-opml"}, false);
  EXPECT_EQ(back.out, exported.out);
  EXPECT_NE(ReadFile(other).find("\nfeed8=xy|http://127.0.0.1/8\n"), std::string::npos) << ReadFile(other);
}

// A run killed between writing its temporary file and renaming it leaves the file beside the
// settings: the next write removes an older host's "<file>.<pid>.~new" whose process is gone,
// and nothing else of that look (not a live process's, not another file's, not a link), and
// takes over the "<file>.~part" that the module's write-back and the host now both write under.
TEST(HostImport, TheNextWriteRemovesWhatAKilledRunLeft) {
  User user(kSettings);
  long gone = 4194304;  // beyond any process number the system gives
  FILE* max = fopen("/proc/sys/kernel/pid_max", "r");
  if (max != nullptr) {
    if (fscanf(max, "%ld", &gone) == 1) gone++;
    fclose(max);
  }
  const std::string settings = user.dir.settings;
  const std::string left = settings + "." + std::to_string(gone) + ".~new";
  const std::vector<std::string> kept = {
      settings + "." + std::to_string(static_cast<long>(getpid())) + ".~new",  // a live process's
      user.dir.dir / "other.ini." + std::to_string(gone) + ".~new",
      settings + "." + std::to_string(gone) + ".~new.bak",
  };
  WriteFile(left, "half a file");
  WriteFile(settings + ".~part", "half a file");
  for (const std::string& path : kept) WriteFile(path, "kept");
  const std::string link = settings + "." + std::to_string(gone + 1) + ".~new";
  ASSERT_EQ(symlink(user.dir.module.c_str(), link.c_str()), 0);
  std::string opml = user.dir.dir / "feeds.opml";
  WriteFile(opml, Opml(1));
  HostRun run = user.Run({"--import-opml", opml});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_FALSE(FileExists(left));
  EXPECT_FALSE(FileExists(settings + ".~part"));
  for (const std::string& path : kept) EXPECT_EQ(ReadFile(path), "kept") << path;
  struct stat st;
  EXPECT_EQ(lstat(link.c_str(), &st), 0);
  EXPECT_NE(ReadFile(settings).find("feed2=Feed 1|http://h/1"), std::string::npos);
}

// True when /proc/locks shows process pid waiting for an flock on the file with inode.
bool WaitsForLock(pid_t pid, ino_t inode) {
  FILE* locks = fopen("/proc/locks", "r");
  if (locks == nullptr) return false;
  char line[256];
  bool waits = false;
  std::string wanted = ":" + std::to_string(static_cast<unsigned long long>(inode)) + " ";
  std::string who = " " + std::to_string(static_cast<long>(pid)) + " ";
  while (!waits && fgets(line, sizeof line, locks) != nullptr) {
    std::string text = line;
    waits = text.find("-> FLOCK") != std::string::npos && text.find(who) != std::string::npos &&
            text.find(wanted) != std::string::npos;
  }
  fclose(locks);
  return waits;
}

// An import and the module's write-back of the same file never undo each other: the import
// waits for the write-back's lock, finds the file changed since it read it, and edits it again.
TEST(HostImport, AWriteBackMeanwhileIsKept) {
  User user(kSettings);
  std::string opml = user.dir.dir / "feeds.opml";
  WriteFile(opml, Opml(1));
  // The lock the module's write-back holds while it writes "<file>.~part".
  std::string part = user.dir.settings + ".~part";
  int lock = open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);
  struct stat st;
  ASSERT_EQ(fstat(lock, &st), 0);
  std::vector<std::string> args = {"--module", user.dir.module, "--import-opml", opml};
  HostProcess host = StartHost(args, user.Env(), user.dir.dir.path);
  // Once the host waits for the lock it has read the file; a bounded wait for that state.
  bool waiting = false;
  for (int i = 0; i < 20000 && !waiting; i++) {
    waiting = WaitsForLock(host.pid, st.st_ino);
    if (!waiting) usleep(1000);
  }
  EXPECT_TRUE(waiting) << "the host never waited for the write-back's lock";
  // The write-back, as the module makes it: the new text in the locked file, renamed over.
  std::string written = std::string(kSettings).insert(strlen("[Ticker Options]\n"), "DownloadInterval=60\n");
  ASSERT_EQ(write(lock, written.data(), written.size()), static_cast<ssize_t>(written.size()));
  ASSERT_EQ(rename(part.c_str(), user.dir.settings.c_str()), 0);
  close(lock);
  HostRun run = FinishHost(&host);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ReadFile(user.dir.settings),
            "[Ticker Options]\nDownloadInterval=60\nNumStreams=2\n\n[Feed List]\n"
            "feed1=Mine|http://127.0.0.1/m.rss\nfeed2=Feed 1|http://h/1\n");
  EXPECT_FALSE(FileExists(part));
}

// A feed of 8 MB of nested elements: its title is looked for without a string per open
// element, and the parse ends where no title stands.
TEST(HostAdd, DeeplyNestedPagesCostBoundedMemory) {
  HttpServer server;
  std::string nested = "<rss><channel>";
  while (nested.size() < (8u << 20) - 64) nested += "<a>";
  server.ServeBytes("/nested.rss", nested);
  std::string html = "<html><head>";
  while (html.size() < (8u << 20) - 64) html += "<a>";
  server.ServeBytes("/nested.html", html + "<link rel=alternate type=application/rss+xml href=/nested.rss>",
                    200, "text/html");
  User user(kSettings);
  for (const char* path : {"/nested.rss", "/nested.html"}) {
    HostRun run = user.Run({"--add", server.Url(path)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
  EXPECT_NE(ReadFile(user.dir.settings).find("feed2=127.0.0.1:" + std::to_string(server.port()) + "|" +
                                             server.Url("/nested.rss")),
            std::string::npos) << ReadFile(user.dir.settings);
  struct rusage usage;
  getrusage(RUSAGE_CHILDREN, &usage);
#if !defined(__SANITIZE_ADDRESS__)
  // The body, a few copies of it for the page's search, and the host itself; the nesting was
  // once 532 MB.
  EXPECT_LT(usage.ru_maxrss, 160L * 1024) << usage.ru_maxrss << " KiB";
#endif
}

}  // namespace
