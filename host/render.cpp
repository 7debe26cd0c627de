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

// The title as a line shows it: the highlight's mark before a highlighted one.
std::string Marked(const Headline& headline, const RenderOptions& options) {
  return headline.highlight ? options.highlightMark + headline.title : headline.title;
}

// The --once lines as the reader gets them: feed, headlines up to a message (each through the
// --template when there is one), the picture's answer.
std::vector<std::string> BlockLines(const TickerView& view, const RenderOptions& options);

// The --watch text before escaping.
std::string WatchText(const TickerView& view, const RenderOptions& options, bool links) {
  std::string mark = view.paused ? kPausedMark : "";
  if (view.feedMessage || view.headlines.empty()) return mark + view.feed;
  Headline marked = view.headlines[0];
  marked.title = Marked(marked, options);
  return mark + view.feed + ": " + WithLink(marked, links);
}

// Shown text fit to the line: the marquee's window of it, else cut to the widest line.
std::string Fitted(const std::string& visible, const RenderOptions& options) {
  if (options.scroll > 0) return ColumnWindow(visible, options.scrollOffset, options.scroll);
  return CutToWidth(visible, options.maxWidth);
}

// One field or one piece of a --template's own text, as the line gets it.
typedef std::string (*LayoutPiece)(const std::string& text, bool field, const RenderOptions& options);

// A --template's fields for headline of view, each its own text as the reader sees it: the
// title fitted to the line as a whole line would be.
std::string Layout(const TickerView& view, const Headline& headline, const RenderOptions& options,
                   LayoutPiece piece) {
  const std::string& layout = options.layout;
  std::string out;
  bool field = false;  // what out ends with came from a field
  // Adds a piece; a field's "%" never meets a "{" as a polybar tag, on either side of it (the
  // template's own "%{" is the user's tag and stays).
  auto add = [&](const std::string& text, bool isField) {
    if (options.format == kFormatPolybar && (field || isField) && !out.empty() &&
        out.back() == '%' && !text.empty() && text[0] == '{')
      out += kWordJoiner;
    out += text;
    field = isField;
  };
  for (size_t i = 0; i < layout.size();) {
    char c = layout[i];
    if ((c == '{' || c == '}') && i + 1 < layout.size() && layout[i + 1] == c) {
      add(piece(std::string(1, c), false, options), false);
      i += 2;
      continue;
    }
    size_t close = c == '{' ? layout.find('}', i) : std::string::npos;
    if (close == std::string::npos) {  // CheckLayout let no lone brace through
      size_t next = layout.find_first_of("{}", i + 1);
      if (next == std::string::npos) next = layout.size();
      add(piece(layout.substr(i, next - i), false, options), false);
      i = next;
      continue;
    }
    std::string name = layout.substr(i + 1, close - i - 1);
    std::string value;
    if (name == "feed") value = VisibleText(view.feed, options.codePage);
    else if (name == "title") value = Fitted(VisibleText(headline.title, options.codePage), options);
    else if (name == "link") value = VisibleText(headline.link, options.codePage);
    else if (name == "mark") value = headline.highlight ? options.highlightMark : "";
    else if (name == "age") value = HeadlineAge(view, headline);
    add(piece(value, true, options), true);
    i = close + 1;
  }
  return out;
}

// The pieces of a line format: fields escaped for the reader, the template's text as it is
// (it is the user's own markup, a colour for polybar, a style for tmux).
std::string LinePiece(const std::string& text, bool field, const RenderOptions& options) {
  const OutputFormatRow& row = FormatRowOf(options.format);
  if (!field || row.escape == nullptr) return text;
  return row.escape(text);
}

// waybar's pieces: Pango markup escaped in fields, kept in the template's own text.
std::string PangoPiece(const std::string& text, bool field, const RenderOptions&) {
  return JsonString(text, field);
}

// i3blocks' pieces, shown as they are (markup none).
std::string LiteralPiece(const std::string& text, bool, const RenderOptions&) {
  return JsonString(text, false);
}

