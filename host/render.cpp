// The output formats. The module hands out raw feed bytes in the system's code page; the line
// formats pass them on as they are but for control bytes and their reader's escapes, the JSON
// formats make them valid UTF-8.
#include "host/render.h"

#include <cstdio>
#include <cstring>

#include "base/utf8.h"
#include "plugin/status_report.h"

const char kPausedMark[] = "\xE2\x8F\xB8 ";  // U+23F8 DOUBLE VERTICAL BAR, a space

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The characters that do not take one terminal column: first, last, columns.
struct WidthRange {
  unsigned first, last;
  int columns;
};

const WidthRange kWidths[] = {
#include "host/char_width.inc"
};

// The columns a terminal gives the character value beyond ASCII.
int Columns(uint32_t value) {
  size_t low = 0, high = sizeof kWidths / sizeof kWidths[0];
  while (low < high) {
    size_t middle = (low + high) / 2;
    if (value < kWidths[middle].first)
      high = middle;
    else if (value > kWidths[middle].last)
      low = middle + 1;
    else
      return kWidths[middle].columns;
  }
  return 1;
}

const char kSubstitute[] = "\xEF\xBF\xBD";   // U+FFFD REPLACEMENT CHARACTER
const char kEllipsis[] = "\xE2\x80\xA6";      // U+2026 HORIZONTAL ELLIPSIS
const char kWordJoiner[] = "\xE2\x81\xA0";    // U+2060 WORD JOINER: invisible, zero width

bool IsControlByte(unsigned char c) {
  return (c < 0x20 && c != '\t') || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

std::string WithLink(const Headline& headline, bool links) {
  if (!links || headline.link.empty()) return headline.title;
  return headline.title + " <" + headline.link + ">";
}

// The --once lines before escaping: feed, headlines up to a message, the picture's answer.
std::vector<std::string> BlockLines(const TickerView& view, bool links) {
  std::vector<std::string> lines = {view.feed};
  if (view.feedMessage) return lines;
  for (const Headline& headline : view.headlines) {
    lines.push_back(WithLink(headline, links));
    if (headline.message) return lines;
  }
  if (!view.image.empty()) lines.push_back(view.image);
  return lines;
}

// The --watch text before escaping.
std::string WatchText(const TickerView& view, bool links) {
  std::string mark = view.paused ? kPausedMark : "";
  if (view.feedMessage || view.headlines.empty()) return mark + view.feed;
  return mark + view.feed + ": " + WithLink(view.headlines[0], links);
}

// One line of shown text for the line-oriented readers: made visible, cut, then escaped (so
// the cut never splits an escape and counts what the reader shows).
std::string ShownLine(const std::string& text, const RenderOptions& options) {
  const OutputFormatRow& row = FormatRowOf(options.format);
  std::string shown = CutToWidth(VisibleText(text, options.codePage && row.codePage), options.maxWidth);
  return row.escape != nullptr ? row.escape(shown) : shown;
}

// waybar's class for the view: a watch held by the user says so first, since nothing else
// changes while it holds; a download running says more than the message it may show
// meanwhile; a stale copy is still shown, so a message comes first.
const char* ViewClass(const TickerView& view) {
  if (view.paused) return "paused";
  if (view.loading) return "loading";
  if (ViewHasMessage(view)) return "error";
  return view.stale ? "stale" : "ticker";
}

// The class as waybar takes it: one name, or a list of two for a headline not shown before.
std::string ClassValue(const TickerView& view) {
  std::string name = std::string("\"") + ViewClass(view) + "\"";
  return view.fresh ? "[" + name + ",\"new\"]" : name;
}

// waybar's object: the shown line, a tooltip of feed, headlines and links, class and alt.
std::string WaybarObject(const TickerView& view, const RenderOptions& options) {
  std::string text = CutToWidth(VisibleText(WatchText(view, false)), options.maxWidth);
  std::string tooltip = view.feed;
  if (!view.feedMessage) {
    for (const Headline& headline : view.headlines) {
      tooltip += '\n' + headline.title;
      if (!headline.link.empty()) tooltip += '\n' + headline.link;
      if (headline.message) break;
    }
  }
  return "{\"text\":\"" + JsonString(text, true) + "\",\"tooltip\":\"" + JsonString(tooltip, true) +
         "\",\"class\":" + ClassValue(view) + ",\"alt\":\"" +
         JsonString(view.feedMessage ? "error" : view.feed, true) + "\"}";
}

// i3blocks' object: full and short text shown literally (markup none), urgent for a message.
std::string I3blocksObject(const TickerView& view, const RenderOptions& options) {
  std::string full = CutToWidth(VisibleText(WatchText(view, options.links)), options.maxWidth);
  std::string brief = CutToWidth(VisibleText(view.feed), options.maxWidth);
  return "{\"full_text\":\"" + JsonString(full, false) + "\",\"short_text\":\"" +
         JsonString(brief, false) + "\",\"markup\":\"none\"" +
         (ViewHasMessage(view) ? ",\"urgent\":true" : "") + "}";
}

// The output formats, in the order --help lists them.
const OutputFormatRow kFormatRows[] = {
    // format         name        reader                escape        object           picture        condition codePage
    {kFormatPlain,    "plain",    "default",            nullptr,      nullptr,         kPictureLine,  false, true},
    {kFormatJson,     "json",     "waybar",             nullptr,      WaybarObject,    kPictureNone,  true,  false},
    {kFormatPolybar,  "polybar",  nullptr,              PolybarText,  nullptr,         kPictureLine,  false, false},
    {kFormatTmux,     "tmux",     nullptr,              TmuxText,     nullptr,         kPictureLine,  false, false},
    {kFormatI3blocks, "i3blocks", "its JSON protocol",  nullptr,      I3blocksObject,  kPictureNone,  false, false},
    {kFormatLemonbar, "lemonbar", nullptr,              LemonbarText, nullptr,         kPictureLine,  false, false},
    {kFormatConky,    "conky",    nullptr,              ConkyText,    nullptr,         kPictureImage, false, false},
};
const size_t kFormatCount = sizeof kFormatRows / sizeof kFormatRows[0];

}  // namespace

