// A running --watch and the files it keeps: settings changed by --add or an editor show within
// a poll (the module loaded again, also through a one-run copy for --feed), and the record of
// the shown headline is written in place, one write a headline, with no file made or renamed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/host_process.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

namespace {

std::string Feed(const std::string& channel, const std::vector<std::string>& titles) {
  std::string feed = "<rss version=\"2.0\"><channel><title>" + channel + "</title>";
  for (const std::string& title : titles)
    feed += "<item><title>" + title + "</title><link>http://127.0.0.1/" + title + "</link></item>";
  return feed + "</channel></rss>";
}

std::string Settings(const HttpServer& server, const std::vector<std::string>& feeds) {
  std::string text = "[Ticker Options]\nNumStreams=" + std::to_string(feeds.size()) +
                     "\nChangeEvery=600\nDownloadInterval=60\nModernFeeds=1\nProbeAddress=" +
                     server.Url("/") + "\n\n[Feed List]\n";
  for (size_t i = 0; i < feeds.size(); i++)
    text += "feed" + std::to_string(i + 1) + "=" + feeds[i] + "\n";
  return text;
}

// A user with a home and a private runtime directory, running the host on a copy of the module.
struct User {
  ModuleDir dir;
  std::string home, runtime;
  bool withRuntime = true;  // XDG_RUNTIME_DIR names runtime; else it is empty

  explicit User(const std::string& settings) : dir(settings) {
    home = dir.dir / "home";
    runtime = dir.dir / "runtime";
    for (const std::string& place : {home, runtime}) mkdir(place.c_str(), 0700);
  }

  Environment Env() const {
    return {{"TEMP", dir.temp},        {"HOME", home},
            {"XDG_RUNTIME_DIR", withRuntime ? runtime : ""},
            {"XDG_CACHE_HOME", ""},    {"XDG_CONFIG_HOME", ""},
            {"NO_PROXY", "127.0.0.1,localhost"}, {"no_proxy", "127.0.0.1"},
            {"http_proxy", ""},        {"HTTP_PROXY", ""},   {"https_proxy", ""},
            {"all_proxy", ""},         {"ALL_PROXY", ""}};
  }

  HostRun Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--module", dir.module});
    return RunHost(args, Env(), dir.dir.path);
  }

  HostProcess Watch(std::vector<std::string> args, const std::string& program = "") const {
    args.insert(args.begin(), {"--module", dir.module, "--watch", "--interval", "0.05"});
    return StartHost(args, Env(), dir.dir.path, program);
  }
};

// Reads lines until one is wanted; the lines before it go to *before. False on the guard.
bool ReadUntil(HostProcess* watch, const std::string& wanted, std::vector<std::string>* before) {
  std::string line;
  while (ReadHostLine(watch, &line, 30000)) {
    if (line == wanted) return true;
    before->push_back(line);
  }
  return false;
}

// --add to a list the module refused as empty, in the module's own settings and in a --config
// file (run through a copy whose settings are a link to it): the first line the watch prints
// after --add returns is the new feed's, and --add says running watches take it up.
TEST(HostLive, AFeedAddedShowsAtTheNextPoll) {
  for (bool config : {false, true}) {
    SCOPED_TRACE(config ? "--config" : "the module's settings");
    HttpServer server;
    server.ServeBytes("/news.rss", Feed("News", {"First", "Second"}));
    std::string empty = "[Ticker Options]\nNumStreams=0\nProbeAddress=" + server.Url("/") +
                        "\n\n[Feed List]\n";
    User user(empty);
    std::vector<std::string> args;
    if (config) {
      std::string file = user.home + "/mine.ini";
      WriteFile(file, empty);
      args = {"--config", file};
    }
    HostProcess watch = user.Watch(args);
    std::string line;
    ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
    EXPECT_EQ(line, "Invalid configuration file for plugin");

    std::vector<std::string> add = args;
    add.insert(add.end(), {"--add", server.Url("/news.rss")});
    HostRun added = user.Run(add);
    ASSERT_EQ(added.exitCode, 0) << added.err;
    EXPECT_NE(added.out.find("running --watch"), std::string::npos) << added.out;
    ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
    EXPECT_EQ(line, "News: First");
    ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
    EXPECT_EQ(line, "News: Second");
    CloseHostOutput(&watch);
    HostRun ended = FinishHost(&watch, 30000);
    EXPECT_EQ(ended.exitCode, 0);
    EXPECT_EQ(ended.err.find("not taken up"), std::string::npos) << ended.err;
  }
}

