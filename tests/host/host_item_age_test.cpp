// Items' ages through the built host: feeds of each format, dated as each writes dates, served
// by a loopback server the test starts, read by copies of the built module the modern way, and
// shown by {age} and in waybar's tooltip. The dates are written hours or days before the test's
// own clock, half a step off its edges, so a run of any length below half an hour shows the same.
#include <sys/stat.h>

#include <ctime>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/host_process.h"
#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

namespace {

const long long kHour = 3600;
const long long kDay = 86400;

// t (seconds since 1970) as strftime writes it with format, in UTC shifted by offset seconds.
std::string DateText(long long t, long long offset, const char* format) {
  time_t shifted = static_cast<time_t>(t + offset);
  struct tm parts;
  gmtime_r(&shifted, &parts);
  char text[64];
  strftime(text, sizeof text, format, &parts);
  return text;
}

// ago seconds before now in the mail form, written in a zone offset seconds east of UTC.
std::string MailDate(long long ago, long long offset, const char* zone) {
  return DateText(time(nullptr) - ago, offset, "%a, %d %b %Y %H:%M:%S ") + zone;
}

// ago seconds before now in the ISO form, written in a zone offset seconds east of UTC.
std::string IsoDate(long long ago, long long offset, const char* zone) {
  return DateText(time(nullptr) - ago, offset, "%Y-%m-%dT%H:%M:%S") + zone;
}

std::string Rss() {
  return "<rss version=\"2.0\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><channel>"
         "<title>R</title>"
         "<item><title>Three hours</title><link>http://x/1</link><pubDate>" +
         MailDate(3 * kHour + 30 * 60, -5 * kHour, "EST") + "</pubDate></item>"
         "<item><title>Two days</title><link>http://x/2</link><pubDate>" +
         MailDate(2 * kDay + 12 * kHour, 2 * kHour, "+0200") + "</pubDate></item>"
         "<item><title>Undated</title><link>http://x/3</link></item>"
         "<item><title>Garbled</title><link>http://x/4</link><pubDate>soon</pubDate></item>"
         "<item><title>Dublin Core</title><link>http://x/5</link><dc:date>" +
         IsoDate(5 * kHour + 30 * 60, 0, "Z") + "</dc:date></item>"
         "<item><title>Ahead</title><link>http://x/6</link><pubDate><![CDATA[" +
         MailDate(-2 * kHour, 0, "GMT") + "]]></pubDate></item>"
         "</channel></rss>";
}

std::string Rdf() {
  return "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
         "xmlns=\"http://purl.org/rss/1.0/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
         "<channel><title>D</title></channel>"
         "<item><title>Four days</title><link>http://x/1</link><dc:date>" +
         IsoDate(4 * kDay + 12 * kHour, -8 * kHour, "-08:00") + "</dc:date></item>"
         "</rdf:RDF>";
}

std::string Atom() {
  // published is when it came out; updated, later, does not make it younger.
  return "<feed xmlns=\"http://www.w3.org/2005/Atom\"><title>A</title>"
         "<entry><title>Published</title><link href=\"http://x/1\"/><updated>" +
         IsoDate(30 * 60, 0, "Z") + "</updated><published>" +
         IsoDate(7 * kHour + 30 * 60, 5 * kHour + 30 * 60, ".250+05:30") +
         "</published></entry>"
         "<entry><title>Updated</title><link href=\"http://x/2\"/><updated>" +
         IsoDate(9 * kHour + 30 * 60, 0, "Z") + "</updated></entry>"
         "<entry><title>None</title><link href=\"http://x/3\"/></entry></feed>";
}

std::string JsonFeed() {
  return "{\"version\":\"https://jsonfeed.org/version/1.1\",\"title\":\"J\",\"items\":["
         "{\"id\":\"1\",\"title\":\"Eleven hours\",\"url\":\"http://x/1\",\"date_published\":\"" +
         IsoDate(11 * kHour + 30 * 60, 0, "+00:00") + "\"},"
         "{\"id\":\"2\",\"title\":\"Modified\",\"url\":\"http://x/2\",\"date_modified\":\"" +
         IsoDate(20 * kDay + 12 * kHour, 0, "Z") + "\"},"
         "{\"id\":\"3\",\"title\":\"Far ahead\",\"url\":\"http://x/3\",\"date_published\":\"" +
         IsoDate(-3 * kDay, 0, "Z") + "\"},"
         "{\"id\":\"4\",\"title\":\"Undated\",\"url\":\"http://x/4\"}]}";
}

// A user with the four feeds, read the modern way or plainly.
struct User {
  HttpServer server;
  ModuleDir dir;
  std::string home;

