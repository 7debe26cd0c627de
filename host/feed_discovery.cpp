// Telling a feed from a page and finding the feeds a page names. The feed's root element is
// found by a look at its first bytes; its title is read with expat; an HTML page, which is
// rarely well-formed XML, is searched for its <link> tags as browsers find them.
#include "host/feed_discovery.h"

#include <expat.h>

#include <cstring>
#include <unordered_set>

#include "base/html_references.h"
#include "host/render.h"
#include "host/settings_file.h"

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string Lowered(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = Lower(c);
  return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// text with its character references decoded once, by rule (an HtmlReferenceEnd): what
// references no character stands as written.
std::string DecodedReferences(const std::string& text, int rule) {
  std::string out;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* amp = static_cast<const char*>(memchr(p, '&', static_cast<size_t>(end - p)));
    if (amp == nullptr) amp = end;
    out.append(p, amp);
    if (amp == end) break;
    char bytes[8];
    size_t length;
    size_t used = DecodeHtmlReference(amp, end, rule, bytes, &length);
    if (used == 0) {
      out += '&';
      p = amp + 1;
    } else {
      out.append(bytes, length);
      p = amp + used;
    }
  }
  return out;
}

// An attribute value or a <title> of an HTML page, its references read as browsers read them.
std::string HtmlAttribute(const std::string& value) { return DecodedReferences(value, kReferenceAsBrowsers); }

// The local part of an XML name: what follows its last ':'.
std::string LocalName(const char* name) {
  const char* colon = strrchr(name, ':');
  return colon != nullptr ? colon + 1 : name;
}

// The name of the first element of an XML text, its prolog (byte order mark, declaration,
// comments, processing instructions, a DOCTYPE) skipped; empty when there is none.
std::string FirstElement(const std::string& text) {
  size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (;;) {
    while (at < text.size() && IsSpace(text[at])) at++;
    if (at >= text.size() || text[at] != '<') return "";
    if (text.compare(at, 4, "<!--") == 0) {
      size_t end = text.find("-->", at + 4);
      if (end == std::string::npos) return "";
      at = end + 3;
    } else if (text.compare(at, 2, "<?") == 0 || text.compare(at, 2, "<!") == 0) {
      size_t end = text.find('>', at);
      if (end == std::string::npos) return "";
      // A DOCTYPE with an internal subset ends at "]>".
      size_t bracket = text.find('[', at);
      if (text.compare(at, 2, "<!") == 0 && bracket != std::string::npos && bracket < end) {
        end = text.find("]>", bracket);
        if (end == std::string::npos) return "";
        end++;
      }
      at = end + 1;
    } else {
      size_t end = at + 1;
      while (end < text.size() && !IsSpace(text[end]) && text[end] != '>' && text[end] != '/') end++;
      return text.substr(at + 1, end - at - 1);
    }
  }
}

// The title of an XML feed: the text of <title> in <channel> (RSS, RDF) or in the root <feed>
// (Atom), read with expat up to there and no further. What it keeps of the open elements is
// their depth and where the channel is, so a deeply nested feed costs no memory of its own, and
// the parse stops deeper than kPageDepthLimit, where no feed's title stands.
const int kPageDepthLimit = 256;

struct TitleReader {
  XML_Parser parser;
  int depth = 0;          // elements open
  int channelDepth = 0;   // the depth of the open <channel>; 0 when none is open
  bool rootFeed = false;  // the root element is Atom's <feed>
  bool inTitle = false;   // within the title's element
  bool titleHtml = false; // the title holds escaped HTML: RSS's, or Atom's of type html
  bool done = false;      // the title was read
  std::string title;
};

