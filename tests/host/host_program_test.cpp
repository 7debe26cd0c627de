// rdfticker-host driven as a user drives it: the built host in a child process, loading a copy
// of the built module, which fetches the sample feeds of examples/demo from a loopback server.
#include <dlfcn.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/host_process.h"
#include "tests/host/hostile_text.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

namespace {

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string DemoFile(const std::string& name) {
  return ReadFile(std::string(RDFTICKER_SOURCE_DIR) + "/examples/demo/" + name);
}

// The demo's feeds and pictures on a loopback server, their addresses moved to its port.
struct DemoServer {
  HttpServer server;
  std::string host;  // "127.0.0.1:<port>"

  DemoServer() : host("127.0.0.1:" + std::to_string(server.port())) {
    for (const char* feed : {"harbour.rss", "observatory.rdf", "allotment.rss"})
      server.ServeBytes(std::string("/") + feed,
                        ReplaceAll(DemoFile(feed), "127.0.0.1:8642", host));
    for (const char* picture : {"harbour.png", "observatory.png"})
      server.ServeBytes(std::string("/") + picture, DemoFile(picture), 200, "image/png");
  }

  // A settings file for the feeds named (display name, path on this server).
  std::string Settings(const std::vector<std::pair<std::string, std::string>>& feeds,
                       int changeEvery = 5, bool withInterval = true) const {
    std::string text = "[Ticker Options]\nNumStreams=" + std::to_string(feeds.size()) +
                       "\nChangeEvery=" + std::to_string(changeEvery) + "\n";
    if (withInterval) text += "DownloadInterval=60\n";
    text += "ProbeAddress=http://" + host + "/\n\n[Feed List]\n";
    for (size_t i = 0; i < feeds.size(); i++)
      text += "feed" + std::to_string(i + 1) + "=" + feeds[i].first + "|http://" + host +
              feeds[i].second + "\n";
    return text;
  }
};

const std::pair<std::string, std::string> kHarbour = {"Harbour Gazette", "/harbour.rss"};
const std::pair<std::string, std::string> kObservatory = {"Hilltop Observatory", "/observatory.rdf"};
const std::pair<std::string, std::string> kAllotment = {"Allotment Society", "/allotment.rss"};

// The child's environment: its own cache parent and home, and no proxy before loopback.
Environment HostEnvironment(const ModuleDir& dir) {
  std::string home = dir.dir / "home";
  mkdir(home.c_str(), 0700);
  return {{"TEMP", dir.temp},         {"HOME", home},        {"NO_PROXY", "127.0.0.1,localhost"},
          {"no_proxy", "127.0.0.1"}, {"http_proxy", ""},    {"HTTP_PROXY", ""},
          {"https_proxy", ""},       {"all_proxy", ""},     {"ALL_PROXY", ""}};
}

HostRun RunWith(const ModuleDir& dir, std::vector<std::string> args) {
  args.insert(args.begin(), {"--module", dir.module});
  return RunHost(args, HostEnvironment(dir), dir.dir.path);
}

const char kGulls[] =
    "Lighthouse keeper counts 1,204 gulls in one afternoon, then loses count, starts again, gets "
    "to 1,198, decides the gulls are moving on purpose, and writes a long letter to the Gazette "
    "about the difficulty of counting birds that will not hold still for even";

TEST(HostOnce, PrintsNameHeadlinesAndPictureOfSampleFeeds) {
  struct Case {
    const char* name;
    std::pair<std::string, std::string> feed;
    std::vector<std::string> args;
    std::string expected;  // "@" stands for the server, "#" for the cache directory
  };
  const Case cases[] = {
      {"RSS 2.0 with links: entities decoded, long title cut, picture fetched",
       kHarbour,
       {"--once", "--links"},
       "Harbour Gazette\n"
       "Ferry & foot passengers return after the winter refit <http://@/harbour/ferry-refit.html>\n"
       "Harbourmaster's notice: \"Mind the eel traps\" <http://@/harbour/eel-traps.html>\n" +
           std::string(kGulls) + " <http://@/harbour/gulls.html>\n" +
           "Crab festival: tickets $3 at the quay... <http://@/harbour/crab-festival.html>\n"
           "#/Harbour Gazette.png\n"},
      {"RDF with item attributes, --count 2",
       kObservatory,
       {"--count", "2"},
       "Hilltop Observatory\n"
       "Faint comet spotted low in the west after sunset\n"
       "Dome shutter fixed & oiled: no more squeaking\n"
       "#/Hilltop Observatory.png\n"},
      {"CDATA title, %l inside a title, fewer headlines than asked, no picture",
       kAllotment,
       {"--links"},
       "Allotment Society\n"
       "Marrow <vs> courgette: the committee decides <http://@/allotment/marrow.html>\n"
       "Leaf mould: 100%lovely, 0% effort <http://@/allotment/leaf-mould.html>\n"
       "Seed swap moved to the church hall <http://@/allotment/seed-swap.html>\n"
       "NO IMAGE FOUND\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemoServer demo;
    ModuleDir dir(demo.Settings({c.feed}));
    HostRun run = RunWith(dir, c.args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::string expected = ReplaceAll(ReplaceAll(c.expected, "@", demo.host), "#", dir.cacheDir());
    EXPECT_EQ(run.out, expected);
  }
  DemoServer demo;
  ModuleDir dir(demo.Settings({kHarbour}));
  RunWith(dir, {"--once"});
  EXPECT_EQ(ReadFile(dir.cacheDir() + "/Harbour Gazette.png"), DemoFile("harbour.png"));
}

// With the background refresh on, the picture whose path --once answered is fetched after its
// calls: the run lets its output go at once and ends when the download has, so the picture is
// there for the reader (conky's ${image}) rather than abandoned at the unload. So it is when
// another option is on beside it, which the report names after it.
TEST(HostOnce, ABackgroundPictureDownloadEndsBeforeTheRunDoes) {
  for (const char* options : {"RefreshInBackground=1\n", "RefreshInBackground=1\nSkipFailingFeeds=1\n"}) {
    SCOPED_TRACE(options);
    DemoServer demo;
    demo.server.ServeStall("/harbour.png", 1500, DemoFile("harbour.png"));
    ModuleDir dir(ReplaceAll(demo.Settings({kHarbour}), "[Ticker Options]\n",
                             std::string("[Ticker Options]\n") + options));
    HostProcess host = StartHost({"--module", dir.module, "--once", "--count", "1"},
                                 HostEnvironment(dir), dir.dir.path);
    // The whole answer, and the end of the output, come before the picture's download ends.
    std::string line, said;
    while (ReadHostLine(&host, &line)) said += line + "\n";
    EXPECT_EQ(said, "Harbour Gazette\nFerry & foot passengers return after the winter refit\n" +
                        dir.cacheDir() + "/Harbour Gazette.png\n");
    EXPECT_FALSE(FileExists(dir.cacheDir() + "/Harbour Gazette.png"));
    demo.server.EndStalls();
    HostRun run = FinishHost(&host);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadFile(dir.cacheDir() + "/Harbour Gazette.png"), DemoFile("harbour.png"));
  }
}

TEST(HostJson, OneObjectPerLookWithMarkupEscapedAndErrorsMarked) {
  struct Case {
    const char* name;
    std::string settings;  // "" for the demo server's settings of feed
    std::pair<std::string, std::string> feed;
    std::vector<std::string> args;
    std::string text, tooltip, cssClass, alt;  // "@" stands for the server
  };
  DemoServer demo;
  demo.server.ServeBytes("/latin1.rss",
                         "<rss><channel><item><title>Caf\xe9 \"open\"\ttoday\n</title>"
                         "<link>http://x/?a=1&amp;b=2</link></item></channel></rss>");
  const Case cases[] = {
      {"markup escaped, links in the tooltip", "", kAllotment, {"--json", "--count", "2"},
       "Allotment Society: Marrow &lt;vs&gt; courgette: the committee decides",
       "Allotment Society\n"
       "Marrow &lt;vs&gt; courgette: the committee decides\nhttp://@/allotment/marrow.html\n"
       "Leaf mould: 100%lovely, 0% effort\nhttp://@/allotment/leaf-mould.html",
       "ticker feed-allotment-society feed-1", "Allotment Society"},
      {"ampersand escaped", "", kHarbour, {"--json", "--count=1"},
       "Harbour Gazette: Ferry &amp; foot passengers return after the winter refit",
       "Harbour Gazette\nFerry &amp; foot passengers return after the winter refit\n"
       "http://@/harbour/ferry-refit.html",
       "ticker feed-harbour-gazette feed-1", "Harbour Gazette"},
      {"bytes that are not UTF-8 read as Latin-1, white space made one line", "",
       {"Latin", "/latin1.rss"}, {"--json"},
       "Latin: Caf\xc3\xa9 \"open\" today", "Latin\nCaf\xc3\xa9 \"open\" today\nhttp://x/?a=1&amp;b=2",
       "ticker feed-latin feed-1", "Latin"},
      {"a feed that cannot be fetched", "", {"Broken", "/missing.rss"}, {"--json"},
       "Broken: ERROR: Internet connection failed.", "Broken\nERROR: Internet connection failed.",
       "error feed-broken feed-1", "Broken"},
      {"no feeds configured", "[Ticker Options]\nNumStreams=0\n", {}, {"--json"},
       "Invalid configuration file for plugin", "Invalid configuration file for plugin", "error",
       "error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleDir dir(c.settings.empty() ? demo.Settings({c.feed}) : c.settings);
    HostRun run = RunWith(dir, c.args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 1u) << run.out;
    std::vector<std::pair<std::string, std::string>> fields;
    std::string why;
    ASSERT_TRUE(ParseFlatJson(lines[0], &fields, &why)) << why << ": " << lines[0];
    EXPECT_EQ(Field(fields, "text"), ReplaceAll(c.text, "@", demo.host));
    EXPECT_EQ(Field(fields, "tooltip"), ReplaceAll(c.tooltip, "@", demo.host));
    EXPECT_EQ(Field(fields, "class"), c.cssClass);
    EXPECT_EQ(Field(fields, "alt"), c.alt);
  }
}

const char kFerry[] = "Harbour Gazette: Ferry & foot passengers return after the winter refit";
const char kComet[] = "Hilltop Observatory: Faint comet spotted low in the west after sunset";
const char kDome[] = "Hilltop Observatory: Dome shutter fixed & oiled: no more squeaking";
const char kOpenNight[] = "Hilltop Observatory: Open night on Friday (weather permitting)";

// Every run below ends by itself after a number of lines or seconds, whatever the machine's
// speed: the rotation is the module's clock, the host only shows what each poll answers.
TEST(HostWatch, ShowsFeedsRotatingAndHeadlinesCycling) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> feeds;
    int changeEvery;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"feeds rotate on the module's clock and wrap around", {kHarbour, kObservatory}, 1,
       {"--count", "1", "--max-lines", "3"}, {kFerry, kComet, kFerry}},
      {"headlines of one feed cycle and wrap at the first empty one", {kObservatory}, 5,
       {"--count", "5", "--max-lines", "4"}, {kComet, kDome, kOpenNight, kComet}},
      {"an unchanged answer is not printed again; the time limit ends the watch", {kObservatory},
       5, {"--count", "1", "--max-seconds", "0.5"}, {kComet}},
  };
  DemoServer demo;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleDir dir(demo.Settings(c.feeds, c.changeEvery));
    std::vector<std::string> args = {"--watch", "--interval", "0.05"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    HostRun run = RunWith(dir, args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out), c.expected);
  }
}

