// The host's output formats, linked directly: each hostile headline through each format, read
// back by a model of that format's reader, must show exactly the text with its control bytes
// made visible, and nothing the reader would take as its own.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/headline_words.h"
#include "host/marquee.h"
#include "host/render.h"
#include "tests/host/host_process.h"
#include "tests/host/hostile_text.h"

namespace {

const char kFffd[] = "\xEF\xBF\xBD";
const char kJoiner[] = "\xE2\x81\xA0";

bool StartsWith(const std::string& text, size_t at, const char* part) {
  return text.compare(at, strlen(part), part) == 0;
}

// Why text would be more than text to a terminal: a control byte, raw or as UTF-8 C1.
std::string ControlIn(const std::string& text) {
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return "control byte at " + std::to_string(i);
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      return "UTF-8 C1 at " + std::to_string(i);
    // A raw C1 byte is one that no UTF-8 lead byte before it claims.
    if (c >= 0x80 && c <= 0x9F) {
      size_t lead = i;
      while (lead > 0 && i - lead < 3 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
        lead--;
      unsigned char l = static_cast<unsigned char>(text[lead]);
      size_t need = l >= 0xF0 ? 4 : l >= 0xE0 ? 3 : l >= 0xC2 ? 2 : 0;
      if (lead == i || need == 0 || i - lead >= need) return "raw C1 byte at " + std::to_string(i);
    }
  }
  return "";
}

// tmux 3.3 on a status command's output: the format expander, then the status drawer.
std::string TmuxShows(const std::string& out) {
  std::string expanded;
  for (size_t i = 0; i < out.size(); i++) {
    if (out[i] != '#') {
      expanded += out[i];
      continue;
    }
    size_t run = out.find_first_not_of('#', i);
    if (run != std::string::npos && out[run] == '[' && run - i >= 2) {
      expanded.append(out, i, run - i);  // left for the drawer
      i = run - 1;
    } else if (i + 1 < out.size() && out[i + 1] == '#') {
      expanded += '#';
      i++;
    } else {
      return "READ AS MARKUP: tmux format at " + std::to_string(i);
    }
  }
  std::string shown;
  for (size_t i = 0; i < expanded.size();) {
    if (expanded[i] != '#') {
      shown += expanded[i++];
      continue;
    }
    size_t run = expanded.find_first_not_of('#', i);
    if (run == std::string::npos) run = expanded.size();
    size_t n = run - i;
    bool style = run < expanded.size() && expanded[run] == '[';
    if (style && n % 2 == 1) return "READ AS MARKUP: tmux style";
    shown.append(style ? n / 2 : (n + 1) / 2, '#');
    i = run;
  }
  return shown;
}

// What each reader shows of out, or a text starting "READ AS MARKUP" when it would interpret
// something. The JSON readers are given the object and show its main text.
std::string ReaderShows(OutputFormat format, const std::string& out) {
  std::string shown;
  switch (format) {
    case kFormatPlain:
      return out;
    case kFormatTmux:
      return TmuxShows(out);
    case kFormatPolybar:
      if (out.find("%{") != std::string::npos) return "READ AS MARKUP: polybar tag";
      for (size_t i = 0; i < out.size(); i++) {
        if (out[i] == '%' && StartsWith(out, i + 1, kJoiner) && StartsWith(out, i + 4, "{")) {
          shown += '%';
          i += 3;  // the joiner is invisible
        } else {
          shown += out[i];
        }
      }
      return shown;
    case kFormatLemonbar:
      for (size_t i = 0; i < out.size(); i++) {
        if (out[i] == '%' && i + 1 < out.size() && out[i + 1] == '%') {
          shown += '%';
          i++;
        } else if (out[i] == '%' && i + 1 < out.size() && out[i + 1] == '{') {
          return "READ AS MARKUP: lemonbar tag at " + std::to_string(i);
        } else {
          shown += out[i];
        }
      }
      return shown;
    case kFormatConky:
      for (size_t i = 0; i < out.size(); i++) {
        if (out[i] != '$') {
          shown += out[i];
        } else if (i + 1 < out.size() && out[i + 1] == '$') {
          shown += '$';
          i++;
        } else {
          return "READ AS A VARIABLE: conky at " + std::to_string(i);
        }
      }
      return shown;
    case kFormatJson:
    case kFormatI3blocks: {
      std::vector<std::pair<std::string, std::string>> fields;
      std::string why;
      if (!ParseFlatJson(out, &fields, &why)) return "NOT JSON: " + why;
      if (format == kFormatI3blocks) {
        if (Field(fields, "markup") != "none") return "READ AS MARKUP: markup not none";
        return Field(fields, "full_text");
      }
      std::string text = Field(fields, "text");
      for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '<') return "READ AS MARKUP: Pango tag";
        if (text[i] != '&') {
          shown += text[i];
          continue;
        }
        bool known = false;
        for (auto entity : {std::make_pair("&amp;", '&'), std::make_pair("&lt;", '<'),
                            std::make_pair("&gt;", '>')}) {
          if (StartsWith(text, i, entity.first)) {
            shown += entity.second;
            i += strlen(entity.first) - 1;
            known = true;
          }
        }
        if (!known) return "READ AS MARKUP: Pango entity";
      }
      return shown;
    }
  }
  return "unknown format";
}