void XMLCALL OnTitleStart(void* data, const XML_Char* name, const XML_Char** attributes) {
  TitleReader* reader = static_cast<TitleReader*>(data);
  std::string local = LocalName(name);
  int depth = ++reader->depth;
  if (depth == 1) reader->rootFeed = local == "feed";
  if (local == "title" && ((reader->channelDepth > 0 && depth == reader->channelDepth + 1) ||
                           (depth == 2 && reader->rootFeed))) {
    reader->inTitle = true;
    reader->titleHtml = !reader->rootFeed;
    for (const XML_Char** attribute = attributes; attribute[0] != nullptr; attribute += 2)
      if (strcmp(attribute[0], "type") == 0 && reader->rootFeed)
        reader->titleHtml = strcmp(attribute[1], "html") == 0;
  }
  if (local == "channel" && reader->channelDepth == 0) reader->channelDepth = depth;
  if (depth > kPageDepthLimit) XML_StopParser(reader->parser, XML_FALSE);
}

void XMLCALL OnTitleEnd(void* data, const XML_Char*) {
  TitleReader* reader = static_cast<TitleReader*>(data);
  if (reader->inTitle) {
    reader->inTitle = false;
    reader->done = true;
    XML_StopParser(reader->parser, XML_FALSE);  // nothing after the title is wanted
  }
  if (reader->depth == reader->channelDepth) reader->channelDepth = 0;
  reader->depth--;
}

void XMLCALL OnTitleText(void* data, const XML_Char* text, int length) {
  TitleReader* reader = static_cast<TitleReader*>(data);
  if (reader->inTitle) reader->title.append(text, static_cast<size_t>(length));
}

// A reference to an entity no declaration defines: one of HTML's names stands for its character
// (feeds write them as if XML knew them), any other as written.
void XMLCALL OnSkippedEntity(void* data, const XML_Char* name, int parameterEntity) {
  TitleReader* reader = static_cast<TitleReader*>(data);
  if (!reader->inTitle || parameterEntity) return;
  const HtmlNamedReference* row = FindHtmlNamed(name, strlen(name));
  reader->title += row != nullptr ? std::string(row->value) : "&" + std::string(name) + ";";
}

// An external entity or DTD is never fetched: it is read as empty, so that the entities it
// would define are skipped (OnSkippedEntity) rather than errors that end the reading.
int XMLCALL OnExternalEntity(XML_Parser parser, const XML_Char* context, const XML_Char*,
                             const XML_Char*, const XML_Char*) {
  XML_Parser external = XML_ExternalEntityParserCreate(parser, context, nullptr);
  if (external == nullptr) return XML_STATUS_ERROR;
  enum XML_Status status = XML_Parse(external, "", 0, 1);
  XML_ParserFree(external);
  return status == XML_STATUS_ERROR ? XML_STATUS_ERROR : XML_STATUS_OK;
}

std::string XmlFeedTitle(const std::string& body) {
  TitleReader reader;
  XML_Parser parser = XML_ParserCreate(nullptr);
  if (parser == nullptr) return "";
  reader.parser = parser;
  XML_SetUserData(parser, &reader);
  XML_SetElementHandler(parser, OnTitleStart, OnTitleEnd);
  XML_SetCharacterDataHandler(parser, OnTitleText);
  XML_SetSkippedEntityHandler(parser, OnSkippedEntity);
  // As if the feed named a DTD that is not read: an entity it does not declare is then skipped
  // instead of an error.
  XML_UseForeignDTD(parser, XML_TRUE);
  XML_SetParamEntityParsing(parser, XML_PARAM_ENTITY_PARSING_UNLESS_STANDALONE);
  XML_SetExternalEntityRefHandler(parser, OnExternalEntity);
  // White space (after a byte order mark) before the declaration is common and harmless, but
  // expat stops at a declaration that is not the first thing.
  size_t start = body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (start < body.size() && IsSpace(body[start])) start++;
  // An error later in the feed (an HTML entity, a stray byte) leaves the title read so far.
  XML_Parse(parser, body.data() + start, static_cast<int>(body.size() - start), 1);
  XML_ParserFree(parser);
  if (!reader.done) return "";
  // What XML's decoding left of escaped HTML ("&amp;raquo;") is decoded once more, as the
  // module reads such a title.
  return OneLine(reader.titleHtml ? DecodedReferences(reader.title, kReferenceClosed) : reader.title);
}

