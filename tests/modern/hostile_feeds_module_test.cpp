// Hostile feed copies through the built module with ModernFeeds=1: a title that would make a
// restarting tag search quadratic answers in the time of an ordinary copy of the same size,
// control and bidirectional formatting characters never reach an answer, and copies of 16 or
// 32-bit units are read as their bytes tell, one bad unit costing one character.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/text/wide_bytes.h"
#include "tests/support/test_support.h"

namespace {

// One feed, or with twin a second one of the same copy and ChangeEvery=0, so that every call
// moves to the other feed and reads its copy anew.
std::string Settings(int modern, bool twin) {
  return std::string("[Ticker Options]\nNumStreams=") + (twin ? "2\nChangeEvery=0" : "1\nChangeEvery=5") +
         "\nDownloadInterval=1000000\nModernFeeds=" + std::to_string(modern) +
         "\n[Feed List]\nfeed1=Hostile|http://127.0.0.1:9/feed\n" +
         (twin ? "feed2=Twin|http://127.0.0.1:9/twin\n" : "");
}

// Runs steps with bytes as the fresh copy of each feed and answers what the driver said, split.
std::vector<std::string> Answers(int modern, const std::string& bytes, const std::vector<std::string>& steps,
                                 bool twin = false) {
  ModuleDir dir(Settings(modern, twin));
  mkdir(dir.cacheDir().c_str(), 0700);
  WriteFile(dir.cacheDir() + "/Hostile.rdf", bytes);
  if (twin) WriteFile(dir.cacheDir() + "/Twin.rdf", bytes);
  DriverRun run;
  run.module = dir.module;
  run.env = {"TEMP=" + dir.temp, "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY"};
  run.steps = steps;
  run.nulTerminated = true;
  std::string said;
  EXPECT_EQ(RunDriver(run, &said), 0) << said;
  return SplitAnswers(said);
}

struct Timed {
  std::string answer;    // of the last call
  long long leastMicros;  // the processor time of the quickest of the timed calls
};

// GetHeadline with parameter n, called `rounds` times after a first call, each reading the copy
// anew (two feeds of it take turns), timed by the driver thread's processor time, which time
// given to other processes does not lengthen.
Timed TimeHeadline(const std::string& bytes, int n, int rounds) {
  std::string call = "H=" + std::to_string(n);
  std::vector<std::string> steps = {call};
  for (int i = 0; i < rounds; i++) {
    steps.push_back("cputime");
    steps.push_back(call);
  }
  steps.push_back("cputime");
  std::vector<std::string> said = Answers(1, bytes, steps, true);
  Timed timed = {"", -1};
  if (said.size() != static_cast<size_t>(2 + 2 * rounds)) {
    ADD_FAILURE() << "unexpected answers: " << said.size();
    return timed;
  }
  for (int i = 0; i < rounds; i++) {
    long long took = atoll(said[3 + 2 * i].c_str()) - atoll(said[1 + 2 * i].c_str());
    if (timed.leastMicros < 0 || took < timed.leastMicros) timed.leastMicros = took;
  }
  timed.answer = said[2 * rounds];
  return timed;
}

const size_t kCopySize = 1000000;  // within the default FeedWindow of 1 MiB

// An ordinary copy of about kCopySize bytes; *items is set to its number of items.
std::string OrdinaryCopy(int* items) {
  std::string feed = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Ordinary</title>";
  int i = 0;
  while (feed.size() < kCopySize) {
    std::string n = std::to_string(++i);
    feed += "<item><title>Story " + n + " &amp; more</title><link>http://ordinary.example/" + n +
            "</link><description>&lt;p&gt;Some words about story " + n +
            ", &lt;a href=\"x\"&gt;a link&lt;/a&gt; and more words.&lt;/p&gt;</description></item>";
  }
  *items = i;
  return feed + "</channel></rss>";
}

// The first item's title is unclosed closing tags, 3,000 of them then filler, or throughout, up
// to the copy's size. A search for each one's '>' that ran to the end of the title took seconds
// per call at this size (with the lock held, so that other hosts timed out), and longer still in
// a character set the converter does not know, where the raw bytes are cleaned. Each call here
// reads its copy anew, the ordinary one as the hostile ones.
TEST(HostileFeeds, UnclosedTagsInATitleCostNoMoreThanAnOrdinaryCopy) {
  int items = 0;
  std::string ordinary = OrdinaryCopy(&items);
  const int kRounds = 3;
  Timed base = TimeHeadline(ordinary, items, kRounds);
  ASSERT_EQ(base.answer, "Story " + std::to_string(items) + " & more%lhttp://ordinary.example/" +
                             std::to_string(items));
  std::string closers;
  for (int i = 0; i < 3000; i++) closers += "</ ";
  std::string filler, flood;
  while (filler.size() < kCopySize - closers.size()) filler += "filler ";
  while (flood.size() < kCopySize) flood += "</ ";
  for (const std::string& content : {closers + filler, flood}) {
    for (const char* declaration : {"<?xml version=\"1.0\"?>",
                                    "<?xml version=\"1.0\" encoding=\"x-no-such-charset\"?>"}) {
      std::string hostile = std::string(declaration) + "<rss><channel><item><title>" + content +
                            "</title><link>http://hostile.example/1</link></item></channel></rss>";
      Timed timed = TimeHeadline(hostile, 1, kRounds);
      // The closers stand as text, cut at the title's 255 bytes without the space at the cut.
      // The item outgrows the piece of the copy read at a time (256 KiB), so what that piece
      // holds of it stands for it: the title, and no link, which comes after a megabyte.
      std::string title = closers.substr(0, 254);
      EXPECT_EQ(timed.answer, title + "%l") << declaration;
      // Linear, the reading takes a few times the ordinary copy's at most; the search that
      // restarted took a thousand times that and more.
      EXPECT_LT(timed.leastMicros, 30 * (base.leastMicros > 0 ? base.leastMicros : 1))
          << declaration << ": " << timed.leastMicros << " µs against " << base.leastMicros << " µs";
    }
  }
}

// Another host printing the answer to a terminal would obey an escape sequence, and a
// bidirectional bar would show the link reversed after an override: such characters in a title
// show as U+FFFD, and a link holding one is none, as no reader could open it. C1 in a title of
// UTF-8 shows as the windows-1252 character it stands for, but for the five undefined there.
TEST(HostileFeeds, ControlAndOverrideCharactersBecomeReplacementCharacters) {
  std::string feed =
      "<?xml version=\"1.0\"?><rss><channel><item>"
      "<title>Alert&#27;[2J&#7; now\x1b[31m red\x7f</title>"
      "<link>http://x.example/&#x202E;gpj.exe</link></item>"
      "<item><title>C1 &#129; and \xc2\x9b" "and \xc2\x81 &#x2066;isolate&#x2069;</title>"
      "<link>http://x.example/2</link></item>"
      "<item><title>Escape in the link</title><link>http://x.example/&#x1b;[2J</link></item>"
      "<item><title>C1 in the link</title><link>http://x.example/\xc2\x9b" "3</link></item>"
      "<item><title>Tab and line feed dropped</title><link>http://x.example/\t4\n</link></item>"
      "</channel></rss>";
  EXPECT_EQ(Answers(1, feed, {"H=1", "H=2", "H=3", "H=4", "H=5"}),
            (std::vector<std::string>{
                "Alert\ufffd[2J\ufffd now\ufffd[31m red\ufffd%l",
                "C1 \ufffd and \u203a" "and \ufffd \ufffdisolate\ufffd%lhttp://x.example/2",
                "Escape in the link%l", "C1 in the link%l",
                "Tab and line feed dropped%lhttp://x.example/4"}));
  // The plain reading answers the bytes as they stand, as it always did.
  EXPECT_EQ(Answers(0, feed, {"H=1"}),
            (std::vector<std::string>{
                "Alert&#27;[2J&#7; now\x1b[31m red\x7f%lhttp://x.example/&#x202E;gpj.exe"}));
}

// Two sites' feeds declare UTF-16 and are UTF-8: such a copy answered "Incompatible RDF Stream",
// or, declared in lower case, titles of CJK garbage. One lone surrogate in a UTF-16 copy left
// every headline empty; a U+0000 cut the text there.
TEST(HostileFeeds, CopiesOfWideUnitsAreReadAsTheirBytesTell) {
  auto feed = [](const std::u32string& declaration, const std::u32string& first) {
    return U"<?xml version=\"1.0\"" + declaration + U"?><rss><channel><item><title>" + first +
           U"</title><link>http://w.example/1</link></item><item><title>Second \u00e9</title>"
           U"<link>http://w.example/2</link></item></channel></rss>";
  };
  auto narrow = [](const std::u32string& text) {
    std::string bytes;
    for (char32_t c : text) {
      if (c < 0x80) {
        bytes += static_cast<char>(c);
      } else if (c < 0x800) {
        bytes += static_cast<char>(0xC0 | (c >> 6));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        bytes += static_cast<char>(0xE0 | (c >> 12));
        bytes += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        bytes += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return bytes;
  };
  const std::string second = "Second \u00e9%lhttp://w.example/2";
  struct Case {
    const char* what;
    std::string bytes;
    std::string first;  // headline 1; headline 2 is always `second`
  } cases[] = {
      {"UTF-8 declared UTF-16", narrow(feed(U" encoding=\"UTF-16\"", U"Caf\u00e9")),
       "Caf\u00e9%lhttp://w.example/1"},
      {"UTF-8 declared utf-16", narrow(feed(U" encoding=\"utf-16\"", U"Caf\u00e9")),
       "Caf\u00e9%lhttp://w.example/1"},
      {"UTF-8 declared UTF-32", narrow(feed(U" encoding='UTF-32'", U"Caf\u00e9")),
       "Caf\u00e9%lhttp://w.example/1"},
      {"UTF-16LE, a lone surrogate", Encode(feed(U"", U"Lone \xD800 surrogate"), kUtf16Le, true),
       "Lone \ufffd surrogate%lhttp://w.example/1"},
      {"UTF-16BE, a lone low surrogate", Encode(feed(U"", U"Lone \xDC00 low"), kUtf16Be, true),
       "Lone \ufffd low%lhttp://w.example/1"},
      {"UTF-16BE, U+0000", Encode(feed(U"", std::u32string(U"Before") + char32_t(0) + U"after"), kUtf16Be, true),
       "Before\ufffdafter%lhttp://w.example/1"},
      {"UTF-16LE without a mark", Encode(feed(U" encoding=\"utf-16\"", U"Wide \U0001F600"), kUtf16Le),
       "Wide \U0001F600%lhttp://w.example/1"},
      {"UTF-32LE", Encode(feed(U"", U"Thirty-two"), kUtf32Le, true), "Thirty-two%lhttp://w.example/1"},
      {"UTF-32BE without a mark", Encode(feed(U"", U"Thirty-two"), kUtf32Be), "Thirty-two%lhttp://w.example/1"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Answers(1, c.bytes, {"H=1", "H=2"}), (std::vector<std::string>{c.first, second})) << c.what;
}

}  // namespace