const OutputFormatRow* OutputFormatRows(size_t* count) {
  *count = kFormatCount;
  return kFormatRows;
}

const OutputFormatRow& FormatRowOf(OutputFormat format) {
  for (const OutputFormatRow& row : kFormatRows)
    if (row.format == format) return row;
  return kFormatRows[0];
}

std::string OutputFormatNames() {
  std::string names;
  for (size_t i = 0; i < kFormatCount; i++)
    names += std::string(i == 0 ? "" : i + 1 == kFormatCount ? " or " : ", ") + kFormatRows[i].name;
  return names;
}

bool ParseOutputFormat(const std::string& name, OutputFormat* format) {
  for (const OutputFormatRow& row : kFormatRows) {
    if (name == row.name) {
      *format = row.format;
      return true;
    }
  }
  return false;
}

bool IsModuleMessage(const std::string& text) {
  // Every failure text of the module starts so: "ERROR: ...", "ERROR(n): ...", and the bare
  // "ERROR" that a missing feed entry reads as.
  if (text == "ERROR" || text.compare(0, 6, "ERROR:") == 0 || text.compare(0, 6, "ERROR(") == 0)
    return true;
  // The others, from the module's own table of its messages.
  for (int error = 1;; error++) {
    const char* message = ErrorText(static_cast<TickerError>(error));
    if (message[0] == '\0') return false;
    if (text == message) return true;
  }
}

std::string OneLine(const std::string& text) {
  std::string body = text;
  size_t first = body.find_first_not_of(" \t\r\n");
  size_t last = body.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  body = body.substr(first, last - first + 1);
  static const char kOpen[] = "<![CDATA[";
  static const char kClose[] = "]]>";
  size_t openLength = sizeof kOpen - 1, closeLength = sizeof kClose - 1;
  if (body.size() >= openLength + closeLength && body.compare(0, openLength, kOpen) == 0 &&
      body.compare(body.size() - closeLength, closeLength, kClose) == 0)
    body = body.substr(openLength, body.size() - openLength - closeLength);
  std::string line;
  bool pendingSpace = false;
  for (char c : body) {
    if (IsSpace(c)) {
      pendingSpace = !line.empty();
      continue;
    }
    if (pendingSpace) line += ' ';
    pendingSpace = false;
    line += c;
  }
  return line;
}

Headline SplitHeadline(const std::string& answer) {
  Headline headline;
  size_t separator = answer.rfind("%l");
  std::string title = separator == std::string::npos ? answer : answer.substr(0, separator);
  std::string link = separator == std::string::npos ? "" : answer.substr(separator + 2);
  headline.title = OneLine(title);
  headline.link = OneLine(link);
  if (IsModuleMessage(headline.title)) {
    headline.message = true;
    headline.link.clear();
  }
  return headline;
}

bool ViewHasMessage(const TickerView& view) {
  if (view.feedMessage) return true;
  for (const Headline& headline : view.headlines)
    if (headline.message) return true;
  return false;
}

std::string VisibleText(const std::string& text, bool codePage) {
  std::string out;
  if (codePage) {
    for (char c : text) {
      unsigned char b = static_cast<unsigned char>(c);
      out += (b < 0x20 && b != '\t') || b == 0x7F ? '?' : c;
    }
    return out;
  }
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    size_t length = Utf8Decode(s + i, n - i);
    bool c1 = length == 2 && s[i] == 0xC2 && s[i + 1] <= 0x9F;  // U+0080..U+009F
    if (length == 0) length = 1;
    if (c1 || (length == 1 && IsControlByte(s[i])))
      out += kSubstitute;
    else
      out.append(text, i, length);
    i += length;
  }
  return out;
}