// A small walk over a JSON document's top-level object, enough for a JSON Feed's "version"
// and "title".
struct JsonWalk {
  const std::string& text;
  size_t at;

  void Space() {
    while (at < text.size() && IsSpace(text[at])) at++;
  }
  // A string at at, decoded (\uXXXX to UTF-8, surrogate pairs joined); false when there is none.
  bool String(std::string* out) {
    Space();
    if (at >= text.size() || text[at] != '"') return false;
    at++;
    while (at < text.size() && text[at] != '"') {
      char c = text[at++];
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (at >= text.size()) return false;
      char e = text[at++];
      const char* simple = strchr("\"\\/bfnrt", e);
      if (e != 'u' && simple != nullptr) {
        *out += "\"\\/\b\f\n\r\t"[simple - "\"\\/bfnrt"];
      } else if (e == 'u' && at + 4 <= text.size()) {
        unsigned code = static_cast<unsigned>(strtoul(text.substr(at, 4).c_str(), nullptr, 16));
        at += 4;
        if (code >= 0xD800 && code <= 0xDBFF && text.compare(at, 2, "\\u") == 0) {
          unsigned low = static_cast<unsigned>(strtoul(text.substr(at + 2, 4).c_str(), nullptr, 16));
          at += 6;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (code < 0x80) {
          *out += static_cast<char>(code);
        } else if (code < 0x800) {
          *out += static_cast<char>(0xC0 | (code >> 6));
          *out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
          *out += static_cast<char>(0xE0 | (code >> 12));
          *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          *out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          *out += static_cast<char>(0xF0 | (code >> 18));
          *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
          *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          *out += static_cast<char>(0x80 | (code & 0x3F));
        }
      } else {
        return false;
      }
    }
    if (at >= text.size()) return false;
    at++;
    return true;
  }
  // Steps over one value of any kind; false on a malformed one.
  bool Skip() {
    Space();
    if (at >= text.size()) return false;
    if (text[at] == '"') {
      std::string ignored;
      return String(&ignored);
    }
    int depth = 0;
    while (at < text.size()) {
      char c = text[at];
      if (c == '"') {
        std::string ignored;
        if (!String(&ignored)) return false;
        continue;
      }
      if (c == '{' || c == '[') depth++;
      if (c == '}' || c == ']') {
        if (depth == 0) return true;
        if (--depth == 0) {
          at++;
          return true;
        }
      }
      if (depth == 0 && (c == ',' || IsSpace(c))) return true;
      at++;
    }
    return depth == 0;
  }
};

// True when body is a JSON Feed (its "version" names jsonfeed.org); *title its "title".
bool JsonFeed(const std::string& body, std::string* title) {
  JsonWalk walk{body, body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3u : 0u};
  walk.Space();
  if (walk.at >= body.size() || body[walk.at] != '{') return false;
  walk.at++;
  bool feed = false;
  std::string name;
  for (;;) {
    std::string key;
    if (!walk.String(&key)) return false;
    walk.Space();
    if (walk.at >= body.size() || body[walk.at] != ':') return false;
    walk.at++;
    std::string value;
    size_t start = walk.at;
    if ((key == "version" || key == "title") && walk.String(&value)) {
      if (key == "version") feed = value.find("jsonfeed.org/version/") != std::string::npos;
      if (key == "title") name = value;
    } else {
      walk.at = start;
      if (!walk.Skip()) return false;
    }
    walk.Space();
    if (walk.at < body.size() && body[walk.at] == ',') {
      walk.at++;
      continue;
    }
    break;
  }
  if (feed) *title = OneLine(name);
  return feed;
}

// The attributes of the tag whose text (after its name, up to '>') is tag: names in lower case.
std::vector<std::pair<std::string, std::string>> TagAttributes(const std::string& tag) {
  std::vector<std::pair<std::string, std::string>> attributes;
  size_t at = 0;
  while (at < tag.size()) {
    while (at < tag.size() && (IsSpace(tag[at]) || tag[at] == '/')) at++;
    size_t start = at;
    while (at < tag.size() && !IsSpace(tag[at]) && tag[at] != '=' && tag[at] != '/') at++;
    std::string name = Lowered(tag.substr(start, at - start));
    while (at < tag.size() && IsSpace(tag[at])) at++;
    std::string value;
    if (at < tag.size() && tag[at] == '=') {
      at++;
      while (at < tag.size() && IsSpace(tag[at])) at++;
      if (at < tag.size() && (tag[at] == '"' || tag[at] == '\'')) {
        char quote = tag[at++];
        size_t end = tag.find(quote, at);
        if (end == std::string::npos) end = tag.size();
        value = tag.substr(at, end - at);
        at = end + 1;
      } else {
        start = at;
        while (at < tag.size() && !IsSpace(tag[at])) at++;
        value = tag.substr(start, at - start);
      }
    }
    if (!name.empty()) attributes.push_back({name, HtmlAttribute(value)});
  }
  return attributes;
}

std::string AttributeOf(const std::vector<std::pair<std::string, std::string>>& attributes,
                        const char* name) {
  for (const auto& attribute : attributes)
    if (attribute.first == name) return attribute.second;
  return "";
}

// The page with its comments blanked out, so a <link> in one is not found.
std::string WithoutComments(const std::string& page) {
  std::string out = page;
  for (size_t at = out.find("<!--"); at != std::string::npos; at = out.find("<!--", at)) {
    size_t end = out.find("-->", at + 4);
    end = end == std::string::npos ? out.size() : end + 3;
    out.replace(at, end - at, end - at, ' ');
  }
  return out;
}

// Each tag named name (lower case) in page: the text of its attributes.
std::vector<std::string> Tags(const std::string& page, const std::string& name) {
  std::vector<std::string> tags;
  std::string lowered = Lowered(page);
  std::string open = "<" + name;
  for (size_t at = lowered.find(open); at != std::string::npos; at = lowered.find(open, at + 1)) {
    size_t after = at + open.size();
    if (after < lowered.size() && !IsSpace(lowered[after]) && lowered[after] != '>' &&
        lowered[after] != '/')
      continue;  // <linkfoo>
    size_t end = page.find('>', after);
    if (end == std::string::npos) break;
    tags.push_back(page.substr(after, end - after));
  }
  return tags;
}

bool HasToken(const std::string& list, const std::string& token) {
  std::string lowered = Lowered(list);
  size_t at = 0;
  while (at < lowered.size()) {
    while (at < lowered.size() && IsSpace(lowered[at])) at++;
    size_t end = at;
    while (end < lowered.size() && !IsSpace(lowered[end])) end++;
    if (lowered.compare(at, end - at, token) == 0 && end - at == token.size()) return true;
    at = end;
  }
  return false;
}

}  // namespace

