// The pace of a running --watch, driven as a user drives it: the built host in child processes,
// --pause, --resume, --toggle-pause, --next and --previous sent to it from other runs of the
// host, a bar's buttons on its standard input, and what it prints read line by line.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/host_process.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

namespace {

const char kPaused[] = "\xE2\x8F\xB8 ";  // what a paused watch's text starts with

// A feed of the titles named, each linked to /<title>.
std::string Feed(const std::vector<std::string>& titles) {
  std::string feed = "<rss version=\"2.0\"><channel><title>News</title>";
  for (const std::string& title : titles)
    feed += "<item><title>" + title + "</title><link>http://127.0.0.1/" + title + "</link></item>";
  return feed + "</channel></rss>";
}

// A user with a private runtime place and a fake opener, and one or two feeds on the server.
struct User {
  ModuleDir dir;
  std::string home, runtime, bin, opened;

  User(const HttpServer& server, int feeds)
      : dir("[Ticker Options]\nNumStreams=" + std::to_string(feeds) +
            "\nChangeEvery=600\nDownloadInterval=60\nModernFeeds=1\nProbeAddress=" +
            server.Url("/") + "\n\n[Feed List]\nfeed1=News|" + server.Url("/news.rss") +
            "\nfeed2=Other|" + server.Url("/news.rss") + "\n") {
    home = dir.dir / "home";
    runtime = dir.dir / "runtime";
    bin = dir.dir / "bin";
    opened = dir.dir / "opened.log";
    for (const std::string& place : {home, runtime, bin}) mkdir(place.c_str(), 0700);
    WriteFile(bin + "/xdg-open", "#!/bin/sh\necho \"$1\" >>'" + opened + "'\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
  }

  Environment Env() const {
    return {{"TEMP", dir.temp},           {"HOME", home},          {"XDG_RUNTIME_DIR", runtime},
            {"XDG_CACHE_HOME", ""},       {"XDG_CONFIG_HOME", ""}, {"PATH", bin + ":/usr/bin:/bin"},
            {"NO_PROXY", "127.0.0.1"},    {"no_proxy", "127.0.0.1"}, {"http_proxy", ""},
            {"HTTP_PROXY", ""},           {"all_proxy", ""},       {"ALL_PROXY", ""}};
  }

  HostRun Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--module", dir.module});
    return RunHost(args, Env(), dir.dir.path);
  }

  HostProcess Watch(std::vector<std::string> args, bool input = false) const {
    args.insert(args.begin(), {"--module", dir.module, "--watch"});
    Environment env = Env();
    env.push_back({"BLOCK_NAME", "rdfticker"});
    env.push_back({"BLOCK_INSTANCE", ""});
    return StartHost(args, env, dir.dir.path, "", input);
  }

  // The control socket a watch made: the one entry of the private directory named so.
  std::string ControlSocket() const {
    std::string directory = runtime + "/rdfticker";
    for (const std::string& name : ListDirectory(directory))
      if (name.compare(0, 8, "control-") == 0) return directory + "/" + name;
    return "";
  }

  static std::vector<std::string> ListDirectory(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (struct dirent* entry = readdir(dir)) names.push_back(entry->d_name);
    closedir(dir);
    return names;
  }
};

// Sends the command, which must be taken, and reads the line the watch prints for it.
std::string After(const User& user, HostProcess* watch, const std::string& command,
                  std::vector<std::string> extra = {}) {
  extra.insert(extra.begin(), command);
  HostRun sent = user.Run(extra);
  EXPECT_EQ(sent.exitCode, 0) << command << ": " << sent.err;
  std::string line;
  if (!ReadHostLine(watch, &line, 30000)) return "<no line>";
  return line;
}

// Each command against a watch whose own pace is an hour: every line it prints is one a
// command brought, in the order the commands were sent.
TEST(HostPace, CommandsStepPauseAndResumeTheRunningWatch) {
  HttpServer server;
  server.ServeBytes("/news.rss", Feed({"One", "Two", "Three", "Four"}));
  User user(server, 1);
  HostProcess watch = user.Watch({"--count", "4", "--interval", "3600"});
  std::string line;
  ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
  EXPECT_EQ(line, "News: One");

  struct Step {
    const char* command;
    std::string line;  // what the watch prints next
  };
  const Step steps[] = {
      {"--next", "News: Two"},
      {"--next", "News: Three"},
      {"--previous", "News: Two"},
      {"--previous", "News: One"},
      {"--pause", std::string(kPaused) + "News: One"},
      {"--next", std::string(kPaused) + "News: Two"},  // a paused watch steps, and stays paused
      {"--resume", "News: Two"},
      {"--next", "News: Three"},  // back to where it was through what it showed
      {"--next", "News: Four"},   // and on to the module's next
      {"--toggle-pause", std::string(kPaused) + "News: Four"},
      {"--toggle-pause", "News: Four"},
      {"--next", "News: One"},  // after the last of --count the first again
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.command);
    EXPECT_EQ(After(user, &watch, step.command), step.line);
  }
  // A step back with nothing before it, and a pause of a paused watch, change nothing: the
  // line after them is the one the command after them brings.
  for (int i = 0; i < 4; i++) EXPECT_EQ(After(user, &watch, "--previous").find("News: "), 0u);
  HostRun more = user.Run({"--previous"});
  EXPECT_EQ(more.exitCode, 0) << more.err;
  EXPECT_EQ(After(user, &watch, "--pause").find(kPaused), 0u);
  EXPECT_EQ(user.Run({"--pause"}).exitCode, 0);
  EXPECT_EQ(After(user, &watch, "--resume").find("News: "), 0u);