// Bytes that are not UTF-8 read as Latin-1, as the JSON formats deliver them.
std::string AsUtf8(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    bool valid = length > 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; k++)
      valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    if (valid) {
      out.append(text, i, length);
      i += length;
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      i++;
    }
  }
  return out;
}

const OutputFormat kAllFormats[] = {kFormatPlain,    kFormatJson,     kFormatPolybar, kFormatTmux,
                                    kFormatI3blocks, kFormatLemonbar, kFormatConky};

TickerView ViewOf(const std::string& feed, const std::string& title, const std::string& link) {
  TickerView view;
  view.feed = feed;
  Headline headline;
  headline.title = title;
  headline.link = link;
  view.headlines.push_back(headline);
  return view;
}

TEST(HostRender, NoHostileTitleReachesAnyReaderAsMarkupOrControl) {
  for (OutputFormat format : kAllFormats) {
    for (const char* title : kHostileTitles) {
      SCOPED_TRACE(std::to_string(format) + ": " + title);
      RenderOptions options;
      options.format = format;
      TickerView view = ViewOf("News #1 %{x}", title, "http://x/?q=%{a}#b");
      std::string out = WatchOutput(view, options);
      EXPECT_EQ(ControlIn(out), "");
      std::string expected = VisibleText(std::string("News #1 %{x}: ") + title);
      if (format == kFormatJson || format == kFormatI3blocks) expected = AsUtf8(expected);
      EXPECT_EQ(ReaderShows(format, out), expected) << out;
      // The --once block too, line by line, with the link after the title.
      options.links = true;
      if (format != kFormatJson && format != kFormatI3blocks) {
        std::string block = OnceOutput(view, options);
        ASSERT_EQ(block.back(), '\n');
        std::vector<std::string> lines = Lines(block);
        ASSERT_EQ(lines.size(), 2u) << block;
        EXPECT_EQ(ControlIn(lines[1]), "");
        EXPECT_EQ(ReaderShows(format, lines[1]),
                  VisibleText(std::string(title) + " <http://x/?q=%{a}#b>"));
      }
    }
  }
}

TEST(HostRender, EachFormatsEscapesAndSubstitutes) {
  struct Case {
    OutputFormat format;
    const char* title;
    std::string line;  // WatchOutput of feed "F" with this headline
  };
  const Case cases[] = {
      {kFormatPlain, "a\x1b[2Jb\x7f", std::string("F: a") + kFffd + "[2Jb" + kFffd},
      {kFormatPlain, "C1 \x9b and \xc2\x9b, not \xe2\x80\x94", std::string("F: C1 ") + kFffd +
                                                                   " and " + kFffd +
                                                                   ", not \xe2\x80\x94"},
      {kFormatPlain, "#{host} %{A} caf\xe9", "F: #{host} %{A} caf\xe9"},
      {kFormatTmux, "#{host} #H ## #[x] ##[", "F: ####{host} ####H ######## ##[x] ####["},
      {kFormatPolybar, "%{A1:x:}a%{A} %%{F-} %", std::string("F: %") + kJoiner + "{A1:x:}a%" +
                                                     kJoiner + "{A} %%" + kJoiner + "{F-} %"},
      {kFormatLemonbar, "%{A:x:}a%{A} 5%", "F: %%{A:x:}a%%{A} 5%%"},
      {kFormatJson, "<b>&amp;</b> \"q\"\x07",
       std::string("{\"text\":\"F: &lt;b&gt;&amp;amp;&lt;/b&gt; \\\"q\\\"") + kFffd +
           "\",\"tooltip\":\"F\\n&lt;b&gt;&amp;amp;&lt;/b&gt; \\\"q\\\"" + kFffd +
           "\\nhttp://l/\",\"class\":[\"ticker\",\"feed-f\"],\"alt\":\"F\"}"},
      {kFormatI3blocks, "<b>&amp;</b> \\ caf\xe9\x1b",
       std::string("{\"full_text\":\"F: <b>&amp;</b> \\\\ caf\xc3\xa9") + kFffd +
           "\",\"short_text\":\"F\",\"markup\":\"none\"}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RenderOptions options;
    options.format = c.format;
    EXPECT_EQ(WatchOutput(ViewOf("F", c.title, "http://l/"), options), c.line);
  }
}

// What is replaced wherever it stands: first, last, alone, after a character of several bytes,
// and a text with nothing to replace comes back as it is, a stray byte of no UTF-8 included.
TEST(HostRender, VisibleTextReplacesControlsWhereverTheyStand) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"\x1b" "ab", std::string(kFffd) + "ab"},
      {"ab\x7f", std::string("ab") + kFffd},
      {"\x07", kFffd},
      {"\xe2\x80\x94\xc2\x85x", std::string("\xe2\x80\x94") + kFffd + "x"},
      {"\x9b\x9b", std::string(kFffd) + kFffd},
      {std::string("a\0b", 3), std::string("a") + kFffd + "b"},
      {"plain caf\xc3\xa9 and caf\xe9", "plain caf\xc3\xa9 and caf\xe9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(VisibleText(c.text), c.shown) << c.text;
}

