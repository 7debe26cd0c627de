// Bad input through the built module: garbage, huge and cut feeds, overlong names, addresses and
// TEMP, huge settings files and feed lists, and out-of-range numbers everywhere. Each case gets
// a clear answer (data, the empty text or a message) and writes nothing outside the cache
// directory.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tests/stress/stress_support.h"
#include "tests/support/test_support.h"

namespace {

// RunCase turns each entry into one driver step: the letter alone when parameter is null,
// otherwise letter, "=" and parameter. An empty parameter therefore still differs from a null one
// ("H=" against "H").
struct Call {
  char which;  // 'T' GetTitle, 'H' GetHeadline, 'I' GetImage
  const char* parameter;
};

// RunCase fills this from the driver's output, with texts in call order. The count is compared
// with the calls before a check sees it, so a check may index texts by call position without
// testing the size.
struct Answers {
  std::vector<std::string> texts;
  std::string cacheDir;
};

struct BadInput {
  const char* label;
  // An entry that mentions NumStreams replaces the test's default option lines altogether, so it
  // must also bring any DownloadInterval it relies on.
  std::string options;   // lines of "Ticker Options" after the probe address (see the test)
  std::string feeds;     // lines of "Feed List"
  std::string feed;      // cached copy of World.rdf (fresh), none when empty
  std::string tempTail;  // appended to the module folder's temp path for TEMP
  std::vector<Call> calls;
  std::function<std::string(const Answers&)> check;  // "" when the answers are right
};

// Numbering starts at 1, so Items(2) holds T1/L1 and T2/L2. The document is always closed, so
// anything a case appends lands after "</rss>".
std::string Items(int count) {
  std::string text = "<rss><channel><title>World</title>\n";
  for (int i = 1; i <= count; i++)
    text += "<item><title>T" + std::to_string(i) + "</title><link>L" + std::to_string(i) +
            "</link></item>\n";
  return text + "</channel></rss>\n";
}

// Empty, a message, "message%lmessage", or (for a headline) "title%llink" data.
bool Clear(const std::string& answer) {
  // A headline failure can carry its message in front of "%l", so only the part before the first
  // separator is tested; what follows it is not looked at.
  if (answer.empty() || IsModuleMessage(answer)) return true;
  size_t separator = answer.find("%l");
  return separator != std::string::npos && IsModuleMessage(answer.substr(0, separator));
}

// Compares position by position up to the shorter list, so a case may pin down only its first
// answers and judge the rest itself. Quotes stop at 120 characters to keep a 100 KB answer from
// flooding the report.
std::string Expect(const Answers& a, const std::vector<std::string>& wanted) {
  std::string wrong;
  for (size_t i = 0; i < wanted.size() && i < a.texts.size(); i++)
    if (a.texts[i] != wanted[i])
      wrong += "answer " + std::to_string(i) + " was \"" + a.texts[i].substr(0, 120) +
               "\" not \"" + wanted[i].substr(0, 120) + "\"; ";
  return wrong;
}

// A title or picture answer is this text alone; a headline has it on both sides of "%l".
const std::string kOffline = "ERROR: Internet connection failed.";

// The checks capture nothing and the input strings are copied into the entries, so the list stays
// valid after the locals here are gone.
std::vector<BadInput> Cases() {
  std::mt19937_64 random = SeededRandom("bad-input", 20265);
  std::string garbage(65536, '\0');
  // Each byte is the low eight bits of one draw from the seeded generator.
  for (char& c : garbage) c = static_cast<char>(random());
  // The three items come first and the 10 MiB of filler after "</rss>", so headlines 1 and 3 must
  // still be found and headline 4 must be empty.
  std::string huge = Items(3) + std::string(10 * 1024 * 1024, 'x');
  // The NUL is added as a counted string because a literal would end at it. A second document with
  // T1 and T2 follows, so an empty answer for headline 2 shows that nothing behind the NUL was
  // used.
  std::string withNul = Items(1) + std::string(1, '\0') + Items(2);
  std::string longTitle = "<rss><item><title>" + std::string(100 * 1024, 'T') + "</title><link>" +
                          std::string(100 * 1024, 'L') + "</link></item></rss>";
  std::string overCopies = "<rss><item><title>" + std::string(2000, 'T') + "</title><link>" +
                           std::string(3000, 'L') + "</link></item></rss>";
  std::string longPicture = "<rss><image><url>http://127.0.0.1:1/" + std::string(5000, 'p') +
                            ".png</url></image>" + Items(1) + "</rss>";
  std::string bigSettingsJunk = "[Junk]\n";
  // Just under the 1 MiB a settings file may have; one past it reads as absent.
  while (bigSettingsJunk.size() < 1024 * 1024 - 4096) bigSettingsJunk += "key=value value value\n";
  // The loop above stops at 1,044,501 bytes, which leaves about 4 KB under the limit for the other
  // sections. These 4,097 more make 1,048,598, past 1,048,576 before any other section is counted.
  std::string hugeSettingsJunk = bigSettingsJunk + std::string(4096, ';') + "\n";
  std::string thousand;
  for (int i = 1; i <= 1000; i++) thousand += "feed" + std::to_string(i) + "=Feed" + std::to_string(i) + "|http://127.0.0.1:1/\n";
  // One call more than there are feeds, so the last one has to wrap round to the first feed.
  std::vector<Call> thousandCalls(1001, Call{'T', nullptr});

  std::vector<BadInput> cases = {
      {"binary garbage as a feed", "", "feed1=World|http://127.0.0.1:1/w\n", garbage, "",
       {{'T', nullptr}, {'H', "1"}, {'H', "2"}, {'I', nullptr}},
       [](const Answers& a) {
         std::string wrong = Expect(a, {"World"});
         for (size_t i = 1; i < 3; i++)
           if (!Clear(a.texts[i])) wrong += "headline not clear; ";
         // A picture answer may also be a path, accepted when it starts with the cache directory
         // and "/World"; rfind with position 0 is a prefix test.
         if (!Clear(a.texts[3]) && a.texts[3].rfind(a.cacheDir + "/World", 0) != 0)
           wrong += "picture answer not clear; ";
         return wrong;
       }},
      {"a 10 MB feed", "", "feed1=World|http://127.0.0.1:1/w\n", huge, "",
       {{'H', "1"}, {'H', "3"}, {'H', "4"}},
       [](const Answers& a) { return Expect(a, {"T1%lL1", "T3%lL3", ""}); }},
      {"NUL bytes inside the feed", "", "feed1=World|http://127.0.0.1:1/w\n", withNul, "",
       {{'H', "1"}, {'H', "2"}},
       [](const Answers& a) { return Expect(a, {"T1%lL1", ""}); }},
      {"a 100 KB title and link", "", "feed1=World|http://127.0.0.1:1/w\n", longTitle, "",
       {{'H', "1"}},
       [](const Answers& a) { return Expect(a, {"ERROR(8): problem parsing.%l"}); }},
      {"title and link longer than their copies", "", "feed1=World|http://127.0.0.1:1/w\n",
       overCopies, "", {{'H', "1"}},
       [](const Answers& a) {
         // The 2,000-character title is expected cut to 255 and the 3,000-character link to 2,082.
         return Expect(a, {std::string(255, 'T') + "%l" + std::string(2082, 'L')});
       }},
      {"a 5,000-character picture address", "", "feed1=World|http://127.0.0.1:1/w\n",
       longPicture, "", {{'I', nullptr}, {'H', "1"}},
       [](const Answers& a) { return Expect(a, {"NO IMAGE FOUND", "T1%lL1"}); }},
      {"a 300-character display name", "",
       "feed1=" + std::string(300, 'N') + "|http://127.0.0.1:1/w\n", "", "",
       {{'T', nullptr}, {'H', "1"}, {'I', nullptr}},
       [](const Answers& a) {
         // The name comes back cut to 259 characters. This case has no cached copy, so the
         // headline and the picture both give the offline message.
         return Expect(a, {std::string(259, 'N'), kOffline + "%l" + kOffline, kOffline});
       }},
      {"a 300-character TEMP", "", "feed1=World|http://127.0.0.1:1/w\n", "",
       "/" + std::string(300, 'x'), {{'T', nullptr}, {'H', "1"}, {'I', nullptr}},
       [](const Answers& a) { return Expect(a, {"World", kOffline + "%l" + kOffline, kOffline}); }},
      {"an almost 1 MiB settings file", bigSettingsJunk, "feed1=World|http://127.0.0.1:1/w\n", Items(1), "",
       {{'T', nullptr}, {'H', "1"}},
       [](const Answers& a) { return Expect(a, {"World", "T1%lL1"}); }},
      {"a settings file over 1 MiB", hugeSettingsJunk, "feed1=World|http://127.0.0.1:1/w\n",
       Items(1), "", {{'T', nullptr}, {'H', "1"}},
       [](const Answers& a) {
         return Expect(a, {"Invalid configuration file for plugin",
                           "Invalid configuration file for plugin"});
       }},
      {"1,000 feed entries", "NumStreams=1000\nChangeEvery=0\n", thousand, "", "", thousandCalls,
       [](const Answers& a) {
         std::string wrong;
         // Call 0 expects Feed1, call 999 Feed1000 and call 1000 Feed1 again. The loop stops at
         // the first mismatch, since one skipped feed would shift every later answer too.
         for (size_t i = 0; i < a.texts.size(); i++)
           if (a.texts[i] != "Feed" + std::to_string(i % 1000 + 1)) {
             wrong += "call " + std::to_string(i) + " answered " + a.texts[i];
             break;
           }
         return wrong;
       }},
      {"NumStreams 2147483647 with two entries", "NumStreams=2147483647\nChangeEvery=0\n",
       "feed1=One|http://127.0.0.1:1/1\nfeed2=Two|http://127.0.0.1:1/2\n", "", "",
       {{'T', nullptr}, {'T', nullptr}, {'T', nullptr}, {'H', "1"}},
       [](const Answers& a) {
         // The third title call falls on a stream with no entry and answers "ERROR"; the headline
         // after it still gets the ordinary offline answer.
         return Expect(a, {"One", "Two", "ERROR", kOffline + "%l" + kOffline});
       }},
      {"negative NumStreams", "NumStreams=-3\n", "feed1=World|http://127.0.0.1:1/w\n", Items(1), "",
       {{'T', nullptr}, {'H', "1"}, {'I', nullptr}},
       [](const Answers& a) {
         const std::string m = "Invalid configuration file for plugin";
         return Expect(a, {m, m, m});
       }},
      {"huge options", "NumStreams=99999999999999999999\nChangeEvery=99999999999999\n"
       "DownloadInterval=99999999999999\n", "feed1=World|http://127.0.0.1:1/w\n", Items(2), "",
       {{'T', nullptr}, {'T', nullptr}, {'H', "2"}},
       [](const Answers& a) { return Expect(a, {"World", "World", "T2%lL2"}); }},
      {"negative intervals with feeds", "NumStreams=1\nChangeEvery=-5\nDownloadInterval=-2147483648\n",
       "feed1=World|http://127.0.0.1:1/w\n", Items(2), "",
       // A stale copy that cannot be refreshed (offline) is read as it is.
       {{'T', nullptr}, {'H', "2"}, {'T', nullptr}},
       [](const Answers& a) { return Expect(a, {"World", "T2%lL2", "World"}); }},
      {"out-of-range headline numbers", "", "feed1=World|http://127.0.0.1:1/w\n", Items(3), "",
       {{'H', "-1"}, {'H', "0"}, {'H', ""}, {'H', "abc"}, {'H', "2147483648"},
        {'H', "-2147483649"}, {'H', "99999999999999999999"}, {'H', " +3"}, {'H', "3abc"},
        {'H', nullptr}},
       [](const Answers& a) {
         // The feed has three items, so a number that wrapped or was clamped into 1 to 3 would
         // show up as data. 2147483648 and -2147483649 lie one past the 32-bit limits, while " +3"
         // and "3abc" both read as 3.
         return Expect(a, {"", "", "", "", "", "", "", "T3%lL3", "T3%lL3", ""});
       }},
  };
  return cases;
}

// Runs one case in the driver and answers what was wrong ("" when nothing).
std::string RunCase(const BadInput& c, const ModuleDir& dir) {
  // The working directory lies inside the case's own tree, so a file written to a relative path
  // shows up in the test's listing.
  DriverRun driver{dir.module, {"TEMP=" + dir.temp + c.tempTail}, dir.dir / "cwd", {}, true};
  for (const Call& call : c.calls) {
    std::string step(1, call.which);
    if (call.parameter) step += std::string("=") + call.parameter;
    driver.steps.push_back(step);
  }
  // The count below is compared with the calls alone, so this step must not add an answer.
  driver.steps.push_back("unload");
  std::string said;
  int status = RunDriver(driver, &said);
  if (status != 0) return "the driver ended with status " + std::to_string(status);
  Answers answers;
  answers.texts = SplitAnswers(said);
  answers.cacheDir = dir.cacheDir();
  if (answers.texts.size() != c.calls.size())
    return std::to_string(answers.texts.size()) + " answers to " + std::to_string(c.calls.size()) +
           " calls";
  return c.check(answers);
}

}  // namespace