std::string CutToWidth(const std::string& text, int width) {
  if (width <= 0) return text;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  size_t keep = 0;     // bytes of the characters that fit in width - 1 columns
  bool full = false;   // a character did not fit there: later ones are not kept either
  int columns = 0;
  for (size_t i = 0; i < n;) {
    uint32_t value = 0;
    size_t length = Utf8Decode(s + i, n - i, &value);
    // ASCII, and a byte that is no UTF-8, take one column.
    columns += length < 2 ? 1 : Columns(value);
    if (length == 0) length = 1;
    i += length;
    if (!full && columns <= width - 1)
      keep = i;  // a mark of no width stays with the character before it
    else
      full = true;
  }
  if (columns <= width) return text;
  std::string out = text.substr(0, keep);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out + kEllipsis;
}

std::string TmuxText(const std::string& text) {
  // A status command's output passes two readers in tmux: the format expander, which makes
  // "##" one "#" but leaves a run of them before "[" for the second, and the status drawer,
  // which shows n of them as n / 2 (rounded up) and reads "#[" as a style. So a run of k "#"
  // is written 4k long, or 2k long when a "[" follows it.
  std::string visible = VisibleText(text);
  std::string out;
  for (size_t i = 0; i < visible.size();) {
    if (visible[i] != '#') {
      out += visible[i++];
      continue;
    }
    size_t run = visible.find_first_not_of('#', i);
    if (run == std::string::npos) run = visible.size();
    bool style = run < visible.size() && visible[run] == '[';
    out.append((run - i) * (style ? 2 : 4), '#');
    i = run;
  }
  return out;
}

std::string PolybarText(const std::string& text) {
  // polybar has no escape that works for "%{" ("%%{" reads as "%" and a tag), so the two
  // characters are kept apart by a character nobody sees.
  std::string visible = VisibleText(text);
  std::string out;
  for (size_t i = 0; i < visible.size(); i++) {
    out += visible[i];
    if (visible[i] == '%' && i + 1 < visible.size() && visible[i + 1] == '{') out += kWordJoiner;
  }
  return out;
}

std::string LemonbarText(const std::string& text) {
  std::string out;
  for (char c : VisibleText(text)) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::string ConkyText(const std::string& text) {
  std::string out;
  for (char c : VisibleText(text)) {
    out += c;
    if (c == '$') out += '$';
  }
  return out;
}

std::string JsonString(const std::string& text, bool markup) {
  std::string out;
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    size_t length = Utf8Decode(s + i, n - i);
    if (length == 2 && c == 0xC2 && s[i + 1] <= 0x9F) {  // U+0080..U+009F
      out += kSubstitute;
      i += 2;
      continue;
    }
    if (length > 1) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    i++;
    if (c == '\n') {  // kept: the tooltip's own line breaks (feed text has none left)
      out += "\\n";
    } else if (IsControlByte(c) && c != '\t') {
      out += kSubstitute;
    } else if (length == 0) {  // not UTF-8: the byte as a Latin-1 character
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '&': out += markup ? "&amp;" : "&"; break;
        case '<': out += markup ? "&lt;" : "<"; break;
        case '>': out += markup ? "&gt;" : ">"; break;
        default: out += static_cast<char>(c);
      }
    }
  }
  return out;
}

std::string OnceOutput(const TickerView& view, const RenderOptions& options) {
  const OutputFormatRow& row = FormatRowOf(options.format);
  if (row.object != nullptr) return row.object(view, options) + '\n';
  std::string out;
  if (row.picture == kPictureImage && !view.image.empty()) {
    // The picture as conky's image object, its path as it is; a message stays a text line.
    TickerView text = view;
    text.image.clear();
    for (const std::string& line : BlockLines(text, options.links)) out += ShownLine(line, options) + '\n';
    if (ViewHasMessage(view)) return out;
    if (IsModuleMessage(view.image)) return out;  // no picture: nothing to draw
    return out + "${image " + view.image +
           (options.imageOptions.empty() ? "" : " " + options.imageOptions) + "}\n";
  }
  for (const std::string& line : BlockLines(view, options.links)) out += ShownLine(line, options) + '\n';
  return out;
}

std::string WatchOutput(const TickerView& view, const RenderOptions& options) {
  const OutputFormatRow& row = FormatRowOf(options.format);
  if (row.object != nullptr) return row.object(view, options);
  return ShownLine(WatchText(view, options.links), options);
}
