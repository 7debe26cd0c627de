// How the host turns the module's answers into what a terminal, a status bar or a desktop
// widget shows. Feed text is anyone's text: each output format escapes exactly what its reader
// interprets, and every format shows control bytes as a visible substitute, so no headline can
// become markup, a format, a command or a terminal control sequence.
#pragma once

#include <string>
#include <vector>

// One headline answer taken apart.
struct Headline {
  std::string title;     // shown text
  std::string link;      // the address after "%l"; empty for messages and link-less items
  bool message = false;  // the answer was one of the module's messages
  bool highlight = false;  // the title holds one of the words to highlight
  int number = 0;          // n of the GetHeadline n that answered it; 0 when unknown
  bool dated = false;      // the module's report gave the item a date
  long long date = 0;      // that date, seconds since 1970-01-01 00:00 UTC
};

// What one look at the module saw: the current feed and some of its headlines.
struct TickerView {
  std::string feed;                // GetTitle's answer, made one line
  bool feedMessage = false;        // GetTitle answered a message instead of a name
  std::vector<Headline> headlines;  // in order, from headline 1 (or the one shown)
  std::string image;               // GetImage's answer; empty when not asked
  bool stale = false;              // the feed's copy is older than its interval or failed to refresh
  bool loading = false;            // a download of the feed's copy runs now
  bool paused = false;             // a --watch holds this headline (--pause)
  bool fresh = false;              // the headline shown was not shown before (waybar's class new)
  int position = 0;                // the feed's number in the list, from 1; 0 when unknown
  long long now = 0;               // seconds since 1970 (UTC) when it is shown: the items' ages
};

// Who reads the output, each with its own escaping.
enum OutputFormat {
  kFormatPlain,     // terminals, conky, scripts: text as it is
  kFormatJson,      // waybar: JSON with text, tooltip (the feed, then each headline's title,
                    // its age when it has one, its link), class, alt; Pango markup escaped (class:
                    // paused, loading, error for a message, stale, else ticker; with new beside
                    // it for a headline not shown before; then the feed's classes and highlight)
  kFormatPolybar,   // polybar: "%{" never stands together
  kFormatTmux,      // tmux status: "#" doubled
  kFormatI3blocks,  // i3blocks: its JSON protocol with markup none
  kFormatLemonbar,  // lemonbar: "%" doubled
  kFormatConky,     // conky's execp/execpi: "$" doubled, the picture as ${image}
};

// How to show a view.
struct RenderOptions {
  OutputFormat format = kFormatPlain;  // the reader
  bool links = false;                  // add each headline's link after it
  int maxWidth = 0;                    // terminal columns of shown text, 0 for no limit
  bool codePage = false;               // plain text is in a Windows code page (see VisibleText)
  std::string imageOptions;            // conky: what follows the picture's path in ${image}
  std::string layout;                  // --template: a headline's line, "" for "feed: title"
  std::string highlightMark = "* ";    // before a highlighted title
  int scroll = 0;                      // --scroll: columns of the marquee's window, 0 for none
  int scrollOffset = 0;                // the column the marquee's window starts at
};

// What a format does with the picture's answer.
enum PictureUse {
  kPictureLine,   // its path, or the module's message, as the last line
  kPictureImage,  // conky's ${image PATH OPTIONS}; a message gives no line
  kPictureNone,   // a reader of one line: left out, and not asked for
};

// One output format: what --format calls it, who reads it and how its text is made. Adding a
// format is one value of OutputFormat and one row in render.cpp.
struct OutputFormatRow {
  OutputFormat format;  // the format's value
  const char* name;     // its --format name
  const char* reader;   // who reads it, for --help; nullptr when the name says so
  std::string (*escape)(const std::string& text);  // a shown line escaped; nullptr: as it is
  std::string (*object)(const TickerView& view, const RenderOptions& options);  // the view as
                                                   // one JSON object; nullptr: a line format
  PictureUse picture;   // what becomes of the picture
  bool condition;       // styled by the condition of the feed's copy (waybar's class)
  bool codePage;        // its text may stay in the Windows code page the module answers in
};

// The format rows in the order --help lists them; *count set to their number.
const OutputFormatRow* OutputFormatRows(size_t* count);

// The row of format.
const OutputFormatRow& FormatRowOf(OutputFormat format);

// The names of the formats as a list for people: "plain, json, ... or conky".
std::string OutputFormatNames();

// Sets *format from a --format name; false when the name is no format's.
bool ParseOutputFormat(const std::string& name, OutputFormat* format);

// True when text is one of the module's fixed messages rather than data.
bool IsModuleMessage(const std::string& text);

// Text fit for one line: a CDATA wrapper removed, line breaks and tabs made spaces, runs of
// white space made one, none at either end.
std::string OneLine(const std::string& text);