TEST(BadInput, EachGetsAClearAnswerAndWritesOnlyIntoTheCache) {
  // Declared outside the loop so that the same probe address serves every case.
  ProbePort offline;
  int tried = 0, wrong = 0;
  for (const BadInput& c : Cases()) {
    SCOPED_TRACE(c.label);
    // One feed whose cached copy stays fresh, unless the case sets the options itself.
    std::string options = c.options.find("NumStreams") == std::string::npos
                              ? "NumStreams=1\nDownloadInterval=100000\n" + c.options
                              : c.options;
    // The default lines stand directly under the section header, ahead of the case's own, because
    // those may open another section, as "[Junk]" does.
    ModuleDir dir("[Ticker Options]\nProbeAddress=" + offline.Url() + "\n" + options +
                  "[Feed List]\n" + c.feeds);
    mkdir((dir.dir / "cwd").c_str(), 0700);
    if (!c.feed.empty()) {
      mkdir(dir.cacheDir().c_str(), 0700);
      WriteFile(dir.cacheDir() + "/World.rdf", c.feed);
    }
    // Taken once the working directory and the cached copy exist, so the test's own setup is not
    // counted as a write by the module.
    std::set<std::string> before = ListTree(dir.dir.path);
    std::string problem = RunCase(c, dir);
    EXPECT_EQ(problem, "");
    std::set<std::string> after = ListTree(dir.dir.path);
    std::string outside;
    for (const std::string& path : after)
      if (!before.count(path) && path.rfind("temp/Tesselor.RDF.Ticker/", 0) != 0)
        outside += path + " ";
    // A path that has vanished is reported too, marked with "-".
    for (const std::string& path : before)
      if (!after.count(path)) outside += "-" + path + " ";
    EXPECT_EQ(outside, "") << "written outside the cache directory";
    tried++;
    // A case that fails both ways counts once.
    if (!problem.empty() || !outside.empty()) wrong++;
  }
  printf("[bad-input] inputs tried %d, unclear answers or writes outside the cache %d\n", tried, wrong);
}
