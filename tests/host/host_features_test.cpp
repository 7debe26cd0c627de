// The host's commands beyond showing headlines, driven as a user drives them: the built host in
// child processes, copies of the built module, feeds from a loopback server the test starts, a
// fake desktop opener on PATH and private places of the test's own.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/host_process.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// An RSS feed of items, each a title and a link ("" for an item without one).
std::string Feed(const std::string& channel,
                 const std::vector<std::pair<std::string, std::string>>& items) {
  std::string feed = "<rss version=\"2.0\"><channel><title>" + channel + "</title>";
  for (const auto& item : items) {
    feed += "<item><title>" + item.first + "</title>";
    if (!item.second.empty()) feed += "<link>" + item.second + "</link>";
    feed += "</item>";
  }
  return feed + "</channel></rss>";
}

// A settings file of the feeds named (display name, address), read the modern way.
std::string Settings(const HttpServer& server,
                     const std::vector<std::pair<std::string, std::string>>& feeds,
                     int changeEvery = 600) {
  std::string text = "[Ticker Options]\nNumStreams=" + std::to_string(feeds.size()) +
                     "\nChangeEvery=" + std::to_string(changeEvery) +
                     "\nDownloadInterval=60\nModernFeeds=1\nProbeAddress=" + server.Url("/") +
                     "\n\n[Feed List]\n";
  for (size_t i = 0; i < feeds.size(); i++)
    text += "feed" + std::to_string(i + 1) + "=" + feeds[i].first + "|" + feeds[i].second + "\n";
  return text;
}

// A user of the host: a home, private runtime, cache and configuration places, and a fake
// xdg-open on PATH that writes each argument it receives on a line of opened.log, then a line
// "end" once its record is whole.
struct User {
  ModuleDir dir;
  std::string home, runtime, bin, opened;

  explicit User(const std::string& settings) : dir(settings) {
    home = dir.dir / "home";
    runtime = dir.dir / "runtime";
    bin = dir.dir / "bin";
    opened = dir.dir / "opened.log";
    for (const std::string& place : {home, runtime, bin}) mkdir(place.c_str(), 0700);
    WriteFile(bin + "/xdg-open",
              "#!/bin/sh\n{ echo \"argc=$#\"; for a in \"$@\"; do echo \"arg=$a\"; done; echo end; } "
              ">>'" +
                  opened + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
  }

  Environment Env() const {
    return {{"TEMP", dir.temp},
            {"HOME", home},
            {"XDG_RUNTIME_DIR", runtime},
            {"XDG_CACHE_HOME", ""},
            {"XDG_CONFIG_HOME", ""},
            {"PATH", bin + ":/usr/bin:/bin"},
            {"NO_PROXY", "127.0.0.1,localhost"},
            {"no_proxy", "127.0.0.1"},
            {"http_proxy", ""},
            {"HTTP_PROXY", ""},
            {"https_proxy", ""},
            {"all_proxy", ""},
            {"ALL_PROXY", ""}};
  }

  HostRun Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--module", dir.module});
    return RunHost(args, Env(), dir.dir.path);
  }

  // What the fake opener received (its records without their end lines), emptied for the next
  // look.
  std::string Opened() const {
    std::string said = ReadFile(opened);
    unlink(opened.c_str());
    for (size_t at = said.find("end\n"); at != std::string::npos; at = said.find("end\n", at))
      if (at == 0 || said[at - 1] == '\n') said.erase(at, 4);
      else at += 4;
    return said;
  }
};

// The names in directory but . and ..
std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* entry = readdir(dir))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  closedir(dir);
  return names;
}

std::string ReadLinkOf(const std::string& path) {
  char target[4096];
  ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
  return n > 0 ? std::string(target, static_cast<size_t>(n)) : "";
}

std::string RealPath(const std::string& path) {
  char* full = realpath(path.c_str(), nullptr);
  std::string text = full ? full : path;
  free(full);
  return text;
}

// Links a feed may hold, and what --open N does with each.
TEST(HostOpen, OpensOnlyWebLinksAndPassesEachAsOneArgument) {
  HttpServer server;
  TempDir marks;
  std::string ran = marks / "ran";
  struct Case {
    const char* name;
    std::string link;    // as the feed writes it
    std::string opened;  // what the opener received, "" when it must not run
  };
  const Case cases[] = {
      {"http", "http://127.0.0.1/story?a=1&amp;b=2", "argc=1\narg=http://127.0.0.1/story?a=1&b=2\n"},
      {"https, the scheme in capitals", "HTTPS://example.org/x", "argc=1\narg=HTTPS://example.org/x\n"},
      // What an address may not hold comes percent-encoded, as a browser would send it.
      {"shell characters: one argument, nothing run",
       "https://x/$(touch${IFS}" + ran + ");`touch${IFS}" + ran + "`|touch${IFS}" + ran + "&amp;'\"",
       "argc=1\narg=https://x/$(touch$%7BIFS%7D" + ran + ");%60touch$%7BIFS%7D" + ran +
           "%60%7Ctouch$%7BIFS%7D" + ran + "&'%22\n"},
      {"white space inside: one address", "http://x/a%20b http://y/",
       "argc=1\narg=http://x/a%20b%20http://y/\n"},
      {"a local file", "file:///etc/passwd", ""},
      {"script", "javascript:alert(1)", ""},
      {"a scheme alone", "https://", ""},
      // The modern reading resolves a relative link against the feed's address, so what looks
      // like an option reaches the opener as one web address.
      {"an option for the opener", "--help", "argc=1\narg=" + server.Url("/--help") + "\n"},
      {"mail", "mailto:someone@example.org", ""},
      {"no link", "", ""},
  };
  std::vector<std::pair<std::string, std::string>> items;
  for (const Case& c : cases) items.push_back({c.name, c.link});
  server.ServeBytes("/links.rss", Feed("Links", items));
  User user(Settings(server, {{"Links", server.Url("/links.rss")}}));
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    HostRun run = user.Run({"--open", std::to_string(i + 1)});
    EXPECT_EQ(run.exitCode, c.opened.empty() ? 3 : 0) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(user.Opened(), c.opened);
    if (c.opened.empty()) {
      EXPECT_NE(run.err.find("rdfticker-host: "), std::string::npos);
    }
  }
  EXPECT_FALSE(FileExists(ran));
  HostRun beyond = user.Run({"--open=20"});
  EXPECT_EQ(beyond.exitCode, 3);
  EXPECT_NE(beyond.err.find("no headline 20"), std::string::npos) << beyond.err;
}

