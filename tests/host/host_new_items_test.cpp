// New items through the built host: a --watch of copies of the built module against feeds of a
// loopback server the test starts, its record in the user's state place across runs, and
// --on-new with a fake notifier.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/host_process.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

namespace {

// An RSS feed of items, each a title and a link.
std::string Feed(const std::vector<std::pair<std::string, std::string>>& items) {
  std::string feed = "<rss version=\"2.0\"><channel><title>News</title>";
  for (const auto& item : items)
    feed += "<item><title>" + item.first + "</title><link>" + item.second + "</link></item>";
  return feed + "</channel></rss>";
}

// A user with a home of the test's own and the feed at /news.rss as their one feed.
struct User {
  HttpServer server;
  ModuleDir dir;
  std::string home;

  explicit User(const std::string& feed)
      : dir("[Ticker Options]\nNumStreams=1\nChangeEvery=600\nDownloadInterval=60\nModernFeeds=1\n"
            "ProbeAddress=" + server.Url("/") + "\n\n[Feed List]\nfeed1=News|" +
            server.Url("/news.rss") + "\n") {
    server.ServeBytes("/news.rss", feed);
    home = dir.dir / "home";
    mkdir(home.c_str(), 0700);
  }

  HostRun Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--module", dir.module, "--watch", "--interval", "0.05"});
    Environment env = {{"TEMP", dir.temp}, {"HOME", home}, {"XDG_RUNTIME_DIR", ""},
                       {"XDG_CACHE_HOME", ""}, {"XDG_STATE_HOME", ""}, {"NO_PROXY", "127.0.0.1"},
                       {"no_proxy", "127.0.0.1"}, {"http_proxy", ""}, {"HTTP_PROXY", ""}};
    return RunHost(args, env, dir.dir.path);
  }
};

std::vector<std::string> Names(const std::string& directory) {
  std::vector<std::string> names;
  DIR* dir = opendir(directory.c_str());
  while (struct dirent* entry = dir != nullptr ? readdir(dir) : nullptr)
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  if (dir != nullptr) closedir(dir);
  return names;
}

// What the headlines shown before are to the next watch: no longer new, in the line formats
// (no mark) and waybar's (no class new), while the one never shown is.
TEST(HostNewItems, MarkedOnceAcrossWatchesInLineAndJsonFormats) {
  User user(Feed({{"First", "http://127.0.0.1/1"}, {"Second", "http://127.0.0.1/2"},
                  {"Third", "http://127.0.0.1/3"}}));
  HostRun first = user.Run({"--count", "2", "--max-lines", "2", "--new-mark", "[new] "});
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(Lines(first.out), (std::vector<std::string>{"News: [new] First", "News: [new] Second"}));
  std::string state = user.home + "/.local/state/rdfticker";
  std::vector<std::string> records = Names(state);
  ASSERT_EQ(records.size(), 1u);
  struct stat st;
  ASSERT_EQ(stat((state + "/" + records[0]).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  HostRun again = user.Run({"--count", "2", "--max-lines", "2", "--new-mark", "[new] "});
  EXPECT_EQ(Lines(again.out), (std::vector<std::string>{"News: First", "News: Second"}));

  HostRun json = user.Run({"--count", "3", "--max-lines", "3", "--json"});
  std::vector<std::string> lines = Lines(json.out);
  ASSERT_EQ(lines.size(), 3u) << json.err;
  EXPECT_NE(lines[0].find("\"class\":[\"ticker\",\"feed-news\""), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("\"class\":[\"ticker\",\"feed-news\""), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("\"class\":[\"ticker\",\"new\",\"feed-news\""), std::string::npos) << lines[2];
}

// --on-new through the watch: the command with its own arguments and the feed, the title as
// the feed gave it (quotes, $(...) and all) and the link; nothing reaches the bar's output.
TEST(HostNewItems, OnNewRunsTheCommandWithTheHeadlineAsArguments) {
  std::string title = "It's \"$(touch ran)\" `touch ran`; echo $HOME";
  User user(Feed({{title, "http://127.0.0.1/1?a=1&amp;b=2"}}));
  std::string out = user.dir.dir / "notified";
  mkdir(out.c_str(), 0700);
  HostRun run = user.Run({"--max-lines", "1", "--on-new", RDFTICKER_FAKE_NOTIFIER, out, "-u", "low"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"News: " + title})) << run.err;
  // The watch does not wait for the command; this guard only ends a broken run. The notifier's
  // file is whole once renamed from its ".new" name.
  auto whole = [&]() {
    std::vector<std::string> names;
    for (const std::string& name : Names(out))
      if (name.size() < 4 || name.compare(name.size() - 4, 4, ".new") != 0) names.push_back(name);
    return names;
  };
  for (int i = 0; i < 600 && whole().empty(); i++) usleep(50 * 1000);
  std::vector<std::string> said = whole();
  ASSERT_EQ(said.size(), 1u);
  std::string args = ReadFile(out + "/" + said[0]);
  std::string link = "http://127.0.0.1/1?a=1&b=2";
  std::string expected = "argc 5\narg 2 -u\narg 3 low\narg 4 News\narg " +
                         std::to_string(title.size()) + " " + title + "\narg " +
                         std::to_string(link.size()) + " " + link + "\n";
  EXPECT_EQ(args.compare(0, expected.size(), expected), 0) << args;
  EXPECT_FALSE(FileExists(user.dir.dir / "ran"));
}

}  // namespace