TEST(HostRender, CodePageTextKeepsItsHighBytes) {
  // Windows-1252: 0x93 and 0x94 are quotation marks, 0x80 the euro sign.
  EXPECT_EQ(VisibleText("\x93" "a\x1b[2Jb\x94 \x80" "5\x7f\t", true), "\x93" "a?[2Jb\x94 \x80" "5?\t");
  RenderOptions options;
  options.codePage = true;
  EXPECT_EQ(WatchOutput(ViewOf("F", "\x93q\x94\x07", ""), options), "F: \x93q\x94?");
  options.format = kFormatJson;  // JSON stays UTF-8 whatever the console
  EXPECT_NE(WatchOutput(ViewOf("F", "\x93q", ""), options).find(kFffd), std::string::npos);
}

TEST(HostRender, MessagesMarkedInTheJsonFormats) {
  TickerView view = ViewOf("F", "ERROR: Internet connection failed.", "");
  view.headlines[0].message = true;
  RenderOptions options;
  options.format = kFormatI3blocks;
  EXPECT_EQ(WatchOutput(view, options),
            "{\"full_text\":\"F: ERROR: Internet connection failed.\",\"short_text\":\"F\","
            "\"markup\":\"none\",\"urgent\":true}");
  options.format = kFormatJson;
  EXPECT_NE(WatchOutput(view, options).find("\"class\":[\"error\""), std::string::npos);
}

// A paused watch's line starts with its marker in every format, escaped like the rest and
// counted by --max-width; waybar's class says paused before anything else it could say.
TEST(HostRender, APausedViewIsMarkedInEveryFormat) {
  const std::string mark = "\xE2\x8F\xB8 ";
  for (OutputFormat format : kAllFormats) {
    SCOPED_TRACE(format);
    RenderOptions options;
    options.format = format;
    TickerView view = ViewOf("News #1 %{x}", "Title", "http://x/");
    view.paused = true;
    EXPECT_EQ(ReaderShows(format, WatchOutput(view, options)), mark + "News #1 %{x}: Title");
    options.maxWidth = 8;  // the marker and its space take two of the eight columns
    EXPECT_EQ(ReaderShows(format, WatchOutput(view, options)), mark + "News\xE2\x80\xA6");
    view.paused = false;
    options.maxWidth = 0;
    EXPECT_EQ(ReaderShows(format, WatchOutput(view, options)), "News #1 %{x}: Title");
  }
  RenderOptions options;
  options.format = kFormatJson;
  TickerView view = ViewOf("F", "ERROR: Internet connection failed.", "");
  view.headlines[0].message = true;
  view.loading = true;
  view.stale = true;
  view.paused = true;
  EXPECT_NE(WatchOutput(view, options).find("\"class\":[\"paused\""), std::string::npos);
  view.paused = false;
  EXPECT_NE(WatchOutput(view, options).find("\"class\":[\"loading\""), std::string::npos);
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; i++) out += text;
  return out;
}

