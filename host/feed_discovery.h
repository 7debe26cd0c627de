// What an address given to --add holds: a feed (RSS, RDF, Atom or JSON Feed) with its channel
// title, or an HTML page naming its feeds in <link rel="alternate"> elements, or neither. Pure
// functions over the downloaded bytes.
#pragma once

#include <string>
#include <vector>

// What a downloaded body is.
enum PageKind {
  kPageFeed,   // a feed the module reads
  kPageHtml,   // an HTML page
  kPageOther,  // anything else
};

// A feed an HTML page names.
struct FeedLink {
  std::string address;  // the href, made absolute against the page
  std::string type;     // its type attribute, in lower case
  std::string title;    // its title attribute, one line; may be empty
  std::string why;      // for a link that is skipped: why it cannot be a feed's address
};

// What body is; for a feed *title is its channel's (or Atom feed's, or JSON Feed's) title made
// one line, empty when it has none.
PageKind ClassifyPage(const std::string& body, std::string* title);

// The feeds page names, in order: <link> elements whose rel holds "alternate" and whose type
// is application/rss+xml, application/rdf+xml, application/atom+xml, application/feed+json or
// application/json, their href resolved against the page's <base href> (an http or https one;
// any other base is passed over) or else pageAddress; each address once. Comments are skipped.
// A link whose address is no feed's (IsFeedAddress: javascript:, file:, ...) is left out, and
// given in *skipped with its reason when skipped is not NULL.
std::vector<FeedLink> FeedLinks(const std::string& page, const std::string& pageAddress,
                                std::vector<FeedLink>* skipped = nullptr);

// The text of the page's <title>, one line; empty when there is none.
std::string PageTitle(const std::string& page);

// reference made absolute against the absolute http(s) address base, as a browser resolves a
// link ("//host/x", "/x", "x", "?q", "#f"); reference itself when it has a scheme.
std::string ResolveAddress(const std::string& base, const std::string& reference);