  explicit User(bool modern)
      : dir("[Ticker Options]\nNumStreams=4\nChangeEvery=600\nDownloadInterval=60\nModernFeeds=" +
            std::string(modern ? "1" : "0") + "\nProbeAddress=" + server.Url("/") +
            "\n\n[Feed List]\nfeed1=R|" + server.Url("/r.xml") + "\nfeed2=D|" +
            server.Url("/d.rdf") + "\nfeed3=A|" + server.Url("/a.atom") + "\nfeed4=J|" +
            server.Url("/j.json") + "\n") {
    server.ServeBytes("/r.xml", Rss());
    server.ServeBytes("/d.rdf", Rdf());
    server.ServeBytes("/a.atom", Atom());
    server.ServeBytes("/j.json", JsonFeed());
    home = dir.dir / "home";
    mkdir(home.c_str(), 0700);
  }

  HostRun Run(std::vector<std::string> args) const {
    args.insert(args.begin(), {"--module", dir.module});
    Environment env = {{"TEMP", dir.temp}, {"HOME", home}, {"XDG_RUNTIME_DIR", ""},
                       {"XDG_CACHE_HOME", ""}, {"XDG_STATE_HOME", ""}, {"NO_PROXY", "127.0.0.1"},
                       {"no_proxy", "127.0.0.1"}, {"http_proxy", ""}, {"HTTP_PROXY", ""}};
    return RunHost(args, env, dir.dir.path);
  }
};

// Each format's date element, in each zone form, as {age}; an item without a date, or with one
// that does not read, or one days ahead, has an empty {age}.
TEST(HostItemAge, EachFormatsDatesAsAges) {
  User user(true);
  struct Case {
    const char* feed;
    const char* count;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"1", "6",
       {"R", "3 h ago|Three hours", "2 d ago|Two days", "|Undated", "|Garbled",
        "5 h ago|Dublin Core", "just now|Ahead"}},
      {"2", "1", {"D", "4 d ago|Four days"}},
      {"3", "3", {"A", "7 h ago|Published", "9 h ago|Updated", "|None"}},
      {"4", "4", {"J", "11 h ago|Eleven hours", "20 d ago|Modified", "|Far ahead", "|Undated"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feed);
    HostRun run = user.Run({"--feed", c.feed, "--once", "--no-picture", "--count", c.count,
                            "--template", "{age}|{title}"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.out), c.lines) << run.err;
  }
}

// waybar's tooltip holds each dated headline's age after its title; a watch's {age} follows the
// headline it shows.
TEST(HostItemAge, TooltipAndWatch) {
  User user(true);
  HostRun json = user.Run({"--feed", "3", "--once", "--count", "3", "--json"});
  std::vector<std::pair<std::string, std::string>> fields;
  std::string why;
  ASSERT_TRUE(ParseFlatJson(Lines(json.out).at(0), &fields, &why)) << why << json.out;
  EXPECT_EQ(Field(fields, "tooltip"),
            "A\nPublished\n7 h ago\nhttp://x/1\nUpdated\n9 h ago\nhttp://x/2\nNone\nhttp://x/3");

  HostRun watch = user.Run({"--feed", "1", "--watch", "--interval", "0.05", "--count", "3",
                            "--max-lines", "3", "--template", "[{age}] {title}"});
  EXPECT_EQ(watch.exitCode, 0) << watch.err;
  EXPECT_EQ(Lines(watch.out), (std::vector<std::string>{"[3 h ago] Three hours",
                                                         "[2 d ago] Two days", "[] Undated"}));
}

// Read plainly (ModernFeeds=0), nothing has a date: {age} is empty and the tooltip as before.
TEST(HostItemAge, PlainReadingHasNoAges) {
  User user(false);
  HostRun run = user.Run({"--feed", "1", "--once", "--no-picture", "--count", "2", "--template",
                         "{age}|{title}"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{"R", "|Three hours", "|Two days"}));
  HostRun json = user.Run({"--feed", "1", "--once", "--count", "1", "--json"});
  std::vector<std::pair<std::string, std::string>> fields;
  std::string why;
  ASSERT_TRUE(ParseFlatJson(Lines(json.out).at(0), &fields, &why)) << why << json.out;
  EXPECT_EQ(Field(fields, "tooltip"), "R\nThree hours\nhttp://x/1");
}

}  // namespace