TEST(HostRender, CutToWidthCountsColumnsAndEndsInAnEllipsis) {
  const char kEllipsis[] = "\xE2\x80\xA6";
  struct Case {
    std::string text;
    int width;
    std::string cut;
  };
  const Case cases[] = {
      {"abcdef", 0, "abcdef"},
      {"abcdef", 6, "abcdef"},
      {"abcdef", 5, std::string("abcd") + kEllipsis},
      {"abcdef", 1, kEllipsis},
      {"\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f", 4, "\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f"},  // 8 bytes
      {"\xc3\x84\xc3\x96\xc3\x9c\xc3\x9f", 3, std::string("\xc3\x84\xc3\x96") + kEllipsis},
      {"\xe9\xe9\xe9\xe9", 3, std::string("\xe9\xe9") + kEllipsis},  // Latin-1: a byte each
      // An emoji and an East Asian wide character take two columns each.
      {"\xf0\x9f\x93\xb0 news today", 4, std::string("\xf0\x9f\x93\xb0") + kEllipsis},
      {"\xf0\x9f\x93\xb0 news today", 5, std::string("\xf0\x9f\x93\xb0 n") + kEllipsis},
      // 16 ideographs, 32 columns: 30 hold 14 of them and the ellipsis; 31 no more.
      {Repeat("\xe6\x96\xb0", 16), 32, Repeat("\xe6\x96\xb0", 16)},
      {Repeat("\xe6\x96\xb0", 16), 31, Repeat("\xe6\x96\xb0", 15) + kEllipsis},
      {Repeat("\xe6\x96\xb0", 16), 30, Repeat("\xe6\x96\xb0", 14) + kEllipsis},
      {"\xe6\x96\xb0" "a\xe6\x96\xb0", 3, std::string("\xe6\x96\xb0") + kEllipsis},  // never half
      {"\xef\xbc\xa1\xef\xbc\xa2x", 4, std::string("\xef\xbc\xa1") + kEllipsis},  // fullwidth A B
      // Combining marks take none and stay with their letter: e + U+0301, four times.
      {Repeat("e\xcc\x81", 4), 4, Repeat("e\xcc\x81", 4)},
      {Repeat("e\xcc\x81", 4), 3, Repeat("e\xcc\x81", 2) + kEllipsis},
      {"a\xe2\x80\x8b" "b\xe2\x80\x8b" "c", 3, "a\xe2\x80\x8b" "b\xe2\x80\x8b" "c"},  // zero width spaces
      {"ab   cdef", 5, std::string("ab") + kEllipsis},  // no spaces before the ellipsis
      {"", 3, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " / " + std::to_string(c.width));
    EXPECT_EQ(CutToWidth(c.text, c.width), c.cut);
  }
}

TEST(HostRender, MaxWidthCutsWhatTheReaderShowsNotTheEscapes) {
  // 40 characters that each format escapes; the reader must see at most 12 characters.
  std::string title = "##%%%{}{#}" + std::string("\xc3\xa9") + "###############################";
  for (OutputFormat format : kAllFormats) {
    SCOPED_TRACE(format);
    RenderOptions options;
    options.format = format;
    options.maxWidth = 12;
    std::string shown = ReaderShows(format, WatchOutput(ViewOf("F", title, ""), options));
    EXPECT_EQ(shown, CutToWidth("F: " + title, 12)) << shown;
  }
}

// conky parses what execpi prints: "$" is doubled in text, and the picture becomes its image
// object, which nothing from the feed can reach.
TEST(HostRender, ConkyDoublesDollarsAndDrawsThePicture) {
  RenderOptions options;
  options.format = kFormatConky;
  TickerView view = ViewOf("Costs $5", "${exec touch /tmp/x} and $$ and ${image /etc/x}", "");
  view.image = "/home/u/.cache/p.png";
  EXPECT_EQ(OnceOutput(view, options),
            "Costs $$5\n$${exec touch /tmp/x} and $$$$ and $${image /etc/x}\n"
            "${image /home/u/.cache/p.png}\n");
  EXPECT_EQ(ReaderShows(kFormatConky, Lines(OnceOutput(view, options))[1]),
            "${exec touch /tmp/x} and $$ and ${image /etc/x}");
  options.imageOptions = "-p 0,70 -s 64x64";
  EXPECT_EQ(Lines(OnceOutput(view, options))[2], "${image /home/u/.cache/p.png -p 0,70 -s 64x64}");
  view.image = "NO IMAGE FOUND";  // nothing to draw: no line
  EXPECT_EQ(OnceOutput(view, options), "Costs $$5\n$${exec touch /tmp/x} and $$$$ and $${image /etc/x}\n");
  view.headlines[0] = SplitHeadline("ERROR: Internet connection failed.");
  view.image = "/p.png";
  EXPECT_EQ(OnceOutput(view, options), "Costs $$5\nERROR: Internet connection failed.\n");
  EXPECT_EQ(WatchOutput(view, options), "Costs $$5: ERROR: Internet connection failed.");
}