// Without XDG_RUNTIME_DIR the record lives on disk and a watch writes it only when an --open
// asks for it (and when it ends): --open still opens the headline shown at that moment, and
// the last one shown once the watch has ended.
TEST(HostOpen, AWatchWithItsRecordOnDiskWritesItWhenAsked) {
  HttpServer server;
  server.ServeBytes("/news.rss", Feed("News", {{"First", "http://127.0.0.1/first"},
                                               {"Second", "http://127.0.0.1/second"}}));
  User user(Settings(server, {{"News", server.Url("/news.rss")}}));
  Environment env = user.Env();
  for (auto& setting : env)
    if (setting.first == "XDG_RUNTIME_DIR") setting.second = "";
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"--module", user.dir.module});
    return RunHost(args, env, user.dir.dir.path);
  };
  HostProcess watch = StartHost({"--module", user.dir.module, "--watch", "--interval", "3600"},
                                env, user.dir.dir.path);
  std::string line;
  ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
  EXPECT_EQ(line, "News: First");
  std::string directory = user.home + "/.cache/rdfticker";
  std::vector<std::string> names;
  for (const std::string& name : Names(directory))
    if (name.compare(0, 8, "control-") != 0) names.push_back(name);
  ASSERT_EQ(names.size(), 1u);
  std::string record = directory + "/" + names[0];
  EXPECT_EQ(ReadFile(record), "");  // opened, never written: nobody asked yet

  HostRun open = run({"--open"});
  EXPECT_EQ(open.exitCode, 0) << open.err;
  EXPECT_EQ(user.Opened(), "argc=1\narg=http://127.0.0.1/first\n");
  ASSERT_EQ(run({"--next"}).exitCode, 0);
  ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
  EXPECT_EQ(line, "News: Second");
  open = run({"--open"});
  EXPECT_EQ(open.exitCode, 0) << open.err;
  EXPECT_EQ(user.Opened(), "argc=1\narg=http://127.0.0.1/second\n");

  // A watch held (stopped here; a download inside a data call holds one so) does not answer:
  // --open says so after its wait instead of opening what the record held before.
  ASSERT_EQ(kill(watch.pid, SIGSTOP), 0);
  open = run({"--open"});
  ASSERT_EQ(kill(watch.pid, SIGCONT), 0);
  EXPECT_EQ(open.exitCode, 3);
  EXPECT_NE(open.err.find("did not answer within 5 s"), std::string::npos) << open.err;
  EXPECT_EQ(user.Opened(), "");

  // Shown after the last request, and left in the record as the watch ends.
  ASSERT_EQ(run({"--next"}).exitCode, 0);
  ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
  EXPECT_EQ(line, "News: First");
  CloseHostOutput(&watch);
  EXPECT_EQ(FinishHost(&watch, 30000).exitCode, 0);
  open = run({"--open"});
  EXPECT_EQ(open.exitCode, 0) << open.err;
  EXPECT_EQ(user.Opened(), "argc=1\narg=http://127.0.0.1/first\n");
}