// True when the view's shown line is made by the --template.
bool Templated(const TickerView& view, const RenderOptions& options) {
  return !options.layout.empty() && !view.feedMessage && !view.headlines.empty() &&
         !view.headlines[0].message;
}

// One line of shown text for the line-oriented readers: made visible, cut, then escaped (so
// the cut never splits an escape and counts what the reader shows).
std::string ShownLine(const std::string& text, const RenderOptions& options) {
  const OutputFormatRow& row = FormatRowOf(options.format);
  std::string shown = Fitted(VisibleText(text, options.codePage && row.codePage), options);
  return row.escape != nullptr ? row.escape(shown) : shown;
}

// One headline's line of a line format: the --template's, else the title as it is.
std::string HeadlineLine(const TickerView& view, const Headline& headline, const std::string& text,
                         const RenderOptions& options) {
  if (options.layout.empty() || headline.message) return ShownLine(text, options);
  RenderOptions layout = options;
  layout.codePage = options.codePage && FormatRowOf(options.format).codePage;
  return Layout(view, headline, layout, LinePiece);
}

std::vector<std::string> BlockLines(const TickerView& view, const RenderOptions& options) {
  std::vector<std::string> lines = {ShownLine(view.feed, options)};
  if (view.feedMessage) return lines;
  for (const Headline& headline : view.headlines) {
    Headline marked = headline;
    marked.title = Marked(headline, options);
    lines.push_back(HeadlineLine(view, headline, WithLink(marked, options.links), options));
    if (headline.message) return lines;
  }
  if (!view.image.empty()) lines.push_back(ShownLine(view.image, options));
  return lines;
}

// waybar's first class for the view: a watch held by the user says so first, since nothing
// else changes while it holds; a download running says more than the message it may show
// meanwhile; a stale copy is still shown, so a message comes first.
const char* ViewClass(const TickerView& view) {
  if (view.paused) return "paused";
  if (view.loading) return "loading";
  if (ViewHasMessage(view)) return "error";
  return view.stale ? "stale" : "ticker";
}

// waybar's object: the shown line, a tooltip of feed, headlines and links, class and alt.
std::string WaybarObject(const TickerView& view, const RenderOptions& options) {
  std::string text = Templated(view, options)
                         ? JsonString(view.paused ? kPausedMark : "", false) +
                               Layout(view, view.headlines[0], options, PangoPiece)
                         : JsonString(Fitted(VisibleText(WatchText(view, options, false)), options), true);
  std::string tooltip = view.feed;
  if (!view.feedMessage) {
    for (const Headline& headline : view.headlines) {
      tooltip += '\n' + headline.title;
      std::string age = HeadlineAge(view, headline);
      if (!age.empty()) tooltip += '\n' + age;
      if (!headline.link.empty()) tooltip += '\n' + headline.link;
      if (headline.message) break;
    }
  }
  return "{\"text\":\"" + text + "\",\"tooltip\":\"" + JsonString(tooltip, true) +
         "\",\"class\":[" + ViewClasses(view) + "],\"alt\":\"" +
         JsonString(view.feedMessage ? "error" : view.feed, true) + "\"}";
}

// i3blocks' object: full and short text shown literally (markup none), urgent for a message.
std::string I3blocksObject(const TickerView& view, const RenderOptions& options) {
  std::string full = Templated(view, options)
                         ? JsonString(view.paused ? kPausedMark : "", false) +
                               Layout(view, view.headlines[0], options, LiteralPiece)
                         : JsonString(Fitted(VisibleText(WatchText(view, options, options.links)), options), false);
  std::string brief = CutToWidth(VisibleText(view.feed), options.maxWidth);
  return "{\"full_text\":\"" + full + "\",\"short_text\":\"" +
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
    // The first letter settles most of them without measuring the message.
    if (!text.empty() && text[0] == message[0] && text == message) return true;
  }
}