  // --open opens what the watch shows after a step back, not what the module showed last.
  EXPECT_EQ(After(user, &watch, "--next"), "News: Two");
  EXPECT_EQ(After(user, &watch, "--previous"), "News: One");
  EXPECT_EQ(user.Run({"--open"}).exitCode, 0);
  EXPECT_EQ(ReadFile(user.opened), "http://127.0.0.1/One\n");

  // The channel is a socket of the user's own, mode 0600, gone when the watch ends.
  std::string socketPath = user.ControlSocket();
  struct stat st;
  ASSERT_EQ(lstat(socketPath.c_str(), &st), 0) << socketPath;
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  CloseHostOutput(&watch);
  EXPECT_EQ(FinishHost(&watch, 30000).exitCode, 0);
  EXPECT_EQ(user.ControlSocket(), "");
}

// A paused watch lets its steps pass: with a pace of 50 ms it prints nothing more until it is
// resumed, and then goes on from the headline it held. waybar sees the class paused.
TEST(HostPace, APausedWatchHoldsItsHeadlineAndSaysSo) {
  HttpServer server;
  server.ServeBytes("/news.rss", Feed({"One", "Two"}));
  User user(server, 1);
  HostProcess watch = user.Watch({"--count", "2", "--interval", "0.05", "--json"});
  std::string line;
  ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
  std::vector<std::pair<std::string, std::string>> fields;
  std::string why;
  // At this pace a step of its own may come out between the command's sending and its taking:
  // the paused line is the first that says so, and none after it is a step.
  HostRun sent = user.Run({"--pause"});
  ASSERT_EQ(sent.exitCode, 0) << sent.err;
  std::string paused;
  std::string classes;
  for (int steps = 0; steps < 100 && classes.substr(0, classes.find(' ')) != "paused"; steps++) {
    ASSERT_TRUE(ReadHostLine(&watch, &paused, 30000));
    ASSERT_TRUE(ParseFlatJson(paused, &fields, &why)) << why << paused;
    classes = Field(fields, "class");  // "new" beside it while a first showing lasts
  }
  EXPECT_EQ(classes.substr(0, classes.find(' ')), "paused");
  EXPECT_EQ(Field(fields, "text").find(kPaused), 0u) << paused;
  std::string held = Field(fields, "text").substr(strlen(kPaused));
  // Twenty of its steps: none shows (a slower machine only lets fewer of them pass).
  EXPECT_FALSE(ReadHostLine(&watch, &line, 1000)) << line;
  std::string resumed = After(user, &watch, "--resume");
  ASSERT_TRUE(ParseFlatJson(resumed, &fields, &why)) << why << resumed;
  EXPECT_EQ(Field(fields, "text"), held);
  classes = Field(fields, "class");
  EXPECT_EQ(classes.substr(0, classes.find(' ')), "ticker");
  ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));  // and it goes on by itself
  ASSERT_TRUE(ParseFlatJson(line, &fields, &why)) << why << line;
  EXPECT_NE(Field(fields, "text"), held);
  CloseHostOutput(&watch);
  EXPECT_EQ(FinishHost(&watch, 30000).exitCode, 0);
}

// A command finds only the watch of the same module, settings and --feed; with none running
// (never started, ended, or one killed that left its socket) it says so and exits 3.
TEST(HostPace, ACommandWithoutItsWatchExitsThree) {
  HttpServer server;
  server.ServeBytes("/news.rss", Feed({"One", "Two"}));
  User user(server, 2);
  for (const char* command : {"--pause", "--resume", "--toggle-pause", "--next", "--previous"}) {
    HostRun run = user.Run({command});
    EXPECT_EQ(run.exitCode, 3) << command;
    EXPECT_NE(run.err.find(std::string(command) + ": no --watch of " + user.dir.module + " runs"),
              std::string::npos) << run.err;
  }
  HostProcess watch = user.Watch({"--feed", "2", "--interval", "3600"});
  std::string line;
  ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
  EXPECT_EQ(line, "Other: One");
  EXPECT_EQ(user.Run({"--next"}).exitCode, 3);  // the whole list's watch: none runs
  EXPECT_EQ(After(user, &watch, "--next", {"--feed", "2"}), "Other: Two");
  std::string socketPath = user.ControlSocket();
  kill(watch.pid, SIGKILL);  // no chance to remove its socket
  FinishHost(&watch, 30000);
  struct stat st;
  ASSERT_EQ(lstat(socketPath.c_str(), &st), 0);
  HostRun stale = user.Run({"--next", "--feed", "2"});
  EXPECT_EQ(stale.exitCode, 3);
  EXPECT_NE(stale.err.find("no --watch of"), std::string::npos) << stale.err;

  // A socket someone else could use is not written to.
  chmod(socketPath.c_str(), 0666);
  HostRun open = user.Run({"--next", "--feed", "2"});
  EXPECT_EQ(open.exitCode, 3);
  EXPECT_NE(open.err.find("not a socket of your own that only you may use"), std::string::npos)
      << open.err;
}