TEST(HostWatch, JsonLinesEachParse) {
  DemoServer demo;
  ModuleDir dir(demo.Settings({kHarbour, kObservatory}, 1));
  HostRun run = RunWith(dir, {"--watch", "--json", "--interval", "0.05", "--count", "1",
                              "--max-lines", "2"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> lines = Lines(run.out);
  ASSERT_EQ(lines.size(), 2u);
  const char* expectedAlt[] = {"Harbour Gazette", "Hilltop Observatory"};
  // The first watch: each item shown first.
  const char* expectedClass[] = {"ticker new feed-harbour-gazette feed-1",
                                 "ticker new feed-hilltop-observatory feed-2"};
  for (size_t i = 0; i < lines.size(); i++) {
    std::vector<std::pair<std::string, std::string>> fields;
    std::string why;
    ASSERT_TRUE(ParseFlatJson(lines[i], &fields, &why)) << why << ": " << lines[i];
    EXPECT_EQ(Field(fields, "alt"), expectedAlt[i]);
    EXPECT_EQ(Field(fields, "class"), expectedClass[i]);
  }
}

// The words and the template through the built host: a hidden headline is gone as if the feed
// had none (the next moves up, --count counting shown ones), a highlighted one is marked.
TEST(HostWords, HiddenHeadlinesLeaveTheListHighlightedOnesAreMarked) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"hidden in --once", {"--once", "--count", "2", "--hide-words", "COMET", "--no-picture"},
       {"Hilltop Observatory", "Dome shutter fixed & oiled: no more squeaking",
        "Open night on Friday (weather permitting)"}},
      {"highlighted, with a phrase", {"--once", "--count", "1", "--highlight-words", "faint comet",
        "--no-picture"},
       {"Hilltop Observatory", "* Faint comet spotted low in the west after sunset"}},
      {"a template in --watch, the hidden passed over",
       {"--watch", "--interval", "0.05", "--count", "3", "--max-lines", "3", "--hide-words",
        "dome", "--highlight-words", "friday", "--highlight-mark", "NEW ", "--template",
        "<{feed}> {mark}{title}"},
       {"<Hilltop Observatory> Faint comet spotted low in the west after sunset",
        "<Hilltop Observatory> NEW Open night on Friday (weather permitting)",
        "<Hilltop Observatory> Faint comet spotted low in the west after sunset"}},
  };
  DemoServer demo;
  ModuleDir dir(demo.Settings({kObservatory}, 5));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRun run = RunWith(dir, c.args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out), c.expected);
  }
  HostRun json = RunWith(dir, {"--once", "--json", "--highlight-words", "comet"});
  std::vector<std::pair<std::string, std::string>> fields;
  std::string why;
  ASSERT_TRUE(ParseFlatJson(Lines(json.out)[0], &fields, &why)) << why << json.out;
  EXPECT_EQ(Field(fields, "class"), "ticker feed-hilltop-observatory feed-1 highlight");
  HostRun bad = RunWith(dir, {"--once", "--template", "{feed} {nope}"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("{nope}"), std::string::npos) << bad.err;
}