PageKind ClassifyPage(const std::string& body, std::string* title) {
  title->clear();
  std::string root = LocalName(FirstElement(body).c_str());
  if (root == "rss" || root == "RDF" || root == "feed") {
    *title = XmlFeedTitle(body);
    return kPageFeed;
  }
  if (JsonFeed(body, title)) return kPageFeed;
  std::string start = Lowered(body.substr(0, 4096));
  if (Lowered(root) == "html" || start.find("<!doctype html") != std::string::npos ||
      start.find("<html") != std::string::npos || start.find("<head") != std::string::npos ||
      start.find("<link") != std::string::npos)
    return kPageHtml;
  return kPageOther;
}

std::vector<FeedLink> FeedLinks(const std::string& page, const std::string& pageAddress,
                                std::vector<FeedLink>* skipped) {
  static const char* const kTypes[] = {"application/rss+xml", "application/rdf+xml",
                                       "application/atom+xml", "application/feed+json",
                                       "application/json"};
  std::string text = WithoutComments(page);
  std::string base = pageAddress;
  for (const std::string& tag : Tags(text, "base")) {
    std::string href = OneLine(AttributeOf(TagAttributes(tag), "href"));
    if (!href.empty()) {
      // Only a web base counts: "x:y" cannot be resolved against, and a base of file: or
      // javascript: would make every relative link one the module never fetches.
      std::string resolved = ResolveAddress(pageAddress, href);
      std::string why;
      if (resolved.find("://") != std::string::npos && IsFeedAddress(resolved, &why)) base = resolved;
      break;
    }
  }
  std::vector<FeedLink> links;
  std::unordered_set<std::string> seen;  // addresses met so far
  for (const std::string& tag : Tags(text, "link")) {
    std::vector<std::pair<std::string, std::string>> attributes = TagAttributes(tag);
    std::string type = Lowered(OneLine(AttributeOf(attributes, "type")));
    size_t parameters = type.find(';');
    if (parameters != std::string::npos) type = OneLine(type.substr(0, parameters));
    bool feedType = false;
    for (const char* known : kTypes) feedType = feedType || type == known;
    std::string href = OneLine(AttributeOf(attributes, "href"));
    if (!feedType || href.empty() || !HasToken(AttributeOf(attributes, "rel"), "alternate")) continue;
    FeedLink link;
    link.address = ResolveAddress(base, href);
    link.type = type;
    link.title = OneLine(AttributeOf(attributes, "title"));
    if (!seen.insert(link.address).second) continue;
    if (IsFeedAddress(link.address, &link.why))
      links.push_back(link);
    else if (skipped != nullptr)
      skipped->push_back(link);
  }
  return links;
}