TEST(HostRender, FormatNames) {
  const std::pair<const char*, OutputFormat> known[] = {
      {"plain", kFormatPlain}, {"json", kFormatJson},         {"polybar", kFormatPolybar},
      {"tmux", kFormatTmux},   {"i3blocks", kFormatI3blocks}, {"lemonbar", kFormatLemonbar},
      {"conky", kFormatConky}};
  for (const auto& name : known) {
    OutputFormat format = kFormatPlain;
    EXPECT_TRUE(ParseOutputFormat(name.first, &format)) << name.first;
    EXPECT_EQ(format, name.second);
  }
  OutputFormat format = kFormatTmux;
  for (const char* bad : {"", "JSON", "waybar", "plain "}) EXPECT_FALSE(ParseOutputFormat(bad, &format));
  EXPECT_EQ(format, kFormatTmux);
}

// A --template's fields are escaped for the reader one by one: whatever a feed's name or title
// holds (a field's own braces included), each reader shows it as text in the template's place.
TEST(HostRender, TemplateFieldsReachEachReaderAsText) {
  const char* const kNames[] = {"#[fg=red]News%{F-}", "<b>Feed</b> &amp; $HOME", "{title} {{x}}",
                                "Caf\xc3\xa9 \x1b[31m\xc2\x9b"};
  for (OutputFormat format : kAllFormats) {
    for (const char* name : kNames) {
      for (const char* title : kHostileTitles) {
        SCOPED_TRACE(std::to_string(format) + ": " + name + " / " + title);
        RenderOptions options;
        options.format = format;
        options.layout = "[{feed}] {mark}{title} {{{link}}}";
        TickerView view = ViewOf(name, title, "http://x/?q=%{a}#b");
        view.headlines[0].highlight = true;
        std::string out = WatchOutput(view, options);
        EXPECT_EQ(ControlIn(out), "");
        std::string expected = "[" + VisibleText(name) + "] * " + VisibleText(title) +
                               " {http://x/?q=%{a}#b}";
        if (format == kFormatJson || format == kFormatI3blocks) expected = AsUtf8(expected);
        // The template's own braces are the user's text: only tmux and conky read them too,
        // and neither takes "{" alone as markup.
        EXPECT_EQ(ReaderShows(format, out), expected) << out;
      }
    }
  }
}