std::string OneLine(const std::string& text) {
  static const char kOpen[] = "<![CDATA[";
  static const char kClose[] = "]]>";
  // The usual answer is one line already (no CDATA wrapper, single spaces between words):
  // it is kept as it is rather than copied again a character at a time, at every poll.
  bool oneLine = !text.empty() && text.compare(0, sizeof kOpen - 1, kOpen) != 0;
  for (size_t i = 0; oneLine && i < text.size(); i++)
    oneLine = text[i] == ' ' ? i > 0 && i + 1 < text.size() && text[i + 1] != ' '
                             : !IsSpace(text[i]);
  if (oneLine) return text;
  std::string body = text;
  size_t first = body.find_first_not_of(" \t\r\n");
  size_t last = body.find_last_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  body = body.substr(first, last - first + 1);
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
  // The usual text shows as it is: it is copied whole up to the first character to replace,
  // not a character at a time.
  size_t i = 0;
  while (i < n) {
    size_t length = Utf8Decode(s + i, n - i);
    bool c1 = length == 2 && s[i] == 0xC2 && s[i + 1] <= 0x9F;
    if (c1 || (length <= 1 && IsControlByte(s[i]))) break;
    i += length == 0 ? 1 : length;
  }
  if (i == n) return text;
  out.assign(text, 0, i);
  while (i < n) {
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
    for (const std::string& line : BlockLines(text, options)) out += line + '\n';
    if (ViewHasMessage(view)) return out;
    if (IsModuleMessage(view.image)) return out;  // no picture: nothing to draw
    return out + "${image " + view.image +
           (options.imageOptions.empty() ? "" : " " + options.imageOptions) + "}\n";
  }
  for (const std::string& line : BlockLines(view, options)) out += line + '\n';
  return out;
}

std::string WatchOutput(const TickerView& view, const RenderOptions& options) {
  const OutputFormatRow& row = FormatRowOf(options.format);
  if (row.object != nullptr) return row.object(view, options);
  if (Templated(view, options))
    return (view.paused ? kPausedMark : "") + HeadlineLine(view, view.headlines[0], "", options);
  return ShownLine(WatchText(view, options, options.links), options);
}

// The next field of layout from *at: "{{" and "}}" stand for the braces themselves, "{name}"
// for a field. False at the layout's end, or at a lone brace when lone is given (its place
// put there); without lone a lone brace is passed over as text.
static bool NextLayoutField(const std::string& layout, size_t* at, std::string* name,
                            size_t* lone) {
  for (size_t i = *at; i < layout.size(); i++) {
    char c = layout[i];
    if (c != '{' && c != '}') continue;
    if (i + 1 < layout.size() && layout[i + 1] == c) {
      i++;
      continue;
    }
    size_t close = c == '{' ? layout.find('}', i) : std::string::npos;
    if (close == std::string::npos) {
      if (lone == nullptr) continue;
      *lone = i;
      return false;
    }
    *name = layout.substr(i + 1, close - i - 1);
    *at = close + 1;
    return true;
  }
  return false;
}

bool CheckLayout(const std::string& layout, std::string* error) {
  static const char* const kFields[] = {"feed", "title", "link", "age", "mark"};
  size_t at = 0;
  size_t lone = std::string::npos;
  std::string name;
  while (NextLayoutField(layout, &at, &name, &lone)) {
    bool known = false;
    for (const char* field : kFields) known = known || name == field;
    if (!known) {
      *error = "--template knows {feed}, {title}, {link}, {age} and {mark}, not {" + name + "}";
      return false;
    }
  }
  if (lone != std::string::npos) {
    char c = layout[lone];
    *error = "--template has a lone \"" + std::string(1, c) + "\" (write \"" + std::string(2, c) +
             "\" for the character)";
    return false;
  }
  return true;
}

bool LayoutHasField(const std::string& layout, const char* field) {
  size_t at = 0;
  std::string name;
  while (NextLayoutField(layout, &at, &name, nullptr))
    if (name == field) return true;
  return false;
}

bool ShowsAges(const RenderOptions& options) {
  return options.format == kFormatJson || LayoutHasField(options.layout, "age");
}