// --open without a number opens what a running --watch shows, and what the last one showed
// after it ended; the record it reads is refused unless it is private.
TEST(HostOpen, OpensTheHeadlineTheWatchShows) {
  HttpServer server;
  server.ServeBytes("/news.rss", Feed("News", {{"First", "http://127.0.0.1/first"},
                                               {"Second", "http://127.0.0.1/second"}}));
  User user(Settings(server, {{"News", server.Url("/news.rss")}}));

  HostRun none = user.Run({"--open"});
  EXPECT_EQ(none.exitCode, 3);
  EXPECT_NE(none.err.find("no --watch of " + user.dir.module + " has shown a headline yet"),
            std::string::npos) << none.err;

  // An hour between polls: the first headline stays shown while the watch runs.
  HostProcess watch = StartHost({"--module", user.dir.module, "--watch", "--interval", "3600"},
                                user.Env(), user.dir.dir.path);
  std::string line;
  ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
  EXPECT_EQ(line, "News: First");
  HostRun run = user.Run({"--open"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(user.Opened(), "argc=1\narg=http://127.0.0.1/first\n");
  CloseHostOutput(&watch);
  EXPECT_EQ(FinishHost(&watch, 30000).exitCode, 0);

  // The last watch showed the second headline and ended.
  HostRun shown = user.Run({"--watch", "--interval", "0.05", "--max-lines", "2"});
  EXPECT_EQ(Lines(shown.out), (std::vector<std::string>{"News: First", "News: Second"}));
  EXPECT_EQ(user.Run({"--open"}).exitCode, 0);
  EXPECT_EQ(user.Opened(), "argc=1\narg=http://127.0.0.1/second\n");

  // Another module file, another record: its watch never ran.
  std::string other = user.dir.dir / "other.so";
  WriteFile(other, ReadFile(user.dir.module));
  HostRun elsewhere = RunHost({"--module", other, "--open"}, user.Env(), user.dir.dir.path);
  EXPECT_EQ(elsewhere.exitCode, 3) << elsewhere.err;

  // The record must be the user's alone: readable by others, or a link, it is not used.
  std::string directory = user.runtime + "/rdfticker";
  std::vector<std::string> records = Names(directory);
  ASSERT_EQ(records.size(), 1u);
  std::string record = directory + "/" + records[0];
  chmod(record.c_str(), 0644);
  HostRun open = user.Run({"--open"});
  EXPECT_EQ(open.exitCode, 3);
  EXPECT_NE(open.err.find("not a file of your own that only you may read"), std::string::npos)
      << open.err;
  std::string planted = user.dir.dir / "planted";
  WriteFile(planted, "feed x\ntitle y\nlink http://127.0.0.1/planted\n");
  chmod(planted.c_str(), 0600);
  unlink(record.c_str());
  ASSERT_EQ(symlink(planted.c_str(), record.c_str()), 0);
  EXPECT_EQ(user.Run({"--open"}).exitCode, 3);
  chmod(directory.c_str(), 0755);
  unlink(record.c_str());
  WriteFile(record, "feed x\ntitle y\nlink http://127.0.0.1/planted\n");
  chmod(record.c_str(), 0600);
  EXPECT_EQ(user.Run({"--open"}).exitCode, 3);
  EXPECT_EQ(user.Opened(), "");
}

}  // namespace

namespace {

// Waits for the fake opener to have written a whole record (its end line); the guard only ends a
// broken run.
std::string AwaitOpened(const User& user) {
  for (int i = 0; i < 300; i++) {
    std::string said = ReadFile(user.opened);
    if (said.size() >= 4 && said.compare(said.size() - 4, 4, "end\n") == 0 &&
        (said.size() == 4 || said[said.size() - 5] == '\n'))
      break;
    usleep(100 * 1000);
  }
  return user.Opened();
}

// The environment i3blocks gives a block: its name and instance.
Environment BlockEnv(const User& user) {
  Environment env = user.Env();
  env.push_back({"BLOCK_NAME", "rdfticker"});
  env.push_back({"BLOCK_INSTANCE", ""});
  return env;
}

// Waits until the host's standard error holds text; the guard only ends a broken run.
bool AwaitError(const HostProcess& host, const std::string& text) {
  for (int i = 0; i < 300; i++) {
    if (ReadFile(host.errPath).find(text) != std::string::npos) return true;
    usleep(100 * 1000);
  }
  return false;
}

// i3blocks writes the clicks on a persistent block to its standard input, one JSON object a
// line: with --clicks button 1 on this block opens the headline shown; other buttons, and
// clicks on other blocks, do nothing.
TEST(HostOpen, I3blocksClickOnTheWatchOpensTheHeadline) {
  HttpServer server;
  server.ServeBytes("/news.rss", Feed("News", {{"First", "https://127.0.0.1/first"}}));
  User user(Settings(server, {{"News", server.Url("/news.rss")}}));
  HostProcess watch = StartHost({"--module", user.dir.module, "--watch", "--format", "i3blocks",
                                 "--clicks", "--interval", "3600"},
                                BlockEnv(user), user.dir.dir.path, "", true);
  std::string line;
  ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
  EXPECT_NE(line.find("News: First"), std::string::npos) << line;
  std::string clicks =
      "{\"name\":\"rdfticker\",\"button\":3,\"x\":10}\n{\"name\":\"rdfticker\",\"button\": 1,";
  ASSERT_EQ(write(watch.in, clicks.data(), clicks.size()), static_cast<ssize_t>(clicks.size()));
  usleep(100 * 1000);
  EXPECT_FALSE(FileExists(user.opened));  // half a line: no click yet
  ASSERT_EQ(write(watch.in, "\"x\":12}\n", 8), 8);
  EXPECT_EQ(AwaitOpened(user), "argc=1\narg=https://127.0.0.1/first\n");

  // Other blocks' clicks and a broken line, then one on this block. The lines are taken in
  // order, so an opener started for any of the others starts before this block's; once this
  // block's has written, a short wait lets any such one write too.
  std::string others =
      "{\"name\":\"clock\",\"instance\":\"\",\"button\":1}\n"
      "{\"name\":\"rdfticker\",\"instance\":\"other\",\"button\":1}\n"
      "{\"instance\":\"\",\"button\":1}\n"
      "{\"name\":\"rdfticker\",\"button\":1\n"
      "{\"name\":\"rdfticker\",\"instance\":\"\",\"button\":1}\n";
  ASSERT_EQ(write(watch.in, others.data(), others.size()), static_cast<ssize_t>(others.size()));
  const std::string entry = "argc=1\narg=https://127.0.0.1/first\n";
  for (int i = 0; i < 300 && ReadFile(user.opened).find(entry + "end\n") == std::string::npos; i++)
    usleep(100 * 1000);
  usleep(300 * 1000);
  EXPECT_EQ(user.Opened(), entry);
  close(watch.in);
  watch.in = -1;
  CloseHostOutput(&watch);
  EXPECT_EQ(FinishHost(&watch, 30000).exitCode, 0);
}

// i3blocks 1.4 hands a persistent block its own standard input, i3bar's stream of every
// block's clicks: the watch stops reading it at its first line, even a click on this block,
// and says why.
TEST(HostOpen, I3barStreamOnStandardInputIsLeftAlone) {
  HttpServer server;
  server.ServeBytes("/news.rss", Feed("News", {{"First", "https://127.0.0.1/first"}}));
  User user(Settings(server, {{"News", server.Url("/news.rss")}}));
  HostProcess watch = StartHost({"--module", user.dir.module, "--watch", "--clicks",
                                 "--interval", "3600"},
                                BlockEnv(user), user.dir.dir.path, "", true);
  std::string line;
  ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
  std::string stream = "[\n{\"name\":\"rdfticker\",\"instance\":\"\",\"button\":1}\n";
  ASSERT_EQ(write(watch.in, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
  EXPECT_TRUE(AwaitError(watch, "i3bar's stream")) << ReadFile(watch.errPath);
  usleep(300 * 1000);  // an opener started for the click would have written by now
  CloseHostOutput(&watch);
  EXPECT_EQ(FinishHost(&watch, 30000).exitCode, 0);
  close(watch.in);
  watch.in = -1;
  EXPECT_FALSE(FileExists(user.opened));
}

// The signal set a /proc status line names ("SigBlk:\t00...02"); ~0 when there is none.
unsigned long long SignalMask(const std::string& status, const std::string& name) {
  size_t at = status.find(name + ":\t");
  return at == std::string::npos ? ~0ULL : strtoull(status.c_str() + at + name.size() + 2, nullptr, 16);
}

// The opener a click starts begins as a fresh process does: no signal blocked or ignored (the
// watch blocks its ending signals and ignores SIGPIPE), standard input not the click pipe, no
// pipe or socket of the host's. And the watch does not wait for it: while the opener still
// runs, the watch ends at SIGTERM as it always does, and the opener ends at one of its own.
TEST(HostOpen, TheOpenerStartsCleanAndTheWatchDoesNotWaitForIt) {
  HttpServer server;
  server.ServeBytes("/news.rss", Feed("News", {{"First", "https://127.0.0.1/first"}}));
  User user(Settings(server, {{"News", server.Url("/news.rss")}}));
  std::string seen = user.dir.dir / "seen";
  std::string release = user.dir.dir / "release";
  ASSERT_EQ(mkfifo(release.c_str(), 0600), 0);
  // Its findings appear whole (renamed into place); then it waits for a writer that never comes.
  // The shell's own status is read by the shell itself, before it ever waits for a command
  // (a waiting shell blocks signals of its own).
  WriteFile(user.bin + "/xdg-open",
            "#!/bin/sh\n{ echo \"pid $$\"\n"
            "  while read -r l; do case $l in Sig*) echo \"$l\";; esac; done </proc/$$/status\n"
            "  ls -l /proc/$$/fd; } >'" + seen + ".new'\nmv '" + seen + ".new' '" + seen +
                "'\nread x <'" + release + "'\n");
  HostProcess watch = StartHost({"--module", user.dir.module, "--watch", "--format", "i3blocks",
                                 "--clicks", "--interval", "0.05"},
                                user.Env(), user.dir.dir.path, "", true);
  std::string line;
  ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
  ASSERT_EQ(write(watch.in, "{\"button\":1}\n", 13), 13);
  for (int i = 0; i < 300 && !FileExists(seen); i++) usleep(100 * 1000);
  std::string found = ReadFile(seen);
  ASSERT_NE(found, "");
  // The C library's own two signals above 31 come ignored out of its spawn whatever one asks;
  // the host changes none of them.
  EXPECT_EQ(SignalMask(found, "SigBlk"), 0u) << found;
  EXPECT_EQ(SignalMask(found, "SigIgn") & 0x7fffffffu, 0u) << found;
  EXPECT_NE(found.find(" 0 -> /dev/null\n"), std::string::npos) << found;
  EXPECT_EQ(found.find("pipe:"), std::string::npos) << found;
  EXPECT_EQ(found.find("socket:"), std::string::npos) << found;
  pid_t opener = static_cast<pid_t>(atol(found.c_str() + 4));
  ASSERT_GT(opener, 0);

  kill(watch.pid, SIGTERM);
  HostRun ended = FinishHost(&watch, 20000);
  EXPECT_EQ(ended.exitCode, 0) << ended.err;
  EXPECT_EQ(kill(opener, 0), 0);  // it waits on the FIFO still: only its own end ends it
  EXPECT_EQ(kill(opener, SIGTERM), 0);
  for (int i = 0; i < 300 && kill(opener, 0) == 0; i++) usleep(10 * 1000);
  EXPECT_NE(kill(opener, 0), 0);
}

// The README's tmux lines as they stand, the host's name replaced by the built one: the status
// shows the ticker, and the key binding opens its headline. A second tmux holds the first one's
// client in its pane and types the keys.
TEST(HostOpen, TmuxSnippetShowsAndItsKeyOpens) {
  if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  std::string readme = ReadFile(std::string(RDFTICKER_SOURCE_DIR) + "/README.md");
  size_t block = readme.find("```tmux\n");
  ASSERT_NE(block, std::string::npos);
  block += 8;
  std::string snippet = readme.substr(block, readme.find("```", block) - block);
  ASSERT_NE(snippet.find("--open"), std::string::npos) << snippet;

  HttpServer server;
  server.ServeBytes("/news.rss", Feed("News", {{"Tmux story", "http://127.0.0.1/tmux"}}));
  User user(Settings(server, {{"News", server.Url("/news.rss")}}));
  TempDir sockets;  // short paths: a socket's path is limited to about 100 bytes
  std::string host = std::string(RDFTICKER_HOST_PATH) + " --module " + user.dir.module;
  WriteFile(sockets / "inner.conf", "set -g status-left ''\n" +
                                        ReplaceAll(snippet, "rdfticker-host", host));
  std::string env = "env -i PATH='" + user.bin + ":/usr/bin:/bin' LANG=C.UTF-8 TERM=xterm HOME='" +
                    user.home + "' TEMP='" + user.dir.temp + "' XDG_RUNTIME_DIR='" + user.runtime +
                    "' NO_PROXY=127.0.0.1 ";
  std::string outer = "tmux -S '" + (sockets / "o") + "' ";
  std::string start = env + outer + "-f /dev/null new-session -d -x 200 -y 4 \"tmux -u -S '" +
                      (sockets / "i") + "' -f '" + (sockets / "inner.conf") +
                      "' new-session 'sleep 600'\"";
  ASSERT_EQ(system(start.c_str()), 0);
  std::string status;
  for (int i = 0; i < 300 && status.find("News: Tmux story") == std::string::npos; i++) {
    std::string capture = sockets / "capture";
    system((outer + "capture-pane -p >'" + capture + "' 2>/dev/null").c_str());
    std::vector<std::string> lines = Lines(ReadFile(capture));
    status = lines.empty() ? "" : lines.back();
    if (status.find("News: Tmux story") == std::string::npos) usleep(100 * 1000);
  }
  system((outer + "send-keys C-b O").c_str());
  std::string opened = AwaitOpened(user);
  system((env + "tmux -S '" + (sockets / "i") + "' kill-server 2>/dev/null").c_str());
  system((outer + "kill-server 2>/dev/null").c_str());
  EXPECT_NE(status.find("News: Tmux story"), std::string::npos) << status;
  EXPECT_EQ(opened, "argc=1\narg=http://127.0.0.1/tmux\n");
}

}  // namespace

namespace {

// Three feeds of one list, the first with a picture, on a clock that would not reach the
// second within a run: --feed and --all reach each feed anyway, and leave the list as it was.
TEST(HostFeeds, FeedAndAllShowEachFeedOfTheList) {
  HttpServer server;
  std::string picture = "\x89PNG\r\n\x1a\n picture";
  server.ServeBytes("/a.png", picture, 200, "image/png");
  server.ServeBytes("/a.rss",
                    ReplaceAll(Feed("A", {{"A one", "http://127.0.0.1/a1"}, {"A two", "http://127.0.0.1/a2"}}),
                               "<channel>", "<channel><image><url>" + server.Url("/a.png") + "</url></image>"));
  server.ServeBytes("/b.rss", Feed("B", {{"B one", "http://127.0.0.1/b1"}}));
  server.ServeBytes("/c.rss", Feed("C", {{"C one", "http://127.0.0.1/c1"}}));
  User user(Settings(server, {{"Feed A", server.Url("/a.rss")},
                              {"Feed B", server.Url("/b.rss")},
                              {"Feed C", server.Url("/c.rss")}}));
  std::string settings = ReadFile(user.dir.settings);
  std::string pictureFile = user.dir.cacheDir() + "/Feed A.png";
  struct Case {
    std::vector<std::string> args;
    std::string out;  // "#" stands for the picture's file
  };
  const Case cases[] = {
      {{"--feed", "2", "--count", "1"}, "Feed B\nB one\nNO IMAGE FOUND\n"},
      {{"--feed=3", "--no-picture"}, "Feed C\nC one\n"},
      {{"--all", "--count", "1", "--no-picture"}, "Feed A\nA one\n\nFeed B\nB one\n\nFeed C\nC one\n"},
      {{"--all", "--count", "2", "--links"},
       "Feed A\nA one <http://127.0.0.1/a1>\nA two <http://127.0.0.1/a2>\n#\n\n"
       "Feed B\nB one <http://127.0.0.1/b1>\nNO IMAGE FOUND\n\n"
       "Feed C\nC one <http://127.0.0.1/c1>\nNO IMAGE FOUND\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "--once");
    HostRun run = user.Run(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, ReplaceAll(c.out, "#", pictureFile));
    // --no-picture fetched none; the first run with the picture did.
    EXPECT_EQ(server.Requests("/a.png"), c.args.back() == "--links" ? 1 : 0);
  }
  EXPECT_EQ(ReadFile(pictureFile), picture);

  // conky draws the picture from a path without spaces: a link to the copy.
  HostRun conky = user.Run({"--once", "--all", "--format", "conky", "--count", "1",
                            "--image-options", "-p 0,70 -s 64x64"});
  std::vector<std::string> drawn = Lines(conky.out);
  ASSERT_EQ(drawn.size(), 9u) << conky.out;
  EXPECT_EQ(drawn[0], "Feed A");
  std::string link = user.home + "/.cache/rdfticker/pictures/";
  ASSERT_EQ(drawn[2].compare(0, 8 + link.size(), "${image " + link), 0) << drawn[2];
  EXPECT_EQ(drawn[2].substr(drawn[2].size() - 22), ".png -p 0,70 -s 64x64}");
  std::string linked = drawn[2].substr(8, drawn[2].size() - 8 - 18);
  EXPECT_EQ(ReadLinkOf(linked), pictureFile);
  EXPECT_EQ((std::vector<std::string>{drawn[3], drawn[4], drawn[5]}),
            (std::vector<std::string>{"", "Feed B", "B one"}));  // no NO IMAGE FOUND line

  HostRun json = user.Run({"--once", "--all", "--json", "--count", "1"});
  std::vector<std::string> lines = Lines(json.out);
  ASSERT_EQ(lines.size(), 3u) << json.out;
  const char* alts[] = {"Feed A", "Feed B", "Feed C"};
  for (size_t i = 0; i < 3; i++) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string why;
    ASSERT_TRUE(ParseFlatJson(lines[i], &fields, &why)) << why;
    EXPECT_EQ(Field(fields, "alt"), alts[i]);
  }

  HostRun watch = user.Run({"--watch", "--feed", "2", "--max-lines", "1"});
  EXPECT_EQ(watch.out, "Feed B: B one\n");

  HostRun beyond = user.Run({"--once", "--feed", "4"});
  EXPECT_EQ(beyond.exitCode, 2);
  EXPECT_NE(beyond.err.find("lists 3 feeds"), std::string::npos) << beyond.err;
  for (const std::vector<std::string>& bad :
       {std::vector<std::string>{"--watch", "--all"}, {"--all", "--feed", "1"}, {"--feed", "0"}}) {
    EXPECT_EQ(user.Run(bad).exitCode, 2) << bad[0] << " " << bad[1];
  }

  // The user's list untouched, and nothing left of the copies made for one run, nor of one
  // whose host was killed (no process has the number 2^22 + 1: above the kernel's limit), one
  // of its files still being written.
  std::string run = user.home + "/.cache/rdfticker/run/rdfticker-4194305-0123456789abcdef";
  const std::string left[] = {run + ".ini", run + ".so", run + ".so.fedcba9876543210.~new"};
  for (const std::string& file : left) WriteFile(file, "[Ticker Options]\n");
  EXPECT_EQ(user.Run({"--once", "--feed", "1", "--no-picture"}).exitCode, 0);
  for (const std::string& file : left) EXPECT_FALSE(FileExists(file)) << file;
  EXPECT_EQ(ReadFile(user.dir.settings), settings);

  // A copy is loaded from there: a place others may write (or its parent) is refused.
  for (const std::string& place : {user.home + "/.cache/rdfticker/run", user.home + "/.cache/rdfticker"}) {
    SCOPED_TRACE(place);
    chmod(place.c_str(), 0777);
    HostRun refused = user.Run({"--once", "--feed", "1"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find(place + ": not a directory of your own that only you may write"),
              std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
    chmod(place.c_str(), 0700);
  }
  EXPECT_EQ(Names(user.home + "/.cache/rdfticker/run"), std::vector<std::string>{});
}

// A link planted where the one-run copies go, to the user's documents (whose files look like the
// copies of an older host, or even of this one): refused before anything is swept or written
// there, so nothing of the documents is deleted and nothing added. The same for the place of
// the links to pictures that conky is given.
TEST(HostFeeds, APlantedLinkAtTheRunPlaceIsRefusedBeforeAnySweep) {
  HttpServer server;
  server.ServeBytes("/a.png", "\x89PNG\r\n\x1a\n picture", 200, "image/png");
  server.ServeBytes("/a.rss", ReplaceAll(Feed("A", {{"A one", "http://127.0.0.1/a1"}}), "<channel>",
                                         "<channel><image><url>" + server.Url("/a.png") + "</url></image>"));
  User user(Settings(server, {{"Feed A", server.Url("/a.rss")}}));
  std::string documents = user.dir.dir / "Documents";
  ASSERT_EQ(mkdir(documents.c_str(), 0700), 0);
  std::vector<std::string> decoys = {"IMG-20231224.jpg", "draft-31337.docx", "rdfticker-4194305-0123456789abcdef.ini",
                                     "rdfticker-4194305.so", "report-2023.pdf"};
  for (const std::string& name : decoys) WriteFile(documents + "/" + name, name);
  std::string place = user.home + "/.cache/rdfticker";
  ASSERT_EQ(system(("mkdir -p '" + place + "'").c_str()), 0);
  ASSERT_EQ(symlink(documents.c_str(), (place + "/run").c_str()), 0);
  for (const char* which : {"--feed=1", "--all"}) {
    SCOPED_TRACE(which);
    HostRun run = user.Run({"--once", which, "--no-picture"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(place + "/run: a symbolic link, not a directory of your own"),
              std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    std::vector<std::string> names = Names(documents);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, decoys);
  }
  ASSERT_EQ(symlink(documents.c_str(), (place + "/pictures").c_str()), 0);
  HostRun conky = user.Run({"--once", "--format", "conky", "--count", "1"});
  EXPECT_EQ(conky.exitCode, 0) << conky.err;
  EXPECT_NE(conky.out.find("${image " + user.dir.cacheDir() + "/Feed A.png}"), std::string::npos)
      << conky.out;
  std::vector<std::string> names = Names(documents);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, decoys);
}

// Another user (nobody, through setpriv) makes the host's directory first, writable by all, in
// a shared cache place where the user's XDG_CACHE_HOME points: the copies for --config and for
// --feed are refused there, and nothing is made or written in it; the same for a cache place
// that other user owns.
TEST(HostFeeds, ANeighboursDirectoryOnTheWayIsRefused) {
  if (geteuid() != 0 || system("command -v setpriv >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and setpriv, to be another user";
  HttpServer server;
  server.ServeBytes("/a.rss", Feed("A", {{"A one", "http://127.0.0.1/a1"}}));
  User user(Settings(server, {{"Feed A", server.Url("/a.rss")}}));
  chmod(user.dir.dir.path.c_str(), 0711);  // the neighbour may pass through to the shared place
  std::string shared = user.dir.dir / "shared";
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  chmod(shared.c_str(), 01777);
  std::string as = "setpriv --reuid=nobody --regid=65534 --clear-groups ";
  ASSERT_EQ(system((as + "mkdir -m 0777 '" + shared + "/rdfticker' '" + shared + "/theirs'").c_str()), 0);
  struct Case {
    const char* cache;    // XDG_CACHE_HOME under the test's directory
    const char* refused;  // the directory the refusal names
  };
  const Case cases[] = {{"shared", "shared/rdfticker"}, {"shared/theirs", "shared/theirs"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cache);
    Environment env = user.Env();
    for (auto& setting : env)
      if (setting.first == "XDG_CACHE_HOME") setting.second = user.dir.dir / c.cache;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--config", user.dir.settings, "--once"},
          {"--module", user.dir.module, "--feed", "1", "--once"}}) {
      HostRun run = RunHost(args, env, user.dir.dir.path);
      EXPECT_EQ(run.exitCode, 1) << args[0];
      EXPECT_NE(run.err.find(user.dir.dir / c.refused + ": "), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Names(shared + "/rdfticker"), std::vector<std::string>{});
    EXPECT_EQ(Names(shared + "/theirs"), std::vector<std::string>{});
  }
}

// --open N opens headline N of the feed a watch shows, which the rotation may have moved on.
TEST(HostFeeds, OpenNumberFollowsTheFeedTheWatchShows) {
  HttpServer server;
  server.ServeBytes("/a.rss", Feed("A", {{"A one", "http://127.0.0.1/a1"}}));
  server.ServeBytes("/b.rss", Feed("B", {{"B one", "http://127.0.0.1/b1"}, {"B two", "http://127.0.0.1/b2"}}));
  User user(Settings(server, {{"Feed A", server.Url("/a.rss")}, {"Feed B", server.Url("/b.rss")}}, 1));
  EXPECT_EQ(user.Run({"--open", "1"}).exitCode, 0);
  EXPECT_EQ(user.Opened(), "argc=1\narg=http://127.0.0.1/a1\n");  // no watch: the first feed
  HostRun watch = user.Run({"--watch", "--count", "1", "--interval", "0.05", "--max-lines", "2"});
  EXPECT_EQ(Lines(watch.out), (std::vector<std::string>{"Feed A: A one", "Feed B: B one"}));
  EXPECT_EQ(user.Run({"--open", "2"}).exitCode, 0);
  EXPECT_EQ(user.Opened(), "argc=1\narg=http://127.0.0.1/b2\n");
}

}  // namespace

namespace {

// Settings files kept in the user's configuration place or anywhere else, each run through a
// private copy of the module; the copy follows an upgrade of the module it was made from.
TEST(HostConfig, SettingsFilesSideBySideAndAfterTheModuleChanges) {
  HttpServer server;
  server.ServeBytes("/a.rss", Feed("A", {{"A one", "http://127.0.0.1/a1"}}));
  server.ServeBytes("/b.rss", Feed("B", {{"B one", "http://127.0.0.1/b1"}}));
  User user("");
  std::string config = user.home + "/.config/rdfticker/rdfticker.ini";
  std::string other = user.dir.dir / "elsewhere/bar.ini";
  ASSERT_EQ(system(("mkdir -p '" + user.home + "/.config/rdfticker' '" + user.dir.dir.path +
                    "/elsewhere'").c_str()), 0);
  // Without DownloadInterval: the module's unload adds it, through the link, to the file itself.
  std::string first = ReplaceAll(Settings(server, {{"Mine", server.Url("/a.rss")}}),
                                 "DownloadInterval=60\n", "; my own comment\n");
  WriteFile(config, first);
  WriteFile(other, Settings(server, {{"Other", server.Url("/b.rss")}}));
  std::string installed = user.dir.module;

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const Case cases[] = {
      {{}, "Mine\nA one\n"},                                  // the default place
      {{"--config", other}, "Other\nB one\n"},                // a file named
      {{"--module", installed, "--config", other}, "Other\nB one\n"},
      {{"--module", installed}, "Invalid configuration file for plugin\n"},  // no --config: none
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "default" : c.args[0]);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--once", "--count", "1", "--no-picture"});
    // The host finds the module itself when none is named: the build's, copied.
    HostRun run = RunHost(args, user.Env(), user.dir.dir.path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
  std::string text = ReadFile(config);
  EXPECT_EQ(ReplaceAll(text, "DownloadInterval=60\n", ""), first) << text;
  EXPECT_NE(text.find("DownloadInterval=60\n"), std::string::npos) << text;
  struct stat st;
  ASSERT_EQ(lstat(config.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));

  // Two copies, one per settings file, each reading its file through a link.
  std::string copies = user.home + "/.cache/rdfticker/config";
  std::vector<std::string> made = Names(copies);
  ASSERT_EQ(made.size(), 2u);
  for (const std::string& name : made) {
    char target[4096] = "";
    ssize_t n = readlink((copies + "/" + name + "/rdfticker.ini").c_str(), target, sizeof target - 1);
    ASSERT_GT(n, 0);
    std::string linked(target, static_cast<size_t>(n));
    EXPECT_TRUE(linked == config || linked == other) << linked;
  }

  // An upgrade of the module (here: bytes the loader ignores added at its end) reaches the copy
  // at the next run; the copy stays in use.
  std::string copy = copies + "/" + made[0] + "/rdfticker.so";
  std::string copyOther = copies + "/" + made[1] + "/rdfticker.so";
  std::string viaOther = RealPath(other) == RealPath(ReadLinkOf(copies + "/" + made[0] + "/rdfticker.ini"))
                             ? copy : copyOther;
  WriteFile(installed, ReadFile(installed) + "upgraded");
  HostRun run = RunHost({"--module", installed, "--config", other, "--once", "--count", "1",
                         "--no-picture"}, user.Env(), user.dir.dir.path);
  EXPECT_EQ(run.out, "Other\nB one\n") << run.err;
  EXPECT_EQ(ReadFile(viaOther), ReadFile(installed));

  // --status names the copy and the file it reads.
  HostRun status = RunHost({"--config", other, "--status"}, user.Env(), user.dir.dir.path);
  EXPECT_NE(status.out.find("a link to " + other), std::string::npos) << status.out;

  HostRun missing = RunHost({"--config", user.dir.dir / "absent.ini", "--once"}, user.Env(),
                            user.dir.dir.path);
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("--init"), std::string::npos) << missing.err;
}

// A relative HOME names places under whatever directory the host runs in: it counts as no home,
// as a relative XDG_* value does, and what needs the user's places is refused with a message.
TEST(HostConfig, RelativeHomeIsNoHome) {
  HttpServer server;
  server.ServeBytes("/a.rss", Feed("A", {{"A one", "http://127.0.0.1/a1"}}));
  User user(Settings(server, {{"Mine", server.Url("/a.rss")}}));
  std::string relative = "relative-home-" + std::to_string(static_cast<long>(getpid()));
  Environment env = user.Env();
  for (auto& setting : env)
    if (setting.first == "HOME" || setting.first == "XDG_RUNTIME_DIR") setting.second = "";
  env.push_back({"HOME", relative});
  struct Case {
    std::vector<std::string> args;
    const char* said;
  };
  const Case cases[] = {
      {{"--config", user.dir.settings, "--once"}, "no cache place: HOME is not set to an absolute path"},
      {{"--module", user.dir.module, "--feed", "1", "--once"},
       "no cache place: HOME is not set to an absolute path"},
      {{"--init"}, "no configuration place: HOME is not set to an absolute path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    HostRun run = RunHost(c.args, env, user.dir.dir.path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  HostRun watch = RunHost({"--module", user.dir.module, "--watch", "--max-lines", "1"}, env,
                          user.dir.dir.path);
  EXPECT_EQ(watch.out, "Mine: A one\n");
  EXPECT_NE(watch.err.find("--open will not find what this shows: no private directory"),
            std::string::npos) << watch.err;
  EXPECT_FALSE(FileExists(relative));
}

// --init writes the example settings (the modern reading on) where --config looks, and never
// over a file that is there.
TEST(HostConfig, InitWritesTheStarterFileOnce) {
  User user("");
  std::string example = ReadFile(std::string(RDFTICKER_SOURCE_DIR) + "/examples/rdfticker.ini");
  ASSERT_NE(example.find("\nModernFeeds=1\n"), std::string::npos);
  // The line to change for feeds on this machine, left as a comment: the default check stands.
  ASSERT_NE(example.find("\n;ProbeAddress=\n"), std::string::npos);
  std::string config = user.home + "/.config/rdfticker/rdfticker.ini";
  std::string named = user.dir.dir / "named.ini";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--init"}, {"--init", "--config", named}}) {
    SCOPED_TRACE(args.size());
    std::string target = args.size() == 1 ? config : named;
    HostRun run = RunHost(args, user.Env(), user.dir.dir.path);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(target), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("feeds on this machine, or no internet: set ProbeAddress="),
              std::string::npos) << run.out;
    EXPECT_EQ(ReadFile(target), example);
    WriteFile(target, "; mine\n");
    HostRun again = RunHost(args, user.Env(), user.dir.dir.path);
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_NE(again.err.find("is there already"), std::string::npos) << again.err;
    EXPECT_EQ(ReadFile(target), "; mine\n");
  }
}

}  // namespace

namespace {

const char kOpml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<opml version=\"1.0\"><head><title>Subscriptions</title></head><body>\n"
    "<outline text=\"Folder\" title=\"Folder\">\n"
    "  <outline type=\"rss\" text=\"Harbour &amp; Sea\" title=\"Harbour &amp; Sea\"\n"
    "           xmlUrl=\"http://127.0.0.1/h.rss?a=1&amp;b=2\" htmlUrl=\"http://127.0.0.1/\"/>\n"
    "  <outline type=\"rss\" text=\"Caf\xC3\xA9 \xE2\x98\x95  &lt;news&gt;\" xmlUrl=\"http://127.0.0.1/t.rss\"/>\n"
    "</outline>\n"
    "<outline type=\"rss\" title=\"Listed already\" xmlUrl=\"http://127.0.0.1/existing.rss\"/>\n"
    "<outline type=\"rss\" title=\"Pipe|Name\" text=\"ignored\" xmlUrl=\"http://127.0.0.1/p.rss\"/>\n"
    "<outline type=\"rss\" title=\"Existing\" xmlUrl=\"http://127.0.0.1/other.rss\"/>\n"
    "<outline type=\"rss\" xmlUrl=\"http://127.0.0.1/bare.rss\"/>\n"
    "<outline type=\"rss\" title=\"Twice\" xmlUrl=\"http://127.0.0.1/p.rss\"/>\n"
    "<outline text=\"no feed here\"/>\n"
    "</body></opml>\n";

const char kSettingsBefore[] =
    "; my feeds, by hand\n"
    "[Ticker Options]\n"
    "NumStreams=1\n"
    "ChangeEvery=8\n"
    "ModernFeeds=1\n"
    "\n"
    "; the list\n"
    "[Feed List]\n"
    "feed1=Existing|http://127.0.0.1/existing.rss\n"
    "\n"
    "[Elsewhere]\n"
    "feed2=not the list's\n";

// Import adds what the list lacks and changes no other line; export writes the list; a file
// imported into an empty one exports the same; a broken file changes nothing.
TEST(HostOpml, ImportKeepsTheFileExportRoundTripsBrokenChangesNothing) {
  User user(kSettingsBefore);
  std::string opml = user.dir.dir / "subscriptions.opml";
  WriteFile(opml, kOpml);
  HostRun run = user.Run({"--import-opml", opml});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("5 feeds added to " + user.dir.settings + ", 2 already listed"),
            std::string::npos) << run.out;
  EXPECT_EQ(ReadFile(user.dir.settings),
            "; my feeds, by hand\n"
            "[Ticker Options]\n"
            "NumStreams=6\n"
            "ChangeEvery=8\n"
            "ModernFeeds=1\n"
            "\n"
            "; the list\n"
            "[Feed List]\n"
            "feed1=Existing|http://127.0.0.1/existing.rss\n"
            "feed2=Harbour & Sea|http://127.0.0.1/h.rss?a=1&b=2\n"
            "feed3=Caf\xC3\xA9 \xE2\x98\x95 <news>|http://127.0.0.1/t.rss\n"
            "feed4=Pipe/Name|http://127.0.0.1/p.rss\n"
            "feed5=Existing (2)|http://127.0.0.1/other.rss\n"
            "feed6=http://127.0.0.1/bare.rss|http://127.0.0.1/bare.rss\n"
            "\n"
            "[Elsewhere]\n"
            "feed2=not the list's\n");
  HostRun again = user.Run({"--import-opml", opml});
  EXPECT_NE(again.out.find("0 feeds added"), std::string::npos) << again.out;

  HostRun exported = user.Run({"--export-opml"});
  EXPECT_EQ(exported.exitCode, 0) << exported.err;
  EXPECT_EQ(exported.out.compare(0, 38, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), 0);
  EXPECT_NE(exported.out.find("<opml version=\"2.0\">"), std::string::npos);
  EXPECT_NE(exported.out.find("<outline type=\"rss\" text=\"Harbour &amp; Sea\" title=\"Harbour "
                              "&amp; Sea\" xmlUrl=\"http://127.0.0.1/h.rss?a=1&amp;b=2\"/>"),
            std::string::npos) << exported.out;
  EXPECT_NE(exported.out.find("text=\"Caf\xC3\xA9 \xE2\x98\x95 &lt;news&gt;\""), std::string::npos);

  // Into a settings file of its own, then out again: the same document.
  std::string other = user.dir.dir / "other.ini";
  WriteFile(other, "");
  WriteFile(opml, exported.out);
  HostRun into = RunHost({"--config", other, "--import-opml", opml}, user.Env(), user.dir.dir.path);
  EXPECT_EQ(into.exitCode, 0) << into.err;
  EXPECT_EQ(ReadFile(other).compare(0, 30, "[Ticker Options]\nNumStreams=6\n"), 0) << ReadFile(other);
  HostRun back = RunHost({"--config", other, "--export-opml"}, user.Env(), user.dir.dir.path);
  EXPECT_EQ(back.out, exported.out);

  // Broken or foreign files: an error naming the place, the settings file untouched (the same
  // file, not a rewrite of it).
  struct stat before, after;
  ASSERT_EQ(stat(user.dir.settings.c_str(), &before), 0);
  std::string settings = ReadFile(user.dir.settings);
  const std::pair<const char*, const char*> broken[] = {
      {"<opml><body><outline xmlUrl=\"http://127.0.0.1/new.rss\"></body></opml>", "mismatched tag"},
      {"<opml><body><outline xmlUrl=\"http://127.0.0.1/new.rss\"/>", "no element found"},
      {"<rss><outline xmlUrl=\"http://127.0.0.1/new.rss\"/></rss>", "is no OPML"},
      {"", "no element found"},
  };
  for (const auto& c : broken) {
    SCOPED_TRACE(c.first);
    WriteFile(opml, c.first);
    HostRun bad = user.Run({"--import-opml", opml});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_NE(bad.err.find(c.second), std::string::npos) << bad.err;
    EXPECT_NE(bad.err.find("nothing was added"), std::string::npos) << bad.err;
  }
  HostRun absent = user.Run({"--import-opml", user.dir.dir / "absent.opml"});
  EXPECT_EQ(absent.exitCode, 1);
  EXPECT_NE(absent.err.find("absent.opml: not there; nothing was added"), std::string::npos) << absent.err;
  ASSERT_EQ(stat(user.dir.settings.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(ReadFile(user.dir.settings), settings);
}

}  // namespace

namespace {

// --add against pages of a loopback server: a feed as it is, a page naming feeds (the first, or
// the one picked), a page naming none, and what is neither.
TEST(HostAdd, AddsTheFeedOrTheOneItsPageNames) {
  HttpServer server;
  server.ServeBytes("/news.rss", "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>The "
                                 "&amp; News</title><item><title>x</title></item></channel></rss>");
  server.ServeBytes("/blog/atom.xml", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title type=\"text\">"
                                      "Blog Atom</title><entry><title>e</title></entry></feed>");
  server.ServeBytes("/feed.json", "{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": "
                                  "[{\"title\": \"i\"}], \"title\": \"Caf\\u00e9 JSON\"}");
  server.ServeBytes("/blog/", "<!DOCTYPE html><html><head><title>A blog</title>\n"
                              "<!-- <link rel=\"alternate\" type=\"application/rss+xml\" href=\"/old.rss\"> -->\n"
                              "<link rel=\"stylesheet\" href=\"/s.css\">\n"
                              "<LINK REL=\"Alternate\" TYPE=\"application/atom+xml\" TITLE=\"Atom\" HREF=\"atom.xml\">\n"
                              "<link rel='alternate' type='application/feed+json' href='//127.0.0.1:" +
                                  std::to_string(server.port()) + "/feed.json' title='JSON'/>\n"
                              "</head><body>hello</body></html>",
                    200, "text/html");
  server.ServeBytes("/plain/", "<!doctype html><html><head><title>No feeds</title></head></html>",
                    200, "text/html");
  server.Redirect("/moved.rss", "/news.rss");
  server.ServeBytes("/picture.png", "\x89PNG\r\n", 200, "image/png");
  User user("; mine\n[Ticker Options]\nNumStreams=0\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string added;  // the entry added, "" for none
    std::string said;   // on standard output or error
  };
  const std::string page = server.Url("/blog/");
  const Case cases[] = {
      {"a feed, its channel title", {"--add", server.Url("/news.rss")}, 0,
       "The & News|" + server.Url("/news.rss"), "1 feed added"},
      {"the same again", {"--add", server.Url("/news.rss")}, 0, "", "0 feeds added"},
      {"a redirect to a feed, added as given, named", {"--add", server.Url("/moved.rss"), "--name", "Moved"},
       0, "Moved|" + server.Url("/moved.rss"), "1 feed added"},
      {"a page: its first feed, relative, named by its own title", {"--add", page}, 0,
       "Blog Atom|" + server.Url("/blog/atom.xml"), "names 2 feeds"},
      {"a page: the second, JSON Feed", {"--add", page, "--pick", "2"}, 0,
       "Caf\xC3\xA9 JSON|" + server.Url("/feed.json"), "2* JSON"},
      {"a page: none so far", {"--add", page, "--pick", "3"}, 1, "", "the page names 2"},
      {"a page naming none", {"--add", server.Url("/plain/")}, 1, "", "is a page that names no feed"},
      {"neither", {"--add", server.Url("/picture.png")}, 1, "", "neither a feed nor an HTML page"},
      {"not there", {"--add", server.Url("/absent")}, 1, "", "answered 404"},
      {"not a web address", {"--add", "file:///etc/passwd"}, 2, "", "http or https"},
  };
  std::string expected = ReadFile(user.dir.settings);
  int count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun run = user.Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
    if (!c.added.empty()) {
      count++;
      std::string numbered = "NumStreams=" + std::to_string(count);
      expected = ReplaceAll(expected, "NumStreams=" + std::to_string(count - 1), numbered);
      if (count == 1) expected += "\n[Feed List]\n";
      expected += "feed" + std::to_string(count) + "=" + c.added + "\n";
    }
    EXPECT_EQ(ReadFile(user.dir.settings), expected);
  }
}

// A feed that cannot be had is not added unless --force says so: an address that answers 404,
// what is no feed, and a page whose feed link leads nowhere. A feed with white space before its
// declaration, or with HTML's names in its title, is read for its title as any other.
TEST(HostAdd, RefusesWhatCannotBeDownloadedUnlessForced) {
  HttpServer server;
  server.ServeBytes("/spaced.rss", "\n\r\n  <?xml version=\"1.0\"?>\n<rss><channel><title>Spaced"
                                   "</title></channel></rss>");
  server.ServeBytes("/bom.rss", "\xEF\xBB\xBF\n<?xml version=\"1.0\"?><rss><channel><title>Marked"
                                "</title></channel></rss>");
  server.ServeBytes("/named.rss", "<rss><channel><title>OSM Weekly &raquo; Caf&eacute; &amp;#8211; "
                                  "notes</title></channel></rss>");
  server.ServeBytes("/page/", "<html><head><title>Page</title><link rel=alternate "
                              "type=application/rss+xml title=\"Gone &#8211; caf&#xE9;\" href=gone.rss></head></html>",
                    200, "text/html");
  server.ServeBytes("/picture.png", "\x89PNG\r\n", 200, "image/png");
  User user("[Ticker Options]\nNumStreams=0\n");
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string added;  // the entry added, "" for none
    std::string said;   // on standard output or error
  };
  const Case cases[] = {
      {"white space before the declaration", {"--add", server.Url("/spaced.rss")}, 0,
       "Spaced|" + server.Url("/spaced.rss"), "1 feed added"},
      {"a byte order mark and white space", {"--add", server.Url("/bom.rss")}, 0,
       "Marked|" + server.Url("/bom.rss"), "1 feed added"},
      {"HTML's names in a feed's title", {"--add", server.Url("/named.rss")}, 0,
       "OSM Weekly \xC2\xBB Caf\xC3\xA9 \xE2\x80\x93 notes|" + server.Url("/named.rss"), "1 feed added"},
      {"404", {"--add", server.Url("/absent.rss")}, 1, "", "answered 404; nothing was added (--force"},
      {"404, forced", {"--add", server.Url("/absent.rss"), "--force"}, 0,
       host + "|" + server.Url("/absent.rss"), "added all the same"},
      {"no feed", {"--add", server.Url("/picture.png")}, 1, "", "neither a feed nor an HTML page"},
      {"no feed, forced and named", {"--add", server.Url("/picture.png"), "--force", "--name", "P"},
       0, "P|" + server.Url("/picture.png"), "added all the same"},
      {"a page's feed that is not there", {"--add", server.Url("/page/")}, 1, "",
       "cannot download the feed " + server.Url("/page/gone.rss") + ": the server answered 404"},
      {"the same, forced: the page's name for it", {"--add", server.Url("/page/"), "--force"}, 0,
       "Gone \xE2\x80\x93 caf\xC3\xA9|" + server.Url("/page/gone.rss"), "added all the same"},
  };
  std::string expected = ReadFile(user.dir.settings);
  int count = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun run = user.Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
    if (!c.added.empty()) {
      count++;
      expected = ReplaceAll(expected, "NumStreams=" + std::to_string(count - 1),
                            "NumStreams=" + std::to_string(count));
      if (count == 1) expected += "\n[Feed List]\n";
      expected += "feed" + std::to_string(count) + "=" + c.added + "\n";
    }
    EXPECT_EQ(ReadFile(user.dir.settings), expected);
  }
}

// With --config the file written is the user's, and that is the file --add names: not the link
// beside the module's private copy.
TEST(HostAdd, NamesTheUsersSettingsFile) {
  HttpServer server;
  server.ServeBytes("/news.rss", "<rss><channel><title>News</title></channel></rss>");
  User user("[Ticker Options]\nNumStreams=0\n");
  std::string file = user.home + "/mine.ini";
  WriteFile(file, "[Ticker Options]\nNumStreams=0\n");
  HostRun run = user.Run({"--config", file, "--add", server.Url("/news.rss")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("1 feed added to " + file + ","), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find(".cache"), std::string::npos) << run.out;
  EXPECT_NE(ReadFile(file).find("feed1=News|" + server.Url("/news.rss")), std::string::npos);
}

// So do --import-opml and --export-opml, and every message of the three about the file, when it
// is not there or cannot be read too: none names the link under the cache place.
TEST(HostAdd, EveryFeedListCommandNamesTheUsersSettingsFile) {
  HttpServer server;
  server.ServeBytes("/news.rss", "<rss><channel><title>News</title></channel></rss>");
  User user("[Ticker Options]\nNumStreams=0\n");
  std::string file = user.home + "/mine.ini";
  std::string opml = user.dir.dir / "feeds.opml";
  WriteFile(opml, "<opml><body><outline title=\"O\" xmlUrl=\"http://127.0.0.1/o.rss\"/></body></opml>");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exitCode;
    std::string said;
  };
  const Case cases[] = {
      // Not there yet: the command that makes it is the one for that file.
      {"add, no file", {"--add", server.Url("/news.rss")}, 1,
       "cannot read the settings file " + file + ": not there (rdfticker-host --init --config " +
           file + " writes a starter one)"},
      {"init", {"--init"}, 0, "wrote " + file + ":"},
      {"import", {"--import-opml", opml}, 0, "1 feed added to " + file + ","},
      {"export", {"--export-opml"}, 0, "xmlUrl=\"http://127.0.0.1/o.rss\""},
      {"import, the file too large", {"--import-opml", opml}, 1,
       "cannot read the settings file " + file + ": larger than"},
      {"export, the file too large", {"--export-opml"}, 1,
       "cannot read the settings file " + file + ": larger than"},
      {"add, the file too large", {"--add", server.Url("/news.rss")}, 1,
       "cannot read the settings file " + file + ": larger than"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name).find("too large") != std::string::npos)
      WriteFile(file, "[Ticker Options]\n" + std::string(1100000, ';') + "\n");
    std::vector<std::string> args = {"--config", file};
    args.insert(args.end(), c.args.begin(), c.args.end());
    HostRun run = c.args[0] == "--init" ? RunHost(args, user.Env(), user.dir.dir.path) : user.Run(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_NE((run.out + run.err).find(c.said), std::string::npos) << run.out << run.err;
    EXPECT_EQ((run.out + run.err).find(".cache"), std::string::npos) << run.out << run.err;
  }
}

}  // namespace

namespace {

// Now as a FileTime, less some minutes.
FileTime MinutesAgo(int minutes) {
  return (static_cast<uint64_t>(time(nullptr)) + 11644473600ULL) * kTicksPerSecond -
         static_cast<uint64_t>(minutes) * kTicksPerMinute;
}

std::string ClassOf(const std::string& line) {
  std::vector<std::pair<std::string, std::string>> fields;
  std::string why;
  if (!ParseFlatJson(line, &fields, &why)) return "not JSON: " + why + ": " + line;
  return Field(fields, "class");
}

// waybar's class says how current the shown copy is: ticker for a fresh one, stale for an old
// copy whose refresh failed, loading while another host's download of it runs.
TEST(HostJsonClass, StaleWhenTheRefreshFailedLoadingWhileADownloadRuns) {
  HttpServer server;
  std::string feed = Feed("F", {{"Old news", "http://127.0.0.1/old"}});
  server.ServeBytes("/fresh.rss", feed);
  server.ServeBytes("/broken.rss", "", 500);
  server.ServeStall("/slow.rss", 60000, feed);
  User user(Settings(server, {{"Fresh", server.Url("/fresh.rss")},
                              {"Broken", server.Url("/broken.rss")},
                              {"Slow", server.Url("/slow.rss")}}));
  mkdir(user.dir.cacheDir().c_str(), 0700);
  WriteFile(user.dir.cacheDir() + "/Broken.rdf", feed);
  SetLastWriteTime(user.dir.cacheDir() + "/Broken.rdf", MinutesAgo(75));

  HostRun fresh = user.Run({"--once", "--json", "--feed", "1"});
  EXPECT_EQ(ClassOf(fresh.out), "ticker feed-fresh feed-1") << fresh.err;
  HostRun stale = user.Run({"--once", "--json", "--feed", "2"});
  EXPECT_EQ(ClassOf(stale.out), "stale feed-broken feed-2") << stale.err;
  EXPECT_NE(stale.out.find("Old news"), std::string::npos) << stale.out;  // the old copy shown
  HostRun watched = user.Run({"--watch", "--json", "--feed", "2", "--max-lines", "1"});
  EXPECT_EQ(ClassOf(watched.out), "stale new feed-broken feed-2") << watched.err;

  HostProcess fetching = StartHost({"--module", user.dir.module, "--once", "--feed", "3"},
                                   user.Env(), user.dir.dir.path);
  for (int i = 0; i < 3000 && server.Requests("/slow.rss") == 0; i++) usleep(10 * 1000);
  ASSERT_EQ(server.Requests("/slow.rss"), 1);
  HostRun loading = user.Run({"--once", "--json", "--feed", "3"});
  server.EndStalls();
  FinishHost(&fetching);
  // The other run holds the lock for its download: the answer is a message, named by no feed.
  EXPECT_EQ(ClassOf(loading.out), "loading") << loading.out << loading.err;
}

}  // namespace
