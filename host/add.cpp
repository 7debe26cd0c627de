// --add: the feed at an address, or one the page there names, added to the settings file.
#include <cstdio>
#include <string>

#include <vector>

#include "host/console.h"
#include "host/guarded_file.h"
#include "host/host.h"
#ifdef RDFTICKER_HOST_FEED_FILES
#include "host/feed_discovery.h"
#include "host/fetch_page.h"
#endif
#include "host/render.h"
#include "host/settings_file.h"
#include "host/user_files.h"

// Puts shown wherever the settings path stands in a message, so that errors made further down name
// the file as the caller wants it named.
std::string InUsersTerms(const std::string& text, const std::string& settings,
                         const std::string& shown) {
  // With an empty settings path the search would match at every position and the loop would insert
  // shown without end.
  if (shown.empty() || settings.empty()) return text;
  std::string out = text;
  // The search goes on behind the inserted text, so a shown that itself holds the settings path is
  // not replaced again.
  for (size_t at = out.find(settings); at != std::string::npos; at = out.find(settings, at + shown.size()))
    out.replace(at, settings.size(), shown);
  return out;
}

// Reads the settings file, adds the feeds to its parsed form and writes it back. The result is 0
// also when there was nothing new to write, and 1 when the read, the edit or the write failed.
int AddToSettings(const std::string& settings, const std::vector<FeedEntry>& feeds,
                  const std::string& shown) {
  const std::string& named = shown.empty() ? settings : shown;
  // Another writer (the module's write-back, a second import) may change the file between the
  // read and the write: the edit is then made again on what the file holds.
  for (int attempt = 1;; attempt++) {
    std::string text, why;
    UserFileRead read = ReadUserFile(settings, kSettingsFileLimit, &text, &why);
    // Any result but a refusal goes on: without a text read, the edit starts from empty settings
    // and the write below is given a null pointer for the old text.
    if (read == kUserFileRefused) {
      fprintf(stderr, "rdfticker-host: cannot read the settings file %s; nothing was added\n",
              InUsersTerms(why, settings, shown).c_str());
      return 1;
    }
    SettingsFile file = ParseSettings(read == kUserFileRead ? text : "");
    AddedFeeds result = AddFeeds(&file, feeds);
    // This stands before the write, so a refusal leaves the file as it was for the whole list of
    // feeds.
    if (!result.refused.empty()) {
      fprintf(stderr, "rdfticker-host: %s: %s; nothing was added\n", named.c_str(),
              result.refused.c_str());
      return 1;
    }
    // When no feed was added the file is not rewritten.
    if (!result.added.empty()) {
      // The text the edit was made on goes along, so that a change made since the read shows as
      // kUserFileChanged instead of being overwritten.
      UserFileReplace replaced = ReplaceUserFile(settings, read == kUserFileRead ? &text : nullptr,
                                                 SettingsText(file), &why);
      // Attempts 1 to 4 start over from the read; the fifth falls through to the error below,
      // which bounds the loop.
      if (replaced == kUserFileChanged && attempt < 5) continue;
      if (replaced == kUserFileChanged) why = named + ": changed by another writer meanwhile";
      if (replaced != kUserFileReplaced) {
        fprintf(stderr, "rdfticker-host: cannot write the settings file %s; nothing was added\n",
                InUsersTerms(why, settings, shown).c_str());
        return 1;
      }
    }
    // Reached only once the write has succeeded or none was needed, so no feed is told as added
    // that the file does not hold.
    for (const FeedEntry& feed : result.added)
      printf("added \"%s\" %s\n", VisibleText(feed.name).c_str(), VisibleText(feed.address).c_str());
    for (const SkippedFeed& skipped : result.skipped)
      printf("skipped \"%s\" %s: %s\n", VisibleText(OneLine(skipped.feed.name)).c_str(),
             VisibleText(OneLine(skipped.feed.address)).c_str(), skipped.why.c_str());
    for (int n : result.resumed)
      printf("feed%d, kept beyond the old NumStreams, is in the rotation now\n", n);
    printf("%d feed%s added to %s, %d already listed", static_cast<int>(result.added.size()),
           result.added.size() == 1 ? "" : "s", named.c_str(), static_cast<int>(result.listed));
    if (!result.skipped.empty()) printf(", %d skipped", static_cast<int>(result.skipped.size()));
    printf("\n");
    if (!result.added.empty()) printf("a running --watch takes the change up at its next poll\n");
    return 0;
  }
}