std::string PageTitle(const std::string& page) {
  std::string lowered = Lowered(page);
  size_t open = lowered.find("<title");
  if (open == std::string::npos) return "";
  size_t start = lowered.find('>', open);
  size_t end = lowered.find("</title", start == std::string::npos ? open : start);
  if (start == std::string::npos || end == std::string::npos) return "";
  return OneLine(HtmlAttribute(page.substr(start + 1, end - start - 1)));
}

std::string ResolveAddress(const std::string& base, const std::string& reference) {
  // A scheme: letters, digits, + - . before a ':' that comes before any '/', '?' or '#'.
  size_t colon = reference.find(':');
  if (colon != std::string::npos && colon > 0 &&
      reference.find_first_of("/?#") > colon &&
      reference.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.") == colon)
    return reference;
  size_t schemeEnd = base.find("://");
  if (schemeEnd == std::string::npos) return reference;
  std::string scheme = base.substr(0, schemeEnd);
  if (reference.compare(0, 2, "//") == 0) return scheme + ":" + reference;
  size_t pathStart = base.find('/', schemeEnd + 3);
  std::string origin = pathStart == std::string::npos ? base : base.substr(0, pathStart);
  size_t queryAt = base.find_first_of("?#", schemeEnd + 3);
  std::string withoutQuery = queryAt == std::string::npos ? base : base.substr(0, queryAt);
  if (reference.empty()) return withoutQuery;
  if (reference[0] == '#') return withoutQuery + reference;
  if (reference[0] == '?') {
    size_t hash = withoutQuery.find('#');
    return (hash == std::string::npos ? withoutQuery : withoutQuery.substr(0, hash)) + reference;
  }
  std::string path;
  if (reference[0] == '/') {
    path = reference;
  } else {
    std::string basePath = withoutQuery.size() > origin.size() ? withoutQuery.substr(origin.size()) : "/";
    path = basePath.substr(0, basePath.rfind('/') + 1) + reference;
  }
  // "." and ".." segments removed, as a browser does.
  std::string query;
  size_t tail = path.find_first_of("?#");
  if (tail != std::string::npos) {
    query = path.substr(tail);
    path = path.substr(0, tail);
  }
  std::vector<std::string> segments;
  size_t at = 1;
  while (at <= path.size()) {
    size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    std::string segment = path.substr(at, slash - at);
    bool last = slash == path.size();
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      if (last) segments.push_back("");
    } else if (segment == ".") {
      if (last) segments.push_back("");
    } else {
      segments.push_back(segment);
    }
    at = slash + 1;
  }
  std::string joined;
  for (const std::string& segment : segments) joined += "/" + segment;
  if (joined.empty()) joined = "/";
  return origin + joined + query;
}