// --scroll through the built host: each line is the window, the headline stays until its end
// was shown, then the next one comes.
TEST(HostWatch, ScrollMovesAWindowAlongEachHeadline) {
  DemoServer demo;
  ModuleDir dir(demo.Settings({kObservatory}, 5));
  HostRun run = RunWith(dir, {"--watch", "--scroll", "60", "--scroll-rate", "0.02", "--interval",
                              "0.02", "--count", "2", "--max-lines", "14"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  std::string comet = kComet, dome = kDome;  // 69 and 66 columns: 9 and 6 steps
  std::vector<std::string> expected;
  for (int k = 0; k <= 9; k++) expected.push_back(comet.substr(static_cast<size_t>(k), 60));
  for (int k = 0; k <= 3; k++) expected.push_back(dome.substr(static_cast<size_t>(k), 60));
  EXPECT_EQ(Lines(run.out), expected);
}

TEST(HostWatch, CtrlCEndsItCleanlyAndUnloadsTheModule) {
  DemoServer demo;
  // Without DownloadInterval in the file: the module's unload writes it, so finding it there
  // afterwards shows the host unloaded the module instead of dying from the signal.
  ModuleDir dir(demo.Settings({kHarbour}, 5, false));
  HostProcess host =
      StartHost({"--module", dir.module, "--watch", "--interval", "0.05", "--count", "1"},
                HostEnvironment(dir), dir.dir.path);
  std::string line;
  // The one line arrives through a pipe while the host still runs: nothing waits in a buffer.
  ASSERT_TRUE(ReadHostLine(&host, &line, 30000));
  EXPECT_EQ(line, kFerry);
  kill(host.pid, SIGINT);
  HostRun run = FinishHost(&host);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(ReadFile(dir.settings).find("DownloadInterval=60"), std::string::npos);
}

TEST(HostWatch, EndsWhenItsReaderGoesAway) {
  DemoServer demo;
  ModuleDir dir(demo.Settings({kObservatory}));
  // One feed, one headline: the answer never changes, so no write would ever fail.
  HostProcess host =
      StartHost({"--module", dir.module, "--watch", "--interval", "0.05", "--count", "1"},
                HostEnvironment(dir), dir.dir.path);
  std::string line;
  ASSERT_TRUE(ReadHostLine(&host, &line, 30000));
  EXPECT_EQ(line, kComet);
  CloseHostOutput(&host);
  HostRun run = FinishHost(&host, 30000);
  EXPECT_EQ(run.exitCode, 0) << run.err;
}

// Voluntary context switches of process pid so far: one for each time it went to sleep.
long SleepsOf(pid_t pid) {
  std::string status = ReadFile("/proc/" + std::to_string(pid) + "/status");
  size_t at = status.find("voluntary_ctxt_switches:");
  return at == std::string::npos ? -1 : atol(status.c_str() + at + 24);
}

// Between polls an hour apart the host sleeps once, not in slices, and still ends at once for
// a signal or when its reader goes away.
TEST(HostWatch, SleepsUntilTheNextPollAndWakesAtOnceToEnd) {
  DemoServer demo;
  ModuleDir dir(demo.Settings({kObservatory}));
  const std::vector<std::string> args = {"--module", dir.module, "--watch", "--interval", "3600",
                                         "--count", "1"};
  for (const char* ending : {"signal", "reader gone"}) {
    SCOPED_TRACE(ending);
    HostProcess host = StartHost(args, HostEnvironment(dir), dir.dir.path);
    std::string line;
    ASSERT_TRUE(ReadHostLine(&host, &line, 30000));
    EXPECT_EQ(line, kComet);
    long before = SleepsOf(host.pid);
    struct timespec watch = {0, 500000000};  // long enough for five 100 ms slices
    nanosleep(&watch, nullptr);
    EXPECT_LE(SleepsOf(host.pid) - before, 1);
    if (strcmp(ending, "signal") == 0)
      kill(host.pid, SIGTERM);
    else
      CloseHostOutput(&host);
    // Far within the hour: the wait itself ended.
    HostRun run = FinishHost(&host, 30000);
    EXPECT_EQ(run.exitCode, 0) << run.err;
  }
}

// A feed of the hostile titles, one item each, with a link that readers would take as markup.
std::string HostileFeed() {
  std::string feed = "<rss><channel><title>x</title>";
  for (const char* title : kHostileTitles)
    feed += std::string("<item><title>") + title + "</title><link>http://x/%{A}#{host}</link></item>";
  return feed + "</channel></rss>";
}

// Each format as the host prints it for the hostile feed: line by line it holds no control byte
// and the reader's own escapes; render_test checks each escape against a model of its reader.
TEST(HostFormats, HostileFeedThroughEveryFormat) {
  DemoServer demo;
  demo.server.ServeBytes("/hostile.rss", HostileFeed());
  ModuleDir dir(demo.Settings({{"Hostile", "/hostile.rss"}}));
  const size_t count = sizeof kHostileTitles / sizeof kHostileTitles[0];
  struct Case {
    const char* format;
    std::string required;  // the first title as this reader must receive it
  };
  const Case cases[] = {
      {"plain", "Click %{A1:touch /tmp/rdfticker-clicked:}HERE%{A} <http://x/%{A}#{host}>"},
      {"polybar", "Click %\xE2\x81\xA0{A1:touch /tmp/rdfticker-clicked:}HERE%\xE2\x81\xA0{A}"},
      {"lemonbar", "Click %%{A1:touch /tmp/rdfticker-clicked:}HERE%%{A} <http://x/%%{A}#{host}>"},
      {"tmux", "####{host} ##[fg=red]restyled ####(touch /tmp/rdfticker-ran) ####H ########{host} end####"},
      {"json", "&lt;b&gt;bold&lt;/b&gt; &amp; &lt;span"},
      {"i3blocks", "\"full_text\":\"Hostile: Click %{A1:touch /tmp/rdfticker-clicked:}HERE%{A}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    HostRun run = RunWith(dir, {"--once", "--links", "--format", c.format, "--count",
                                std::to_string(count)});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    bool json = std::string(c.format) == "json" || std::string(c.format) == "i3blocks";
    EXPECT_EQ(lines.size(), json ? 1 : count + 2) << run.out;
    EXPECT_NE(run.out.find(c.required), std::string::npos) << run.out;
    for (const std::string& line : lines) {
      for (unsigned char b : line) EXPECT_TRUE(b >= 0x20 && b != 0x7F) << line;
      EXPECT_EQ(line.find("\xc2\x9b"), std::string::npos) << line;
    }
  }
  // --max-width counts columns: the Latin-1 and UTF-8 title cut to 12 of them.
  HostRun cut = RunWith(dir, {"--watch", "--max-lines", "1", "--max-width", "12"});
  EXPECT_EQ(cut.out, "Hostile: Cl\xE2\x80\xA6\n");
}

// tmux itself running the host as its status command: what the status line shows, read back
// from a second tmux whose pane holds the first one's client.
TEST(HostFormats, TmuxStatusShowsHostileHeadlineAsWritten) {
  if (system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
  DemoServer demo;
  TempDir sockets;  // short paths: a socket's path is limited to about 100 bytes
  std::string ran = sockets / "ran";
  std::string title = "#{host} #[fg=red]restyled #(touch " + ran + ") #H ##{host} ##[x] ### end# "
                      "\x1b]52;c;aGVsbG8=\x07 \x1b]0;title\x07 \x1b[2J \x9b" "2J 100%";
  demo.server.ServeBytes("/tmux.rss", "<rss><channel><item><title>" + title +
                                          "</title><link>http://x/</link></item></channel></rss>");
  ModuleDir dir(demo.Settings({{"Hostile", "/tmux.rss"}}));
  std::string home = dir.dir / "home";
  mkdir(home.c_str(), 0700);
  WriteFile(sockets / "inner.conf",
            "set -g status-interval 1\nset -g status-left ''\nset -g status-right-length 250\n"
            "set -g status-right '#(" RDFTICKER_HOST_PATH " --module " + dir.module +
                " --watch --format tmux --count 1 --interval 0.2)'\n");
  std::string env = "env -i PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=xterm HOME='" + home +
                    "' TEMP='" + dir.temp + "' ";
  std::string outer = "tmux -S '" + (sockets / "o") + "' ";
  std::string start = env + outer + "-f /dev/null new-session -d -x 250 -y 4 \"tmux -u -S '" +
                      (sockets / "i") + "' -f '" + (sockets / "inner.conf") +
                      "' new-session 'sleep 600'\"";
  ASSERT_EQ(system(start.c_str()), 0);
  std::string expected = "Hostile: #{host} #[fg=red]restyled #(touch " + ran +
                         ") #H ##{host} ##[x] ### end# \xEF\xBF\xBD]52;c;aGVsbG8=\xEF\xBF\xBD \xEF\xBF\xBD]0;"
                         "title\xEF\xBF\xBD \xEF\xBF\xBD[2J \xEF\xBF\xBD" "2J 100%";
  std::string status;
  // Polls what tmux shows until the ticker's line is there; the guard only ends a broken run.
  for (int i = 0; i < 300 && status.find("Hostile: ") == std::string::npos; i++) {
    std::string capture = sockets / "capture";
    system((outer + "capture-pane -p >'" + capture + "' 2>/dev/null").c_str());
    std::vector<std::string> lines = Lines(ReadFile(capture));
    status = lines.empty() ? "" : lines.back();
    if (status.find("Hostile: ") == std::string::npos) usleep(100 * 1000);
  }
  system((env + "tmux -S '" + (sockets / "i") + "' kill-server 2>/dev/null").c_str());
  system((outer + "kill-server 2>/dev/null").c_str());
  size_t at = status.find("Hostile: ");
  ASSERT_NE(at, std::string::npos) << status;
  status = status.substr(at);
  status.erase(status.find_last_not_of(' ') + 1);
  EXPECT_EQ(status, expected);
  EXPECT_FALSE(FileExists(ran));
}

// Now as a FileTime, less some minutes.
FileTime MinutesAgo(int minutes) {
  return (static_cast<uint64_t>(time(nullptr)) + 11644473600ULL) * kTicksPerSecond -
         static_cast<uint64_t>(minutes) * kTicksPerMinute;
}

// One report per case that leads the ticker to a message (and two that do not): the report
// names the cause, and making it downloads nothing and writes no file.
TEST(HostStatus, ExplainsEachMessageAndDownloadsNothing) {
  struct Case {
    const char* name;
    std::string settings;      // "" for one feed, Harbour Gazette, on the demo server
    std::string copy;          // the cached copy of Harbour Gazette; "-" for none
    int copyAge;               // its age in minutes
    std::vector<std::string> said;
  };
  DemoServer demo;
  const std::string harbour = ReplaceAll(DemoFile("harbour.rss"), "127.0.0.1:8642", demo.host);
  const Case cases[] = {
      {"a fresh copy whose picture was not fetched yet", "", harbour, 3,
       {"module:           ", "(named with --module)", "DownloadInterval=60",
        "feed 1:           \"Harbour Gazette\"", "address:        http://" + demo.host + "/harbour.rss",
        "state:          fresh, 3 minutes old",
        "headline 1:     \"Ferry & foot passengers return after the winter refit\"",
        "picture file:   #/Harbour Gazette.png (not fetched yet", "lock:", "cache directory:  #: usable"}},
      {"no copy yet", "", "-", 0,
       {"state:          missing: the next look downloads it; if that fails the ticker shows "
        "\"ERROR: Internet connection failed.\"", "the answer kept 2 minutes"}},
      {"a stale copy", "", harbour, 75, {"stale, 75 minutes old: the next look fetches it again"}},
      {"no feeds", "[Ticker Options]\nNumStreams=0\n", "-", 0,
       {"\"Invalid configuration file for plugin\": NumStreams in [Ticker Options] is missing"}},
      {"no settings file", "-", "-", 0,
       {": absent\n", "\"Invalid configuration file for plugin\": the settings file cannot be read"}},
      {"a feed entry missing", "[Ticker Options]\nNumStreams=2\n[Feed List]\nfeed1=A|http://" +
           demo.host + "/a.rss\n", "-", 0,
       {"feed 2:           \"ERROR\"", "\"ERROR\" as its name: feed2 is missing from [Feed List]"}},
      {"an empty copy", "", "", 1, {"\"ERROR(2): Cache read error.\": the copy is empty"}},
      {"a copy without items, shorter than the window", "",
       "<rss><channel><title>x</title></channel></rss>", 1,
       {"\"Incompatible RDF Stream\": the copy's 46 bytes hold no <item>\n"}},
      {"a copy without items, longer than the window", "",
       "<rss><channel><title>x</title></channel>" + std::string(20000, ' ') + "</rss>", 1,
       {"\"Incompatible RDF Stream\": the first 10,240 bytes hold no <item>\n"}},
      {"a title never closed", "", "<rss><item><title>never closed", 1,
       {"\"ERROR(8): problem parsing.\""}},
      {"a copy without a picture", "", "<rss><item><title>t</title></item></rss>", 1,
       {"headline 1:     \"t\"", "GetImage answers \"NO IMAGE FOUND\""}},
      {"an Atom copy read the modern way",
       ReplaceAll(demo.Settings({kHarbour}), "[Ticker Options]\n", "[Ticker Options]\nModernFeeds=1\n"),
       "<feed><logo>http://x/logo.png</logo><entry><title>Atom &amp; eve</title></entry></feed>", 1,
       {"ModernFeeds=1 FeedWindow=8388608", "headline 1:     \"Atom & eve\"\n",
        "picture:        http://x/logo.png"}},
      {"a JSON Feed read the modern way, as the ticker reads it",
       ReplaceAll(demo.Settings({kHarbour}), "[Ticker Options]\n", "[Ticker Options]\nModernFeeds=1\n"),
       "{\"version\": \"https://jsonfeed.org/version/1.1\", \"title\": \"J\", \"icon\": "
       "\"http://x/icon.png\", \"items\": [{\"id\": \"1\", \"title\": \"Tide \\u0026 time\", "
       "\"url\": \"http://x/1\"}]}", 1,
       {"headline 1:     \"Tide & time\"\n", "picture:        http://x/icon.png"}},
      {"the background refresh on",
       ReplaceAll(demo.Settings({kHarbour}), "[Ticker Options]\n",
                  "[Ticker Options]\nRefreshInBackground=1\n"),
       "<rss><item><title>t</title></item></rss>", 1,
       {"FeedWindow=10240 RefreshInBackground=1", "headline 1:     \"t\""}},
      {"an Atom copy read the classic way", "",
       "<feed><logo>http://x/logo.png</logo><entry><title>Atom</title></entry></feed>", 1,
       {"ModernFeeds=0", "\"Incompatible RDF Stream\": the copy's 77 bytes hold no <item>; it looks "
        "like an Atom feed or a JSON Feed, which ModernFeeds=1 in [Ticker Options] reads\n"}},
      {"a JSON Feed read the classic way", "",
       "{\"version\": \"https://jsonfeed.org/version/1.1\", \"items\": [{\"title\": \"J\"}]}", 1,
       {"the copy's 74 bytes hold no <item>; it looks like an Atom feed or a JSON Feed, which "
        "ModernFeeds=1"}},
      // The hint follows the modern reading: a JSON object that is no JSON Feed, it reads not.
      {"a JSON object that is no feed read the classic way", "",
       "{\"items\": [{\"title\": \"J\"}]}", 1,
       {"\"Incompatible RDF Stream\": the copy's 27 bytes hold no <item>\n"}},
      {"every option named, each as the data calls take it", "[Ticker Options]\nNumStreams=1\n"
       "ChangeEvery=-3\nDownloadInterval=7\nConnectTimeout=0\nStallTimeout=4\nTransferTimeout=0\n"
       "ModernFeeds=2\nFeedWindow=99999999\nRefreshInBackground=1\nSkipFailingFeeds=1\n"
       "ProbeAddress=\n\n[Feed List]\nfeed1=Harbour Gazette|http://" + demo.host + "/harbour.rss\n",
       "-", 0,
       {"options:          NumStreams=1 ChangeEvery=-3 DownloadInterval=7 ConnectTimeout=0 "
        "StallTimeout=4 TransferTimeout=30 ModernFeeds=0 FeedWindow=8388608 "
        "RefreshInBackground=1 SkipFailingFeeds=1\n"}},
      {"a cache directory of someone else's making", "", "-", 0,
       {"not usable", "downloads answer \"ERROR(2): Write error.\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string settings = c.settings.empty() ? demo.Settings({kHarbour}) : c.settings;
    ModuleDir dir(settings == "-" ? "" : settings);
    if (settings == "-") unlink(dir.settings.c_str());
    std::string copy = dir.cacheDir() + "/Harbour Gazette.rdf";
    if (c.copy != "-") {
      mkdir(dir.cacheDir().c_str(), 0700);
      WriteFile(copy, c.copy);
      SetLastWriteTime(copy, MinutesAgo(c.copyAge));
    }
    if (std::string(c.name).find("someone else") != std::string::npos) {
      mkdir(dir.cacheDir().c_str(), 0777);
      chmod(dir.cacheDir().c_str(), 0777);  // writable by anyone: the module will not use it
    }
    int before = demo.server.TotalRequests();
    std::string settingsBefore = ReadFile(dir.settings);
    HostRun run = RunWith(dir, {"--status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& part : c.said)
      EXPECT_NE(run.out.find(ReplaceAll(part, "#", dir.cacheDir())), std::string::npos)
          << part << "\n" << run.out;
    EXPECT_EQ(demo.server.TotalRequests(), before);
    EXPECT_EQ(ReadFile(dir.settings), settingsBefore);  // the module's unload did not run
    EXPECT_EQ(FileExists(dir.settings), settings != "-");
  }
}

// A download holds the lock for as long as it takes: the report says the lock is held, which is
// what a caller that waits more than 5 seconds for it answers "ERROR: Mutex timeout." about.
TEST(HostStatus, SaysWhenTheLockIsHeld) {
  DemoServer demo;
  demo.server.ServeStall("/slow.rss", 60000, DemoFile("harbour.rss"));
  ModuleDir dir(demo.Settings({{"Slow", "/slow.rss"}}));
  HostProcess fetching = StartHost({"--module", dir.module, "--once", "--count", "1"},
                                   HostEnvironment(dir), dir.dir.path);
  for (int i = 0; i < 3000 && demo.server.Requests("/slow.rss") == 0; i++) usleep(10 * 1000);
  ASSERT_EQ(demo.server.Requests("/slow.rss"), 1);
  HostRun run = RunWith(dir, {"--status"});
  demo.server.EndStalls();
  FinishHost(&fetching);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find(": held by a call right now; a call that waits for it more than 5 seconds "
                         "answers \"ERROR: Mutex timeout.\""),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("state:          missing"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(" ago and is running"), std::string::npos) << run.out;
}

// The report shows what the last download of each copy came to, as any process of the user
// recorded it, and for how long a failure keeps every process from trying again.
TEST(HostStatus, ShowsTheLastAttemptOfEachCopy) {
  DemoServer demo;
  demo.server.ServeBytes("/gone.rss", "gone", 404, "text/plain");
  // A feed whose picture answers 404 (the server serves nothing else at that path).
  demo.server.ServeBytes("/lost-picture.rss",
                         "<rss><channel><image><url>http://" + demo.host +
                             "/lost.png</url></image><item><title>t</title></item></channel></rss>");
  ModuleDir dir(demo.Settings({kHarbour, {"Gone", "/gone.rss"}, {"Lost", "/lost-picture.rss"}}));
  HostRun once = RunWith(dir, {"--all", "--count", "1"});
  ASSERT_EQ(once.exitCode, 0);
  // The run said why the failing feed shows a message, by what its download came to.
  EXPECT_NE(once.err.find("rdfticker-host: Gone: 404 Not Found\n"), std::string::npos) << once.err;
  HostRun run = RunWith(dir, {"--status"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const char* pattern :
       {"last attempt: +[0-9]+ s ago: 200 OK\n", "picture fetch: +[0-9]+ s ago: 200 OK\n",
        // What ends the hold: the address changing, or the record (there is no copy to delete).
        "last attempt: +[0-9]+ s ago: 404 Not Found; no process of this user tries again for "
        "[0-9]+ s \\(a change of the address or deleting [^ ]*/Gone\\.rdf\\.~tags ends that\\)\n",
        // The failed download by what it came to, not what a download might come to.
        "state: +missing: the last download came to 404 Not Found, so the ticker shows "
        "\"ERROR: Internet connection failed.\" until a download succeeds\n",
        // A picture that was tried is not "not fetched yet".
        "Lost.png \\(not there: its last fetch came to 404 Not Found; GetImage answers the path "
        "all the same\\)\n",
        "picture fetch: +[0-9]+ s ago: 404 Not Found"})
    EXPECT_TRUE(std::regex_search(run.out, std::regex(pattern))) << pattern << "\n" << run.out;
  EXPECT_EQ(run.out.find("the next look downloads it"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("not fetched yet"), std::string::npos) << run.out;
}

// How often text holds part.
int Occurrences(const std::string& text, const std::string& part) {
  int count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) count++;
  return count;
}

// A first run with feeds on this machine and a connection check that cannot succeed: --once and
// --watch show the message and say once on standard error why, and --status says what ends the
// hold; with ProbeAddress= the very next run downloads the feed, no 2-minute wait.
TEST(HostOffline, TheFirstRunSaysWhyAndAnEmptiedProbeDownloadsAtOnce) {
  DemoServer demo;
  ProbePort unreachable;  // bound, not listening: the check is refused
  const std::string ours = "ProbeAddress=http://" + demo.host + "/\n";
  const std::string settings = demo.Settings({kHarbour});
  ModuleDir dir(ReplaceAll(settings, ours, "ProbeAddress=" + unreachable.Url() + "\n"));
  const std::string cause = "rdfticker-host: Harbour Gazette: connection check to " +
                            unreachable.Url() +
                            " failed; set ProbeAddress= for feeds on this machine\n";
  HostRun once = RunWith(dir, {"--once", "--count", "1"});
  EXPECT_EQ(once.exitCode, 0) << once.err;
  EXPECT_NE(once.out.find("ERROR: Internet connection failed."), std::string::npos) << once.out;
  EXPECT_EQ(Occurrences(once.err, cause), 1) << once.err;
  HostRun watch = RunWith(dir, {"--watch", "--interval", "0.05", "--count", "1",
                                "--max-seconds", "0.5"});
  EXPECT_EQ(watch.exitCode, 0) << watch.err;
  EXPECT_NE(watch.out.find("ERROR: Internet connection failed."), std::string::npos);
  EXPECT_EQ(Occurrences(watch.err, cause), 1) << watch.err;
  HostRun status = RunWith(dir, {"--status"});
  EXPECT_TRUE(std::regex_search(
      status.out, std::regex("no process of this user tries again for [0-9]+ s \\(emptying or "
                             "changing ProbeAddress or deleting [^ ]*/Harbour Gazette\\.rdf\\.~tags "
                             "ends that\\)\n")))
      << status.out;
  EXPECT_EQ(demo.server.Requests("/harbour.rss"), 0);

  WriteFile(dir.settings, ReplaceAll(settings, ours, "ProbeAddress=\n"));
  HostRun after = RunWith(dir, {"--once", "--count", "1"});
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(demo.server.Requests("/harbour.rss"), 1);
  EXPECT_EQ(after.out.find("ERROR"), std::string::npos) << after.out;
  EXPECT_EQ(after.err.find("rdfticker-host: Harbour Gazette:"), std::string::npos) << after.err;
}

// SkipFailingFeeds=1: after a run that left the first feed's download failed (404), a --once
// shows the next feed that has a copy, and the report says which feed is passed by, why and
// for how long; with no copy anywhere, or without the option, the failure is shown as before.
TEST(HostStatus, SkipFailingFeedsSaysWhichFeedIsPassedBy) {
  struct Case {
    const char* name;
    bool option;
    bool otherFails;               // the second feed fails too
    const char* once;              // how --once begins
    std::vector<std::string> has;  // patterns the report holds
    std::vector<std::string> lacks;
  };
  const Case cases[] = {
      {"a failing feed passed by", true, false, "Harbour Gazette\n",
       {"options: .* SkipFailingFeeds=1\n",
        "state: +missing: the last download came to 404 Not Found, so the ticker shows "
        "\"ERROR: Internet connection failed.\" until a download succeeds\n"
        "  rotation: +skipped \\(SkipFailingFeeds=1\\): feed 2 takes its turn for [0-9]+ s, "
        "while the failure holds\n"},
       {}},
      {"no copy anywhere", true, true, "Gone\nERROR: Internet connection failed.",
       {"  rotation: +not skipped \\(SkipFailingFeeds=1\\): no other feed has a copy to show "
        "in its place\n"},
       {"rotation: +skipped"}},
      {"without the option", false, false, "Gone\nERROR: Internet connection failed.",
       {}, {"SkipFailingFeeds", "rotation:"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DemoServer demo;
    demo.server.ServeBytes("/gone.rss", "gone", 404, "text/plain");
    std::string settings =
        demo.Settings({{"Gone", "/gone.rss"}, c.otherFails ? std::make_pair(std::string("Lost"),
                                                                            std::string("/gone.rss"))
                                                           : kHarbour},
                      100000);
    if (c.option)
      settings = ReplaceAll(settings, "[Ticker Options]\n", "[Ticker Options]\nSkipFailingFeeds=1\n");
    ModuleDir dir(settings);
    ASSERT_EQ(RunWith(dir, {"--all", "--count", "1", "--no-picture"}).exitCode, 0);
    int requests = demo.server.TotalRequests();
    HostRun once = RunWith(dir, {"--once", "--count", "1", "--no-picture"});
    EXPECT_EQ(once.exitCode, 0) << once.err;
    EXPECT_EQ(once.out.rfind(c.once, 0), 0u) << once.out;
    HostRun run = RunWith(dir, {"--status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    for (const std::string& pattern : c.has)
      EXPECT_TRUE(std::regex_search(run.out, std::regex(pattern))) << pattern << "\n" << run.out;
    for (const std::string& pattern : c.lacks)
      EXPECT_FALSE(std::regex_search(run.out, std::regex(pattern))) << pattern << "\n" << run.out;
    // Deciding what fails reads the records: nothing was downloaded to find out.
    EXPECT_EQ(demo.server.TotalRequests(), requests);
  }
}

// An entry's address, as the module splits it: none after the '|', or no '|' at all.
TEST(HostStatus, NamesWhatAnEntryLacks) {
  struct Case {
    const char* entry;
    const char* said;
  };
  const Case cases[] = {
      {"feed1=Empty|", "address:        none: the entry's address is empty\n"},
      {"feed1=NoBar", "address:        none: the entry has no '|' before an address\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ModuleDir dir(std::string("[Ticker Options]\nNumStreams=1\n[Feed List]\n") + c.entry + "\n");
    HostRun run = RunWith(dir, {"--status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
  }
}

// A cache directory refused for its parent: the report names the parent and why, and a feed's
// copy is explained by the directory, not by the length of its path.
TEST(HostStatus, SaysWhyTheCacheDirectoryIsRefused) {
  struct Case {
    const char* name;
    mode_t mode;     // the parent's mode
    bool otherUser;  // the parent belongs to another user (needs root to arrange)
    const char* why;
  };
  const Case cases[] = {
      {"a parent anyone may write, without the sticky bit", 0777, false,
       "may be written by others and has no sticky bit, so they could swap the cache directory"},
      {"a parent of another user's", 0755, true, "belongs to another user"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherUser && geteuid() != 0) continue;  // only root can give a directory away
    ModuleDir dir("[Ticker Options]\nNumStreams=1\n[Feed List]\nfeed1=News|http://127.0.0.1:9/\n");
    mkdir(dir.temp.c_str(), 0700);
    ASSERT_EQ(chmod(dir.temp.c_str(), c.mode), 0);
    if (c.otherUser) {
      ASSERT_EQ(chown(dir.temp.c_str(), 65534, 65534), 0);
    }
    HostRun run = RunWith(dir, {"--status"});
    if (c.otherUser) chown(dir.temp.c_str(), geteuid(), getegid());
    chmod(dir.temp.c_str(), 0700);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("cache directory:  " + dir.cacheDir() + ": not usable (its parent " +
                           dir.temp + " " + c.why + "): downloads answer \"ERROR(2): Write error.\""),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("copy:           none: no cache directory serves, so a download answers "
                           "\"ERROR(2): Write error.\"\n"),
              std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("too long"), std::string::npos) << run.out;
  }
}

TEST(HostStatus, ModuleThatCannotBeLoadedIsReportedWithItsSettingsFile) {
  TempDir dir;
  WriteFile(dir / "ticker.so", "not a library\n");
  HostRun run = RunHost({"--module", dir / "ticker.so", "--status"}, {}, dir.path);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("settings file:    " + (dir / "ticker.ini") + ": absent"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("loaded:           no: "), std::string::npos) << run.out;
}

// --status only looks: it makes no lock object, nor the lock's file when the object is a
// neighbour's, and names read from the file system reach the terminal without their control
// bytes (an ESC in a link's target would start an escape sequence there).
TEST(HostStatus, OnlyLooksAndShowsNamesWithoutControlBytes) {
  const std::string object = "/rdfticker-" + std::to_string(getuid());
  const std::string objectFile = "/dev/shm" + object;
  struct stat st;
  {
    SCOPED_TRACE("no lock object yet");
    ModuleDir dir("[Ticker Options]\nNumStreams=0\n");
    shm_unlink(object.c_str());
    HostRun run = RunWith(dir, {"--status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("lock:             shared memory " + object + " (" + objectFile +
                           "): free"),
              std::string::npos) << run.out;
    EXPECT_NE(stat(objectFile.c_str(), &st), 0) << "--status made the lock object";
  }
  {
    SCOPED_TRACE("a lock object open to others, so the lock is a file");
    ModuleDir dir("[Ticker Options]\nNumStreams=0\n");
    std::string runtime = dir.dir / "runtime";
    mkdir(runtime.c_str(), 0700);
    shm_unlink(object.c_str());
    int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    fchmod(fd, 0666);
    close(fd);
    Environment env = HostEnvironment(dir);
    env.push_back({"XDG_RUNTIME_DIR", runtime});
    HostRun run = RunHost({"--module", dir.module, "--status"}, env, dir.dir.path);
    shm_unlink(object.c_str());
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(" is open to others, so the lock is the file " + runtime +
                           "/rdfticker.lock: free"),
              std::string::npos) << run.out;
    EXPECT_NE(stat((runtime + "/rdfticker.lock").c_str(), &st), 0) << "--status made the lock file";
  }
  {
    SCOPED_TRACE("a settings file reached through a link whose target holds an ESC");
    ModuleDir dir("");
    std::string target = dir.dir / "settings\x1b[2J.ini";
    WriteFile(target, "[Ticker Options]\nNumStreams=1\n[Feed List]\nfeed1=Esc|http://127.0.0.1:9/\n");
    unlink(dir.settings.c_str());
    ASSERT_EQ(symlink(target.c_str(), dir.settings.c_str()), 0);
    HostRun run = RunWith(dir, {"--status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(a link to " + (dir.dir / "settings\xEF\xBF\xBD[2J.ini") + "): readable"),
              std::string::npos) << run.out;
    EXPECT_NE(run.out.find("NumStreams=1 "), std::string::npos) << run.out;
  }
}

// The report is the module's own: a module path of more than 259 characters, whose settings
// file the module reads, is reported with that file and the options read from it.
TEST(HostStatus, ALongModulePathIsReportedAsTheModuleReadsIt) {
  ModuleDir dir("[Ticker Options]\nNumStreams=2\n");
  std::string deep = dir.dir.path;
  while (deep.size() < 300) {
    deep += "/" + std::string(60, 'd');
    ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  }
  std::string module = deep + "/rdfticker.so";
  WriteFile(module, ReadFile(dir.module));
  WriteFile(deep + "/rdfticker.ini", "[Ticker Options]\nNumStreams=2\n");
  HostRun run = RunHost({"--module", module, "--status"}, HostEnvironment(dir), dir.dir.path);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("settings file:    " + deep + "/rdfticker.ini: readable"),
            std::string::npos) << run.out;
  EXPECT_NE(run.out.find("options:          NumStreams=2 "), std::string::npos) << run.out;
}

TEST(HostErrors, ModuleThatCannotBeUsedExitsWithOneAndSaysWhy) {
  TempDir dir;
  WriteFile(dir / "text.so", "not a library\n");
  Dl_info libc;
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&strlen), &libc), 0);
  struct Case {
    std::string module;
    std::vector<std::string> said;  // parts of the message on standard error
  };
  const Case cases[] = {
      {dir / "absent/rdfticker.so",
       {"cannot load module " + (dir / "absent/rdfticker.so"), "No such file"}},
      {dir / "text.so", {"cannot load module " + (dir / "text.so")}},
      {libc.dli_fname, {std::string(libc.dli_fname) + " is not a ticker module"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.module);
    HostRun run = RunHost({"--module", c.module, "--once"}, {}, dir.path);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    for (const std::string& part : c.said) EXPECT_NE(run.err.find(part), std::string::npos) << run.err;
  }
}

TEST(HostErrors, BadUsageExitsWithTwoAndOneLinePointingAtHelp) {
  TempDir dir;
  const std::vector<std::string> cases[] = {
      {"--bogus"},           {"--count", "0"},         {"--count", "five"},
      {"--count"},           {"--interval", "-1"},     {"--interval", "0"},
      {"--max-lines", "0"},  {"--once", "--watch"},    {"--json=yes"},
      {"stray-argument"},    {"--module="},            {"--format", "waybar"},
      {"--format"},          {"--max-width", "0"},     {"--max-width", "1e3"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args[0]);
    HostRun run = RunHost(args, {}, dir.path);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.compare(0, 16, "rdfticker-host: "), 0) << run.err;
    // One line: what was wrong, and where the options are told.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
    EXPECT_NE(run.err.find("(rdfticker-host --help lists the options)\n"), std::string::npos)
        << run.err;
  }
  HostRun help = RunHost({"--help"}, {}, dir.path);
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.compare(0, 21, "usage: rdfticker-host"), 0);
  EXPECT_EQ(help.err, "");
}

// --version: the host's own, and the version the module it would load reports; the module is
// left without its unload, which would write the settings file.
TEST(HostErrors, VersionNamesTheHostAndTheModuleItWouldLoad) {
  ModuleDir dir("");
  ASSERT_EQ(unlink(dir.settings.c_str()), 0);
  HostRun run = RunWith(dir, {"--version"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, std::string("rdfticker-host ") + RDFTICKER_VERSION + "\nmodule " + dir.module +
                         " " + RDFTICKER_VERSION + "\n");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(FileExists(dir.settings)) << "the module was unloaded";

  run = RunWith(dir, {"--version", "--module", dir.dir / "absent.so"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(Lines(run.out).at(0), std::string("rdfticker-host ") + RDFTICKER_VERSION);
  EXPECT_EQ(Lines(run.out).at(1).rfind("module " + (dir.dir / "absent.so") + ": cannot be loaded: ", 0),
            0u) << run.out;
}

}  // namespace

namespace {

// The host as installed and as set up per user, found without --module.
TEST(HostInstalled, FindsTheUsersCopyElseTheInstalledModule) {
  DemoServer demo;
  TempDir prefix;
  std::string command = std::string("'") + RDFTICKER_CMAKE_COMMAND + "' --install '" +
                        RDFTICKER_BINARY_DIR + "' --prefix '" + prefix.path + "' >'" +
                        (prefix / "install.log") + "' 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << ReadFile(prefix / "install.log");
  std::string installed = prefix / RDFTICKER_INSTALL_LIBDIR "/rdfticker";
  ASSERT_TRUE(FileExists(installed + "/rdfticker.so"));
  ASSERT_TRUE(FileExists(installed + "/rdfticker.ini"));
  std::string host = prefix / "bin/rdfticker-host";
  WriteFile(installed + "/rdfticker.ini", demo.Settings({{"Installed Copy", "/harbour.rss"}}));

  ModuleDir dir("");  // only for its temporary folders
  Environment env = HostEnvironment(dir);
  HostRun run = RunHost({"--count", "1"}, env, dir.dir.path, host);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "Installed Copy") << run.out;

  // The per-user set-up: module and settings copied under ~/.local/lib/rdfticker.
  std::string mine = dir.dir / "home/.local/lib/rdfticker";
  ASSERT_EQ(system(("mkdir -p '" + mine + "'").c_str()), 0);
  WriteFile(mine + "/rdfticker.so", ReadFile(installed + "/rdfticker.so"));
  WriteFile(mine + "/rdfticker.ini", demo.Settings({{"My Copy", "/observatory.rdf"}}));
  run = RunHost({"--count", "1"}, env, dir.dir.path, host);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')), "My Copy") << run.out;
}

// Installed for one user under ~/.local, the installed module is the user's own copy: --status
// names it once.
TEST(HostInstalled, AnInstallUnderTheUsersLocalIsOneCandidate) {
  ModuleDir dir("");  // only for its temporary folders
  std::string prefix = dir.dir / "home/.local";
  std::string command = std::string("'") + RDFTICKER_CMAKE_COMMAND + "' --install '" +
                        RDFTICKER_BINARY_DIR + "' --prefix '" + prefix + "' >'" +
                        (dir.dir / "install.log") + "' 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << ReadFile(dir.dir / "install.log");
  HostRun run = RunHost({"--status"}, HostEnvironment(dir), dir.dir.path,
                        prefix + "/bin/rdfticker-host");
  size_t seen = 0;
  for (size_t at = run.out.find("rdfticker.so (present)"); at != std::string::npos;
       at = run.out.find("rdfticker.so (present)", at + 1))
    seen++;
  EXPECT_EQ(seen, 1u) << run.out;
}

// What a packager's layout needs: the settings file under etc, a link to it beside the module,
// an edited settings file kept by the next install, and a host that knows no build path.
TEST(HostInstalled, SettingsUnderEtcKeptByReinstallAndNoBuildPathInTheHost) {
  TempDir prefix;
  std::string command = std::string("'") + RDFTICKER_CMAKE_COMMAND + "' --install '" +
                        RDFTICKER_BINARY_DIR + "' --prefix '" + prefix.path + "' >'" +
                        (prefix / "install.log") + "' 2>&1";
  ASSERT_EQ(system(command.c_str()), 0) << ReadFile(prefix / "install.log");
  std::string settings = prefix / "etc/rdfticker/rdfticker.ini";
  std::string link = prefix / RDFTICKER_INSTALL_LIBDIR "/rdfticker/rdfticker.ini";
  EXPECT_EQ(ReadFile(settings), ReadFile(std::string(RDFTICKER_SOURCE_DIR) + "/examples/rdfticker.ini"));
  char target[4096] = "";
  ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  ASSERT_GT(n, 0) << link << " is no link";
  // Relative, so a copied prefix reads its own settings file.
  std::string linked(target, static_cast<size_t>(n));
  EXPECT_NE(linked[0], '/') << linked;
  char* resolved = realpath(link.c_str(), nullptr);
  ASSERT_NE(resolved, nullptr);
  EXPECT_EQ(std::string(resolved), settings);
  free(resolved);
  TempDir moved;
  ASSERT_EQ(system(("cp -a '" + prefix.path + "/.' '" + moved.path + "/'").c_str()), 0);
  WriteFile(moved / "etc/rdfticker/rdfticker.ini", "; the moved one\n");
  EXPECT_EQ(ReadFile(moved / RDFTICKER_INSTALL_LIBDIR "/rdfticker/rdfticker.ini"), "; the moved one\n");
  EXPECT_TRUE(FileExists(prefix / "bin/rdfticker-feed-server"));
  EXPECT_TRUE(FileExists(prefix / "share/rdfticker/demo/harbour.rss"));

  WriteFile(settings, "[Ticker Options]\nNumStreams=0\n; mine\n");
  ASSERT_EQ(system(command.c_str()), 0) << ReadFile(prefix / "install.log");
  EXPECT_EQ(ReadFile(settings), "[Ticker Options]\nNumStreams=0\n; mine\n");

  // The host copied alone, with no module anywhere near it, finds none and names no place of
  // the build (the host in the build tree would have found the built module).
  std::string host = ReadFile(prefix / "bin/rdfticker-host");
  EXPECT_EQ(host.find(std::string(RDFTICKER_BINARY_DIR) + "/rdfticker.so"), std::string::npos);
  TempDir alone;
  WriteFile(alone / "rdfticker-host", host);
  chmod((alone / "rdfticker-host").c_str(), 0755);
  HostRun run = RunHost({"--once"}, {{"HOME", alone.path}}, alone.path, alone / "rdfticker-host");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.err.find("no ticker module found"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(RDFTICKER_BINARY_DIR), std::string::npos) << run.err;
}

}  // namespace
