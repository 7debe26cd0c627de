// The click lines of --clicks, linked directly: which events are the block's own, which are
// another block's or no event at all, and i3bar's own stream, which the watch must stop reading.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/clicks.h"

namespace {

// Click input is checked in two stages: SplitClickLines cuts raw reads into lines, and
// ReadClickLine judges one line against a BlockIdentity and answers a kind and a button. The two
// are tested apart, so the table of events needs no newlines. ClickLines carries an unfinished
// line from one read to the next, which is why one state serves a whole sequence of calls.
// KindName turns kinds into words, so a failed comparison prints text rather than numbers.
const char* KindName(ClickKind kind) {
  switch (kind) {
    case kClickOwn: return "own";
    case kClickIgnored: return "ignored";
    case kClickMalformed: return "malformed";
    case kClickBarStream: return "bar stream";
  }
  // Reached only by a value outside the four kinds above.
  return "?";
}

TEST(ClickLine, JudgesEventsByTheBlockTheyName) {
  const BlockIdentity ticker = {"rdfticker", ""};
  const BlockIdentity second = {"rdfticker", "second"};
  // An empty own name matches just the events that carry no name; a name of any type, even null,
  // makes the event someone else's.
  const BlockIdentity outside = {"", ""};  // not started by i3blocks
  // One line and its expected verdict. The button is 0 in each case that is not the block's own,
  // so a caller never gets a button number from a refused line.
  struct Case {
    const char* what;
    BlockIdentity own;
    std::string line;
    ClickKind kind;
    int button;
  };
  // Broken syntax outranks the question of whose event it is: a doubled name is malformed even
  // though one of the two would match. Well-formed events with an unusable button are only
  // ignored. A button must be a plain positive whole number, as a number or in a string, so 1e0 is
  // refused although it equals 1. The huge one, 4294967297, is 2^32 + 1 and would turn into button
  // 1 if cut to 32 bits. A leading '[' or ',' marks the bar's stream, even when a complete array
  // follows.
  const Case cases[] = {
      {"an event as i3blocks writes it", ticker,
       R"({"name":"rdfticker","instance":"","button":1,"modifiers":[],"x":5,"y":5,)"
       R"("relative_x":5,"relative_y":5,"output_x":5,"output_y":5,"width":50,"height":20})",
       kClickOwn, 1},
      {"the right button", ticker, R"({"name":"rdfticker","button":3})", kClickOwn, 3},
      {"white space and a carriage return's place", ticker,
       " { \"name\" : \"rdfticker\" , \"button\" : 1 } \t", kClickOwn, 1},
      {"the button as a string", ticker, R"({"name":"rdfticker","button":"1"})", kClickOwn, 1},
      {"the name written with a \\u escape", ticker, R"({"name":"r\u0064fticker","button":1})",
       kClickOwn, 1},
      {"its instance", second, R"({"name":"rdfticker","instance":"second","button":1})",
       kClickOwn, 1},
      {"another block's", ticker, R"({"name":"clock","instance":"","button":1})", kClickIgnored, 0},
      {"another instance of the same command", second,
       R"({"name":"rdfticker","instance":"first","button":1})", kClickIgnored, 0},
      {"no instance where the block has one", second, R"({"name":"rdfticker","button":1})",
       kClickIgnored, 0},
      {"an instance where the block has none", ticker,
       R"({"name":"rdfticker","instance":"x","button":1})", kClickIgnored, 0},
      {"no name", ticker, R"({"instance":"","button":1})", kClickIgnored, 0},
      {"no name, outside i3blocks", outside, R"({"button":1})", kClickOwn, 1},
      {"a name, outside i3blocks", outside, R"({"name":"clock","button":1})", kClickIgnored, 0},
      {"a name that is no string", outside, R"({"name":0,"button":1})", kClickIgnored, 0},
      {"a name that is null", outside, R"({"name":null,"button":1})", kClickIgnored, 0},
      {"the name and button inside another member", ticker,
       R"({"name":"clock","block":{"name":"rdfticker","button":1}})", kClickIgnored, 0},
      {"\"button\" inside a string", ticker,
       R"({"name":"rdfticker","full_text":"\"button\":1","button":3})", kClickOwn, 3},
      {"no button", ticker, R"({"name":"rdfticker","x":5})", kClickIgnored, 0},
      {"button 0", ticker, R"({"name":"rdfticker","button":0})", kClickIgnored, 0},
      {"a negative button", ticker, R"({"name":"rdfticker","button":-1})", kClickIgnored, 0},
      {"a fraction", ticker, R"({"name":"rdfticker","button":1.5})", kClickIgnored, 0},
      {"an exponent", ticker, R"({"name":"rdfticker","button":1e0})", kClickIgnored, 0},
      {"a huge button", ticker, R"({"name":"rdfticker","button":4294967297})", kClickIgnored, 0},
      {"a button of words", ticker, R"({"name":"rdfticker","button":"left"})", kClickIgnored, 0},
      {"a button that is true", ticker, R"({"name":"rdfticker","button":true})", kClickIgnored, 0},
      {"the name twice", ticker, R"({"name":"clock","name":"rdfticker","button":1})",
       kClickMalformed, 0},
      {"the button twice", ticker, R"({"name":"rdfticker","button":3,"button":1})",
       kClickMalformed, 0},
      {"no closing brace", ticker, R"({"name":"rdfticker","button":1)", kClickMalformed, 0},
      {"two closing braces", ticker, R"({"name":"rdfticker","button":1}})", kClickMalformed, 0},
      {"text after the object", ticker, R"({"name":"rdfticker","button":1} x)", kClickMalformed,
       0},
      {"two objects", ticker, R"({"name":"rdfticker","button":1}{"button":1})", kClickMalformed,
       0},
      {"a bare word", ticker, R"({"name":rdfticker,"button":1})", kClickMalformed, 0},
      {"an unknown escape", ticker, R"({"name":"rdf\qticker","button":1})", kClickMalformed, 0},
      {"a lone surrogate", ticker, R"({"name":"\ud800","button":1})", kClickMalformed, 0},
      {"a raw control byte", ticker, "{\"name\":\"rdf\x01ticker\",\"button\":1}", kClickMalformed,
       0},
      {"a trailing comma", ticker, R"({"name":"rdfticker","button":1,})", kClickMalformed, 0},
      {"a key without a value", ticker, R"({"name":"rdfticker","button"})", kClickMalformed, 0},
      {"an array", ticker, R"([{"name":"rdfticker","button":1}])", kClickBarStream, 0},
      {"an empty line", ticker, "", kClickMalformed, 0},
      {"text", ticker, "button 1", kClickMalformed, 0},
      {"i3bar's opening", ticker, "[", kClickBarStream, 0},
      {"i3bar's later events", ticker, R"(,{"name":"rdfticker","instance":"","button":1})",
       kClickBarStream, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClickEvent event = ReadClickLine(c.line, c.own);
    EXPECT_STREQ(KindName(event.kind), KindName(c.kind)) << c.line;
    EXPECT_EQ(event.button, c.button) << c.line;
  }
}

TEST(ClickLine, NestingIsBounded) {
  const BlockIdentity ticker = {"rdfticker", ""};
  // Fifteen arrays inside the object make sixteen levels, which must still be read.
  std::string shallow = R"({"name":"rdfticker","x":)" + std::string(15, '[') +
                        std::string(15, ']') + R"(,"button":1})";
  EXPECT_EQ(ReadClickLine(shallow, ticker).kind, kClickOwn);
  // The brackets balance here too, so depth is the only thing that can make this line malformed.
  // The test leaves open where between 16 and 3001 levels the limit lies.
  std::string deep = R"({"name":"rdfticker","x":)" + std::string(3000, '[') +
                     std::string(3000, ']') + R"(,"button":1})";
  EXPECT_EQ(ReadClickLine(deep, ticker).kind, kClickMalformed);
}

TEST(ClickLines, SplitsReadsIntoBoundedLines) {
  // Kept through all the calls below, since each one continues where the bytes of the last one
  // ended.
  ClickLines state;
  std::vector<std::string> lines;
  // The 12 bytes are one whole line of 7, its newline and the 4 bytes {"b", which must wait in the
  // state because no newline has ended them.
  SplitClickLines(&state, "{\"a\":1}\n{\"b\"", 12, &lines);
  EXPECT_EQ(lines, std::vector<std::string>({"{\"a\":1}"}));
  // The 6 bytes finish the waiting line. Its carriage return is dropped with the newline, and the
  // second newline gives an empty line rather than nothing. New lines are appended, so the first
  // one is still in the list.
  SplitClickLines(&state, ":2}\r\n\n", 6, &lines);
  EXPECT_EQ(lines, std::vector<std::string>({"{\"a\":1}", "{\"b\":2}", ""}));

  // A line of the longest length is kept; one byte more and it is dropped whole, up to its
  // newline, and the line after it is read again.
  lines.clear();
  std::string longest(kMaxClickLine, 'x');
  std::string longer(kMaxClickLine + 1, 'y');
  // The middle line is two overlong pieces without a newline between them, so dropping must go on
  // past the first excess byte. Otherwise the rest would come out as a line of its own.
  std::string bytes = longest + "\n" + longer + longer + "\n{}\n";
  SplitClickLines(&state, bytes.data(), bytes.size(), &lines);
  EXPECT_EQ(lines, std::vector<std::string>({longest, "{}"}));
  EXPECT_EQ(state.pending, "");

  lines.clear();
  // No newline has come yet, so the line is already too long but not over. What is held for it
  // must stay within the limit however much arrives.
  SplitClickLines(&state, longer.data(), longer.size(), &lines);
  EXPECT_LE(state.pending.size(), kMaxClickLine);
  // These bytes still belong to the overlong line. They must vanish with it, or the end of a
  // dropped event would be read as a new one; the newline is what ends the dropping.
  SplitClickLines(&state, "tail\n", 5, &lines);
  SplitClickLines(&state, "next\n", 5, &lines);
  EXPECT_EQ(lines, std::vector<std::string>({"next"}));
}

}  // namespace