namespace {

// The host part of an address ("http://host:port/path" gives "host:port").
[[maybe_unused]] std::string HostOf(const std::string& address) {
  size_t start = address.find("://");
  start = start == std::string::npos ? 0 : start + 3;
  size_t end = address.find_first_of("/?#", start);
  return address.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

}  // namespace

// Fetches the address, decides what it is and hands one feed to AddToSettings, whose result it
// returns. An unusable address gives 2, and a failure before the settings are touched gives 1.
// With --force a failed download or a wrong kind of content is only a warning, but a page without
// feeds and a --pick beyond the list still end in 1.
int RunAdd(const std::string& settings, const Options& options, const std::string& shown) {
#ifndef RDFTICKER_HOST_FEED_FILES
  (void)settings;
  (void)options;
  (void)shown;
  fputs("rdfticker-host: this build downloads no pages; add the feed to the settings file by "
        "hand\n", stderr);
  return 1;
#else
  const std::string& address = options.add;
  std::string why;
  if (!IsFeedAddress(address, &why)) {
    fprintf(stderr, "rdfticker-host: --add wants an http or https address, not \"%s\" (%s)\n",
            VisibleText(address).c_str(), why.c_str());
    return 2;
  }
  FetchedPage page;
  std::string title;
  PageKind kind = kPageOther;
  bool fetched = FetchPage(address, &page, &why);
  if (fetched) kind = ClassifyPage(page.body, &title);
  FeedEntry feed;
  if (!fetched || kind == kPageOther) {
    // A failed download has put its reason in why; a page that did arrive but is of no use needs
    // one of its own.
    if (fetched) why = "it is neither a feed nor an HTML page";
    if (!options.force) {
      fprintf(stderr, "rdfticker-host: %s %s: %s; nothing was added (--force adds it anyway)\n",
              fetched ? "no feed found:" : "cannot download", address.c_str(), why.c_str());
      return 1;
    }
    fprintf(stderr, "rdfticker-host: %s: %s; added all the same (--force)\n", address.c_str(),
            why.c_str());
    feed.address = address;
    // No title was read from a feed here, so only --name or the host can supply the name.
    feed.name = !options.name.empty() ? options.name : HostOf(address);
  } else if (kind == kPageFeed) {
    feed.address = address;
    feed.name = !options.name.empty() ? options.name : !title.empty() ? title : HostOf(address);
  } else {
    std::vector<FeedLink> skipped;
    std::vector<FeedLink> links = FeedLinks(page.body, page.address, &skipped);
    for (const FeedLink& link : skipped)
      printf("  skipped %s <%s>: %s\n", VisibleText(link.title).c_str(),
             VisibleText(link.address).c_str(), link.why.c_str());
    if (links.empty()) {
      fprintf(stderr, "rdfticker-host: no feed found: %s is a page that names no feed (no <link "
              "rel=\"alternate\"> of an RSS, Atom or JSON Feed type); nothing was added\n",
              address.c_str());
      return 1;
    }
    // Picks count from 1, and an option of 0 or less takes the first feed.
    int pick = options.pick > 0 ? options.pick : 1;
    printf("%s names %d feed%s:\n", address.c_str(), static_cast<int>(links.size()),
           links.size() == 1 ? "" : "s");
    for (size_t i = 0; i < links.size(); i++)
      printf("  %d%s %s <%s> (%s)\n", static_cast<int>(i + 1), static_cast<int>(i + 1) == pick ? "*" : " ",
             VisibleText(links[i].title).c_str(), VisibleText(links[i].address).c_str(),
             links[i].type.c_str());
    // Checked after the list is printed, so the user sees which numbers there are to choose from.
    if (pick > static_cast<int>(links.size())) {
      fprintf(stderr, "rdfticker-host: --pick %d: the page names %d; nothing was added\n", pick,
              static_cast<int>(links.size()));
      return 1;
    }
    // pick lies between 1 and the number of links here, so the index is in range.
    const FeedLink& chosen = links[static_cast<size_t>(pick - 1)];
    feed.address = chosen.address;
    // The feed the page names is checked as one given directly is: a link to nothing is no feed.
    FetchedPage feedPage;
    std::string feedTitle;
    bool feedFetched = FetchPage(chosen.address, &feedPage, &why);
    // Content that is no feed is turned into a failed fetch with its own reason, so that one
    // branch below handles both cases and --force applies to both.
    if (feedFetched && ClassifyPage(feedPage.body, &feedTitle) != kPageFeed) {
      feedFetched = false;
      why = "it is no feed";
    }
    if (!feedFetched) {
      if (!options.force) {
        fprintf(stderr, "rdfticker-host: cannot download the feed %s: %s; nothing was added "
                "(--force adds it anyway)\n", VisibleText(chosen.address).c_str(), why.c_str());
        return 1;
      }
      fprintf(stderr, "rdfticker-host: %s: %s; added all the same (--force)\n",
              VisibleText(chosen.address).c_str(), why.c_str());
    }
    // The feed's own title, as for an address of a feed; else what the page calls it.
    feed.name = options.name;
    // The first name that is not empty wins: --name, the feed's title, the link's title, the
    // page's title, then the host. After a failed download feedTitle is still empty, and the
    // link's title is next in turn.
    if (feed.name.empty() && !feedTitle.empty())
      feed.name = feedTitle;
    else if (feed.name.empty() && !chosen.title.empty())
      feed.name = chosen.title;
    else if (feed.name.empty() && !PageTitle(page.body).empty())
      feed.name = PageTitle(page.body);
    else if (feed.name.empty())
      feed.name = HostOf(chosen.address);
  }
  for (char& c : feed.name)
    if (c == '|') c = '/';
  return AddToSettings(settings, {feed}, shown);
#endif
}