// Takes a headline answer apart at its last "%l" (a title may hold "%l" once decoded; a link
// cannot, "%l" being no escape). The module's "message%lmessage" form gives the message alone.
Headline SplitHeadline(const std::string& answer);

// True when the view holds a message anywhere.
bool ViewHasMessage(const TickerView& view);

// text with each control byte (C0 but tab, DEL, C1 as a byte or as UTF-8) replaced by U+FFFD;
// every other byte, UTF-8 or not, is kept. With codePage the text is in a Windows code page,
// where bytes 0x80..0x9F are characters: only C0 but tab and DEL are replaced, by '?'.
std::string VisibleText(const std::string& text, bool codePage = false);

// text cut to at most width terminal columns, the last of them an ellipsis when anything was
// cut; never inside a character. An East Asian wide character or an emoji takes two columns, a
// combining mark or a format character none, any other character one, and so does a byte that
// is no UTF-8 (see host/gen_char_width.py). width 0: no cut.
std::string CutToWidth(const std::string& text, int width);

// Shown text escaped for each reader, control bytes already made visible (VisibleText).
std::string TmuxText(const std::string& text);      // "#" for a status command (see there)
std::string PolybarText(const std::string& text);   // U+2060 between "%" and "{"
std::string LemonbarText(const std::string& text);  // "%" as "%%"
std::string ConkyText(const std::string& text);     // "$" as "$$"

// text as the inside of a JSON string: valid UTF-8 (bytes that are not UTF-8 read as Latin-1),
// line breaks as \n, other control bytes made visible as VisibleText does; with markup, also
// &, < and > as entities for Pango readers.
std::string JsonString(const std::string& text, bool markup);

// A --template's fields: {feed}, {title}, {link}, {age} (HeadlineAge: the empty text for an item
// without a date) and {mark}; "{{" and "}}" stand for
// "{" and "}". Returns false with *error set when layout names another field or holds a lone
// brace.
bool CheckLayout(const std::string& layout, std::string* error);

// True when layout uses field (such as "age"), not counting a "{{" that stands for "{".
bool LayoutHasField(const std::string& layout, const char* field);

// True when what options show holds an item's age: {age} in the --template, or waybar's
// tooltip. Only then are the items' dates asked of the module.
bool ShowsAges(const RenderOptions& options);

// How long before now an item dated date (both seconds since 1970) came out, in whole steps
// down: "just now" under a minute, "N min ago" under an hour, "N h ago" under a day, "N d ago"
// under 30 days, "N mo ago" (of 30 days) under 365 days, else "N y ago" (of 365 days). A date
// ahead of now by less than a day is "just now" (the feed's clock or zone is off: nothing comes
// out later than it is read); further ahead the date is wrong and there is no age: "".
std::string ItemAge(long long date, long long now);

// The age of headline as shown in view (ItemAge at view.now); "" when it has no date.
std::string HeadlineAge(const TickerView& view, const Headline& headline);

// The columns a terminal gives text (counted as CutToWidth counts them).
int TextColumns(const std::string& text);

// The width columns of text from column offset on: a wide character cut by either edge shows
// as spaces for its columns inside, a mark of no width goes with the character before it, and
// the window is filled up with spaces to width columns.
std::string ColumnWindow(const std::string& text, int offset, int width);

// The text the marquee moves along for the view's shown headline, before escaping; its columns
// decide how long the marquee stays on it.
std::string ScrolledText(const TickerView& view, const RenderOptions& options);

// A class name for the feed named name: "feed-" and its ASCII letters (lower case) and digits,
// each run of anything else one "-", at most kFeedSlugLength bytes in all; "feed-n-" before a
// slug that would start with a digit, so no name reads as a position ("feed-2"). The empty
// text for a name without letters or digits.
const size_t kFeedSlugLength = 48;
std::string FeedSlug(const std::string& name);

// The JSON class of the view: its condition (paused, loading, error, stale or ticker), "new"
// for a headline not shown before, then, for a feed, "feed-" and the slug of its name and "feed-" and its position, then "highlight" when
// the headline shown is highlighted; as the inside of a JSON array.
std::string ViewClasses(const TickerView& view);

// What --once prints: the feed's name, one line per headline and the picture's answer (a
// message ends it), each line escaped for the reader; one JSON object for the JSON readers.
// For conky the picture's path becomes "${image PATH OPTIONS}", and "NO IMAGE FOUND" no line:
// the path must hold no white space, "$", "{" or "}" (the host links to one that does).
std::string OnceOutput(const TickerView& view, const RenderOptions& options);

// What --watch prints for one poll (without the newline): "feed: headline", or the message
// alone when the feed is one, escaped for the reader; one JSON object for the JSON readers.
// A paused view starts with kPausedMark.
std::string WatchOutput(const TickerView& view, const RenderOptions& options);

// What a paused watch's text starts with: U+23F8 DOUBLE VERTICAL BAR and a space.
extern const char kPausedMark[];