// A second watch of the same settings takes the commands; the first, ending, leaves the second's
// socket in place.
TEST(HostPace, TheLatestWatchOfTheSettingsTakesTheCommands) {
  HttpServer server;
  server.ServeBytes("/news.rss", Feed({"One", "Two", "Three"}));
  User user(server, 1);
  HostProcess first = user.Watch({"--count", "3", "--interval", "3600"});
  std::string line;
  ASSERT_TRUE(ReadHostLine(&first, &line, 30000));
  HostProcess second = user.Watch({"--count", "3", "--interval", "3600"});
  ASSERT_TRUE(ReadHostLine(&second, &line, 30000));
  EXPECT_EQ(line, "News: One");
  CloseHostOutput(&first);
  EXPECT_EQ(FinishHost(&first, 30000).exitCode, 0);
  EXPECT_EQ(After(user, &second, "--next"), "News: Two");
  CloseHostOutput(&second);
  EXPECT_EQ(FinishHost(&second, 30000).exitCode, 0);
  EXPECT_EQ(user.Run({"--next"}).exitCode, 3);
}

// A bar's buttons on the watch's own block: 2 pauses and resumes, the wheel steps back (4) and
// on (5); another block's clicks do nothing.
TEST(HostPace, I3blocksButtonsPaceTheWatch) {
  HttpServer server;
  server.ServeBytes("/news.rss", Feed({"One", "Two", "Three"}));
  User user(server, 1);
  HostProcess watch = user.Watch({"--count", "3", "--interval", "3600", "--clicks"}, true);
  std::string line;
  ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
  EXPECT_EQ(line, "News: One");
  struct Click {
    std::string events;
    std::string line;
  };
  const Click clicks[] = {
      {"{\"name\":\"clock\",\"button\":5}\n{\"name\":\"rdfticker\",\"button\":5}\n", "News: Two"},
      {"{\"name\":\"rdfticker\",\"button\":5}\n", "News: Three"},
      {"{\"name\":\"rdfticker\",\"button\":4}\n", "News: Two"},
      {"{\"name\":\"clock\",\"button\":2}\n{\"name\":\"rdfticker\",\"button\":2}\n",
       std::string(kPaused) + "News: Two"},
      {"{\"name\":\"rdfticker\",\"button\":2}\n", "News: Two"},
  };
  for (const Click& click : clicks) {
    SCOPED_TRACE(click.events);
    ASSERT_EQ(write(watch.in, click.events.data(), click.events.size()),
              static_cast<ssize_t>(click.events.size()));
    ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
    EXPECT_EQ(line, click.line);
  }
  close(watch.in);
  watch.in = -1;
  CloseHostOutput(&watch);
  EXPECT_EQ(FinishHost(&watch, 30000).exitCode, 0);
}

// A command from another user's process is refused by the watch, whatever reached its socket:
// the socket is handed to a process run as nobody, whose datagram the kernel marks as nobody's.
TEST(HostPace, ACommandFromAnotherUsersProcessIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a process as another user";
  if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "setpriv is not installed";
  HttpServer server;
  server.ServeBytes("/news.rss", Feed({"One", "Two", "Three"}));
  User user(server, 1);
  HostProcess watch = user.Watch({"--count", "3", "--interval", "3600"});
  std::string line;
  ASSERT_TRUE(ReadHostLine(&watch, &line, 30000));
  EXPECT_EQ(line, "News: One");

  int sock = socket(AF_UNIX, SOCK_DGRAM, 0);
  ASSERT_GE(sock, 0);
  struct sockaddr_un address;
  memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::string path = user.ControlSocket();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  memcpy(address.sun_path, path.data(), path.size());
  ASSERT_EQ(connect(sock, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0);
  pid_t child = fork();
  if (child == 0) {
    dup2(sock, 3);
    execl("/usr/bin/setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
          "/bin/sh", "-c", "printf next >&3", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(sock);
  for (int i = 0; i < 300 && ReadFile(watch.errPath).find("was refused") == std::string::npos; i++)
    usleep(100 * 1000);  // the guard only ends a broken run
  EXPECT_NE(ReadFile(watch.errPath).find("a command from another user's process (uid 65534"),
            std::string::npos) << ReadFile(watch.errPath);
  // The refused one moved nothing: ours is the first step.
  EXPECT_EQ(After(user, &watch, "--next"), "News: Two");
  CloseHostOutput(&watch);
  EXPECT_EQ(FinishHost(&watch, 30000).exitCode, 0);
}

}  // namespace