// The template's own text is the user's markup and is kept as written, around escaped fields.
TEST(HostRender, TemplateTextKeepsTheReadersMarkup) {
  struct Case {
    OutputFormat format;
    const char* layout;
    const char* expected;
  };
  const Case cases[] = {
      {kFormatTmux, "#[fg=red]{feed}#[default] {title}", "#[fg=red]####1#[default] a ##[b]"},
      {kFormatPolybar, "%{{F#f00}}{feed}%{{F-}} {title}",
       "%{F#f00}#1%{F-} a #[b]"},
      {kFormatLemonbar, "%{{F#f00}}{feed}%{{F-}}", "%{F#f00}#1%{F-}"},
      {kFormatPolybar, "{feed}{{x}}", "5%\xE2\x81\xA0{x}"},  // with the feed "5%" below
      {kFormatConky, "${{color red}}{feed}$color {title}", "${color red}#1$color a #[b]"},
      {kFormatJson, "<b>{feed}</b> \"{title}\"",
       "{\"text\":\"<b>#1</b> \\\"a #[b]\\\"\",\"tooltip\":\"#1\\na #[b]\",\"class\":[\"ticker\",\"feed-n-1\"],\"alt\":\"#1\"}"},
      {kFormatPlain, "{age}{feed}: {title}", "#1: a #[b]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout);
    RenderOptions options;
    options.format = c.format;
    options.layout = c.layout;
    const char* feed = std::string(c.layout) == "{feed}{{x}}" ? "5%" : "#1";
    EXPECT_EQ(WatchOutput(ViewOf(feed, "a #[b]", ""), options), c.expected);
  }
  // A message is shown alone, as without a template.
  RenderOptions options;
  options.layout = "<{title}>";
  TickerView message = ViewOf("F", "ERROR: Internet connection failed.", "");
  message.headlines[0].message = true;
  EXPECT_EQ(WatchOutput(message, options), "F: ERROR: Internet connection failed.");
}

TEST(HostRender, TemplatesNameOnlyKnownFieldsAndPairedBraces) {
  struct Case {
    const char* layout;
    bool good;
  };
  const Case cases[] = {
      {"{feed} {title} {link} {age} {mark}", true}, {"{{feed}}", true}, {"}}{{", true},
      {"plain text", true}, {"{Feed}", false}, {"{title", false}, {"title}", false},
      {"{}", false}, {"{{{nope}}}", false}, {"{ti{tle}", false},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(CheckLayout(c.layout, &error), c.good) << c.layout << ": " << error;
    EXPECT_EQ(error.empty(), c.good) << c.layout;
  }
  // The first fault in the template's order is the one named.
  std::string error;
  EXPECT_FALSE(CheckLayout("{nope} {title", &error));
  EXPECT_EQ(error, "--template knows {feed}, {title}, {link}, {age} and {mark}, not {nope}");
  EXPECT_FALSE(CheckLayout("{title} x}", &error));
  EXPECT_EQ(error, "--template has a lone \"}\" (write \"}}\" for the character)");
  RenderOptions options;
  options.layout = "{{feed}} {feed}";
  EXPECT_EQ(WatchOutput(ViewOf("F", "t", ""), options), "{feed} F");
}

// An item's age in whole steps down, a date a little ahead read as just out, one far ahead or
// beyond any calendar as none.
TEST(HostRender, ItemAgesInWholeStepsDown) {
  const long long kNow = 1797847200;  // 2026-12-21 10:00:00 UTC
  const long long kMin = 60, kHour = 3600, kDay = 86400;
  struct Case {
    long long ago;
    const char* age;
  };
  const Case cases[] = {
      {0, "just now"},          {59, "just now"},          {kMin, "1 min ago"},
      {kHour - 1, "59 min ago"}, {kHour, "1 h ago"},        {3 * kHour + 59 * kMin, "3 h ago"},
      {kDay - 1, "23 h ago"},    {kDay, "1 d ago"},         {2 * kDay + 23 * kHour, "2 d ago"},
      {30 * kDay - 1, "29 d ago"}, {30 * kDay, "1 mo ago"}, {364 * kDay, "12 mo ago"},
      {365 * kDay, "1 y ago"},   {40 * 365 * kDay, "40 y ago"},
      {-1, "just now"},          {-kDay + 1, "just now"},   {-kDay - 1, ""},
      {-40 * 365 * kDay, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ItemAge(kNow - c.ago, kNow), c.age) << c.ago;
  EXPECT_EQ(ItemAge(-9223372036854775807LL - 1, kNow), "");
  EXPECT_EQ(ItemAge(9223372036854775807LL, kNow), "");
  EXPECT_EQ(ItemAge(kNow, -9223372036854775807LL - 1), "");
}

// {age} and waybar's tooltip show a dated item's age; an item without a date has an empty
// {age} and no line of its own in the tooltip.
TEST(HostRender, AgesInTemplatesAndTheTooltip) {
  TickerView view = ViewOf("F", "t", "http://l/");
  view.now = 1797847200;
  Headline undated = view.headlines[0];
  view.headlines[0].dated = true;
  view.headlines[0].date = view.now - 3 * 3600 - 5;
  RenderOptions options;
  options.layout = "[{age}] {title}";
  EXPECT_EQ(WatchOutput(view, options), "[3 h ago] t");
  options.format = kFormatTmux;
  EXPECT_EQ(WatchOutput(view, options), "[3 h ago] t");
  options.format = kFormatJson;
  options.layout.clear();
  undated.title = "u";
  view.headlines.push_back(undated);
  EXPECT_EQ(WatchOutput(view, options),
            "{\"text\":\"F: t\",\"tooltip\":\"F\\nt\\n3 h ago\\nhttp://l/\\nu\\nhttp://l/\","
            "\"class\":[\"ticker\",\"feed-f\"],\"alt\":\"F\"}");
  options.format = kFormatPlain;
  options.layout = "[{age}] {title}";
  view.headlines.erase(view.headlines.begin());
  EXPECT_EQ(WatchOutput(view, options), "[] u");
  // A date too far ahead is no age either.
  view.headlines[0].dated = true;
  view.headlines[0].date = view.now + 2 * 86400;
  EXPECT_EQ(WatchOutput(view, options), "[] u");
}

// The dates are asked of the module only when something shown holds an age.
TEST(HostRender, AgesAreShownOnlyWhereAskedFor) {
  struct Case {
    OutputFormat format;
    const char* layout;
    bool ages;
  };
  const Case cases[] = {
      {kFormatPlain, "", false},         {kFormatPlain, "{title} {age}", true},
      {kFormatPlain, "{{age}} {title}", false}, {kFormatTmux, "{{{age}}}", true},
      {kFormatI3blocks, "{feed}", false}, {kFormatJson, "", true},
      {kFormatPolybar, "{agent}", false},
  };
  for (const Case& c : cases) {
    RenderOptions options;
    options.format = c.format;
    options.layout = c.layout;
    EXPECT_EQ(ShowsAges(options), c.ages) << c.format << " " << c.layout;
  }
}

TEST(HostRender, FeedClassesNameTheFeedAndItsPlace) {
  struct Case {
    const char* name;
    const char* slug;
  };
  const Case cases[] = {
      {"Harbour Gazette", "feed-harbour-gazette"},
      {"  Caf\xc3\xa9 -- \xc3\x9c" "ber!! ", "feed-caf-ber"},
      {"\"],\"x\":\"<script>", "feed-x-script"},
      {"2", "feed-n-2"},
      {"2024 News", "feed-n-2024-news"},
      {"\xe6\x97\xa5\xe6\x9c\xac", ""},
      {"---", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FeedSlug(c.name), c.slug) << c.name;
  std::string slug = FeedSlug(std::string(300, 'a') + " b");
  EXPECT_EQ(slug.size(), kFeedSlugLength);
  EXPECT_EQ(slug.compare(0, 5, "feed-"), 0);
  EXPECT_NE(FeedSlug(std::string(kFeedSlugLength - 6, 'a') + " b").back(), '-');

  TickerView view = ViewOf("Harbour Gazette", "t", "");
  view.position = 2;
  view.headlines[0].highlight = true;
  view.stale = true;
  EXPECT_EQ(ViewClasses(view), "\"stale\",\"feed-harbour-gazette\",\"feed-2\",\"highlight\"");
  TickerView nameless = ViewOf("\xe6\x97\xa5", "t", "");
  EXPECT_EQ(ViewClasses(nameless), "\"ticker\"");
  TickerView message;
  message.feed = "Invalid configuration file for plugin";
  message.feedMessage = true;
  message.position = 1;
  EXPECT_EQ(ViewClasses(message), "\"error\"");
}

TEST(HostRender, HighlightedTitlesCarryTheMark) {
  TickerView view = ViewOf("F", "Big news", "");
  view.headlines[0].highlight = true;
  RenderOptions options;
  EXPECT_EQ(WatchOutput(view, options), "F: * Big news");
  options.highlightMark = "!! ";
  options.format = kFormatI3blocks;
  EXPECT_EQ(Lines(OnceOutput(view, RenderOptions()))[1], "* Big news");
  EXPECT_NE(WatchOutput(view, options).find("\"full_text\":\"F: !! Big news\""), std::string::npos);
}

TEST(HostWords, WholeWordsOfAnyCaseAndPhrasesInOrder) {
  struct Case {
    const char* list;
    const char* title;
    bool holds;
  };
  const Case cases[] = {
      {"sponsored", "SPONSORED: a new phone", true},
      {"sponsored", "Unsponsored reviews", false},
      {"sponsored", "sponsored", true},
      {"Sponsored", "(sponsored)", true},
      {"world cup", "The World Cup final", true},
      {"world cup", "World-Cup final", true},
      {"world cup", "Cup of the world", false},
      {"\xc3\xa9t\xc3\xa9", "L'\xc3\x89T\xc3\x89 arrive", true},           // été / ÉTÉ
      {"\xc3\xa9t\xc3\xa9", "L'\xc9T\xc9 arrive", true},                   // Latin-1 bytes
      {"stra\xc3\x9f" "e", "STRA\xc3\x9f" "E gesperrt", true},             // ß has no capital here
      {"caf", "Caf\xc3\xa9 opens", false},                                  // é is a letter
      {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac news", true},
      {"a, b", "nothing here", false},
      {"rain, storm", "Storm warning", true},
  };
  for (const Case& c : cases) {
    std::vector<WordEntry> entries;
    std::string error;
    ASSERT_TRUE(AddWordEntries(c.list, &entries, &error)) << c.list << ": " << error;
    EXPECT_EQ(TitleHasEntry(c.title, entries), c.holds) << c.list << " in " << c.title;
  }
  for (const char* list : {"sport, !!!", "--"}) {
    std::vector<WordEntry> entries;
    std::string error;
    EXPECT_FALSE(AddWordEntries(list, &entries, &error)) << list;
    EXPECT_FALSE(error.empty());
  }
  std::vector<WordEntry> entries;
  std::string error;
  EXPECT_FALSE(AddWordEntries(std::string(kWordEntryBytes + 1, 'a'), &entries, &error));
  std::string many;
  for (size_t i = 0; i <= kWordEntriesMax; i++) many += "w" + std::to_string(i) + ",";
  EXPECT_FALSE(AddWordEntries(many, &entries, &error));
  std::vector<WordEntry> few;
  EXPECT_TRUE(AddWordEntries("a,,b,", &few, &error)) << error;  // empty entries are passed over
  EXPECT_EQ(few.size(), 2u);
}

// A module's headlines 1..n, for the watch's search past hidden ones.
std::string AskList(const void* context, int n) {
  const std::vector<std::string>& list = *static_cast<const std::vector<std::string>*>(context);
  return n >= 1 && n <= static_cast<int>(list.size()) ? list[static_cast<size_t>(n - 1)] : "";
}

TEST(HostWords, HiddenHeadlinesArePassedOverMessagesNever) {
  HeadlineWords words;
  std::string error;
  ASSERT_TRUE(AddWordEntries("ad", &words.hide, &error));
  ASSERT_TRUE(AddWordEntries("failed", &words.highlight, &error));
  std::vector<std::string> list = {"AD: buy now%lhttp://a/", "Ad of the day", "News%lhttp://n/"};
  int n = 1;
  EXPECT_EQ(FirstShownAnswer(AskList, &list, &n, 10, words), "News%lhttp://n/");
  EXPECT_EQ(n, 3);
  n = 1;
  EXPECT_EQ(FirstShownAnswer(AskList, &list, &n, 2, words), "");  // all of them hidden
  // A message is no headline: never hidden, never highlighted.
  ASSERT_TRUE(AddWordEntries("error", &words.hide, &error));
  Headline message = SplitHeadline("ERROR: Internet connection failed.");
  EXPECT_FALSE(HiddenHeadline(message, words));
  EXPECT_FALSE(Highlighted(message, words).highlight);
  EXPECT_TRUE(Highlighted(SplitHeadline("Build failed%lhttp://b/"), words).highlight);
}

// The window moves by columns: a wide character cut by an edge shows as spaces, a combining
// mark stays with its letter, and the window is always exactly its width.
TEST(HostMarquee, WindowsCountColumnsNeverCutACharacter) {
  const std::string kWide = "\xe6\x97\xa5";      // 日, two columns
  const std::string kAcute = "\xcc\x81";         // combining acute accent, none
  const std::string text = "ab" + kWide + "e" + kAcute + "f";  // a b 日日 é f: 6 columns
  struct Case {
    int offset, width;
    std::string expected;
  };
  const Case cases[] = {
      {0, 3, "ab "},                    // 日 cut by the right edge: a space
      {0, 4, "ab" + kWide},
      {3, 3, " e" + kAcute + "f"},      // 日 cut by the left edge
      {4, 2, "e" + kAcute + "f"},
      {5, 3, "f  "},                    // filled up to the width
      {4, 1, "e" + kAcute},             // the mark goes with its letter
      {9, 2, "  "},
  };
  for (const Case& c : cases) {
    std::string window = ColumnWindow(text, c.offset, c.width);
    EXPECT_EQ(window, c.expected) << c.offset << "," << c.width;
    EXPECT_EQ(TextColumns(window), c.width);
  }
  EXPECT_EQ(TextColumns(text), 6);
}

TEST(HostMarquee, RestsMovesToTheEndRestsThenLetsGo) {
  RenderOptions options;
  options.scroll = 10;
  TickerView view = ViewOf("F", "0123456789abc", "");  // "F: 0123456789abc": 16 columns
  Marquee marquee;
  marquee.rest = 3;
  std::vector<int> offsets;
  do {
    offsets.push_back(MarqueeTick(&marquee, view, options));
  } while (MarqueeHolds(marquee));
  const std::vector<int> expected = {0, 0, 0, 1, 2, 3, 4, 5, 6, 6, 6, 6};
  ASSERT_EQ(offsets, expected);
  // Another headline shown meanwhile (a step back) starts again at its beginning.
  Marquee stepped;
  stepped.rest = 1;
  MarqueeTick(&stepped, view, options);
  EXPECT_EQ(MarqueeTick(&stepped, view, options), 1);
  EXPECT_EQ(MarqueeTick(&stepped, ViewOf("G", "0123456789abc", ""), options), 0);
  // Each tick's line is the window of the text, escaped after it was cut.
  options.format = kFormatTmux;
  options.scrollOffset = 0;
  EXPECT_EQ(WatchOutput(ViewOf("#", "0123456789abc", ""), options), "####: 0123456");
  // A line that fits rests, filled up to the window's width.
  Marquee still;
  still.rest = 3;
  int ticks = 0;
  options.format = kFormatPlain;
  options.scrollOffset = MarqueeTick(&still, ViewOf("F", "ok", ""), options);
  for (ticks = 1; MarqueeHolds(still); ticks++) EXPECT_EQ(MarqueeTick(&still, ViewOf("F", "ok", ""), options), 0);
  EXPECT_EQ(ticks, 6);
  // Half of --interval at each end: a line that fits stays as long as without the marquee.
  EXPECT_EQ(MarqueeRest(5.0, 0.25), 10);
  EXPECT_EQ(MarqueeRest(0.1, 0.25), 1);
  EXPECT_EQ(WatchOutput(ViewOf("F", "ok", ""), options), "F: ok     ");
}

}  // namespace