// An editor replacing the file, with the module's own settings and with a one-run copy for
// --feed: a line a poll (two headlines in turn), and after the file is replaced at most one more
// line of the old feed (the poll that looked before the write) before the new feed's.
TEST(HostLive, AnEditShowsWithinTwoPolls) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
  } cases[] = {{"the module's settings", {}}, {"a one-run copy", {"--feed", "2"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HttpServer server;
    server.ServeBytes("/old.rss", Feed("Old", {"O1", "O2"}));
    server.ServeBytes("/new.rss", Feed("New", {"N1", "N2"}));
    server.ServeBytes("/other.rss", Feed("Other", {"X1"}));
    std::string other = "Other|" + server.Url("/other.rss");
    bool second = !c.args.empty();
    User user(Settings(server, second ? std::vector<std::string>{other, "Old|" + server.Url("/old.rss")}
                                      : std::vector<std::string>{"Old|" + server.Url("/old.rss")}));
    HostProcess watch = user.Watch(c.args);
    std::vector<std::string> before;
    ASSERT_TRUE(ReadUntil(&watch, "Old: O2", &before));
    std::string edited = user.dir.settings + ".edit";
    WriteFile(edited, Settings(server, second ? std::vector<std::string>{other, "New|" + server.Url("/new.rss")}
                                              : std::vector<std::string>{"New|" + server.Url("/new.rss")}));
    ASSERT_EQ(rename(edited.c_str(), user.dir.settings.c_str()), 0);
    before.clear();
    ASSERT_TRUE(ReadUntil(&watch, "New: N1", &before));
    EXPECT_LE(before.size(), 1u);
    for (const std::string& line : before) EXPECT_EQ(line, "Old: O1");

    // A list that no longer has the feed --feed names: the watch says so and shows on.
    if (second) {
      WriteFile(edited, Settings(server, {other}));
      ASSERT_EQ(rename(edited.c_str(), user.dir.settings.c_str()), 0);
      ASSERT_TRUE(ReadUntil(&watch, "New: N2", &before));
      ASSERT_TRUE(ReadUntil(&watch, "New: N1", &before));
    }
    CloseHostOutput(&watch);
    HostRun ended = FinishHost(&watch, 30000);
    EXPECT_EQ(ended.exitCode, 0);
    if (second) {
      EXPECT_NE(ended.err.find("not taken up: --feed 2: "), std::string::npos) << ended.err;
    }
  }
}

// Under strace: after the first headline, each poll that shows a new one writes the line and,
// with the record in the runtime directory (in memory), one pwrite of the record; with the
// record on disk (no XDG_RUNTIME_DIR) a poll writes the line alone, the record being written
// when an --open asks and at the end. The watch makes, renames or removes no file.
TEST(HostLive, APollWritesTheLineAndTheRecordInPlace) {
  if (system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace is not installed";
  for (bool inMemory : {true, false}) {
    SCOPED_TRACE(inMemory ? "XDG_RUNTIME_DIR set" : "no XDG_RUNTIME_DIR");
    HttpServer server;
    server.ServeBytes("/news.rss", Feed("News", {"First", "Second", "Third"}));
    User user(Settings(server, {"News|" + server.Url("/news.rss")}));
    user.withRuntime = inMemory;
    // A warm run first: the copy is downloaded, so the traced polls are the steady ones.
    ASSERT_EQ(user.Run({"--once"}).exitCode, 0);
    // And a watch has shown each headline once: no traced poll records a new item.
    ASSERT_EQ(user.Run({"--watch", "--count", "3", "--interval", "0.01", "--max-lines", "3"}).exitCode, 0);
    std::string trace = user.dir.dir / "trace";
    std::string script = user.dir.dir / "traced.sh";
    // LeakSanitizer cannot run under ptrace: the sanitizer build's host is traced without it.
    WriteFile(script, "#!/bin/sh\nASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\"\n"
                      "export ASAN_OPTIONS\nexec strace -f -qq -o '" + trace +
                          "' -e trace=write,pwrite64,openat,open,creat,rename,renameat,renameat2,"
                          "unlink,unlinkat,ftruncate,fsync '" RDFTICKER_HOST_PATH "' \"$@\"\n");
    chmod(script.c_str(), 0755);
    HostProcess watch = user.Watch({"--count", "3", "--max-lines", "12"}, script);
    HostRun ended = FinishHost(&watch, 60000);
    ASSERT_EQ(ended.exitCode, 0) << ended.err;
    ASSERT_EQ(Lines(ended.out).size(), 12u) << ended.out;

    // From the first line to the last: the start (the module loaded, the record opened) and
    // the end (the record's last write, the module's unload work) are not polls.
    std::vector<std::string> calls = Lines(ReadFile(trace));
    int lines = 0, records = 0;
    std::vector<std::string> polls, pending;
    for (const std::string& call : calls) {
      // strace pads the process number to five columns: a short one is followed by more spaces.
      size_t start = call.find_first_not_of(' ', call.find(' '));
      std::string name = start == std::string::npos ? "" : call.substr(start);
      if (name.compare(0, 8, "write(1,") == 0) {
        if (++lines > 1) polls.insert(polls.end(), pending.begin(), pending.end());
        pending.clear();
      } else if (lines > 0 && name.find("+++") == std::string::npos &&
                 name.find("---") == std::string::npos) {
        pending.push_back(name);
      }
    }
    for (const std::string& call : polls) records += call.compare(0, 8, "pwrite64") == 0 ? 1 : 0;
    EXPECT_EQ(lines, 12) << ReadFile(trace).substr(0, 4000);
    // In memory each line after the first is a new headline, its record written once before it
    // shows; on disk none is.
    EXPECT_EQ(records, inMemory ? 11 : 0);
    const std::string& place = inMemory ? user.runtime : user.home;
    for (const std::string& call : polls)
      EXPECT_TRUE(call.find(place) == std::string::npos && call.find("rename") != 0 &&
                  call.find("unlink") != 0 && call.find("ftruncate") != 0)
          << call;
  }
}

}  // namespace