std::string ItemAge(long long date, long long now) {
  const long long kMinute = 60, kHour = 3600, kDay = 86400;
  // Far-off dates would overflow the difference: they are no item's.
  const long long kFar = 400000LL * 365 * kDay;
  if (date < -kFar || date > kFar || now < -kFar || now > kFar) return "";
  long long ago = now - date;
  if (ago < -kDay) return "";
  if (ago < kMinute) return "just now";
  struct Step {
    long long below;  // the step serves ages below this
    long long unit;
    const char* name;
  };
  static const Step kSteps[] = {{kHour, kMinute, " min ago"},
                                {kDay, kHour, " h ago"},
                                {30 * kDay, kDay, " d ago"},
                                {365 * kDay, 30 * kDay, " mo ago"}};
  for (const Step& step : kSteps)
    if (ago < step.below) return std::to_string(ago / step.unit) + step.name;
  return std::to_string(ago / (365 * kDay)) + " y ago";
}

std::string HeadlineAge(const TickerView& view, const Headline& headline) {
  return headline.dated ? ItemAge(headline.date, view.now) : "";
}

int TextColumns(const std::string& text) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  int columns = 0;
  for (size_t i = 0; i < n;) {
    uint32_t value = 0;
    size_t length = Utf8Decode(s + i, n - i, &value);
    columns += length < 2 ? 1 : Columns(value);
    i += length == 0 ? 1 : length;
  }
  return columns;
}

std::string ColumnWindow(const std::string& text, int offset, int width) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  int end = offset + width;
  int column = 0;        // where the next character starts
  bool kept = false;     // the character before was shown whole
  int shown = 0;         // columns of the window filled
  std::string out;
  for (size_t i = 0; i < n;) {
    uint32_t value = 0;
    size_t length = Utf8Decode(s + i, n - i, &value);
    int columns = length < 2 ? 1 : Columns(value);
    if (length == 0) length = 1;
    if (columns == 0) {
      if (kept) out.append(text, i, length);
    } else if (column >= end) {
      break;
    } else if (column >= offset && column + columns <= end) {
      out.append(text, i, length);
      shown += columns;
      kept = true;
    } else {
      // Cut by an edge: its columns inside the window as spaces.
      int inside = (column + columns < end ? column + columns : end) - (column > offset ? column : offset);
      if (inside > 0) {
        out.append(static_cast<size_t>(inside), ' ');
        shown += inside;
      }
      kept = false;
    }
    column += columns;
    i += length;
  }
  if (shown < width) out.append(static_cast<size_t>(width - shown), ' ');
  return out;
}

std::string ScrolledText(const TickerView& view, const RenderOptions& options) {
  if (Templated(view, options)) return VisibleText(view.headlines[0].title, options.codePage);
  bool links = options.links && options.format != kFormatJson;  // waybar's text has no link
  return VisibleText(WatchText(view, options, links), options.codePage);
}

std::string FeedSlug(const std::string& name) {
  std::string slug;
  bool gap = false;
  for (char c : name) {
    bool letter = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
      letter = true;
    }
    if (!letter) {
      gap = !slug.empty();
      continue;
    }
    if (gap) slug += '-';
    gap = false;
    slug += c;
  }
  if (slug.empty()) return "";
  slug = (slug[0] >= '0' && slug[0] <= '9' ? "feed-n-" : "feed-") + slug;
  if (slug.size() > kFeedSlugLength) slug.resize(kFeedSlugLength);
  while (slug.back() == '-') slug.pop_back();
  return slug;
}

std::string ViewClasses(const TickerView& view) {
  std::string classes = std::string("\"") + ViewClass(view) + "\"";
  if (view.fresh) classes += ",\"new\"";
  if (!view.feedMessage) {
    std::string slug = FeedSlug(view.feed);
    if (!slug.empty()) classes += ",\"" + slug + "\"";
    if (view.position > 0) classes += ",\"feed-" + std::to_string(view.position) + "\"";
    if (!view.headlines.empty() && view.headlines[0].highlight) classes += ",\"highlight\"";
  }
  return classes;
}
