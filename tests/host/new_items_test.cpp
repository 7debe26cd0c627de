// The seen-items record and --on-new at their own level: the record in a state place of the
// test's own (real files, refused when not the user's own), the mark and class of a new item,
// and the command run by a fake notifier, the minute's limit judged on the clock the test
// passes in.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/new_items.h"
#include "host/options.h"
#include "host/render.h"
#include "tests/support/test_support.h"

namespace {

TickerView Showing(const std::string& feed, const std::string& title, const std::string& link) {
  TickerView view;
  view.feed = feed;
  Headline headline;
  headline.title = title;
  headline.link = link;
  view.headlines.push_back(headline);
  return view;
}

// A state place of the test's own: XDG_STATE_HOME set to a fresh directory.
struct StatePlace {
  TempDir dir;
  std::string place;
  StatePlace() : place(dir / "rdfticker") { setenv("XDG_STATE_HOME", dir.path.c_str(), 1); }
  ~StatePlace() { unsetenv("XDG_STATE_HOME"); }
  std::string Record(const std::string& key) const { return place + "/" + SeenPlaceOf(key).name; }
};

// Shows one headline to a watch's record; true when it was shown as new.
bool Show(NewItems* items, const std::string& feed, const std::string& title,
          const std::string& link = "", NewItemClock::time_point now = NewItemClock::time_point()) {
  TickerView view = Showing(feed, title, link);
  std::string why;
  NoteShownItem(items, &view, now, &why);
  EXPECT_EQ(why, "");
  return view.fresh;
}

ino_t Inode(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

mode_t Mode(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

// An item is new the first time; a restart reads what the last run saw, and the file is
// replaced only when something new came (not at every poll). Items go by link, else by title,
// within their feed.
TEST(NewItems, AnItemIsNewOnceAcrossARestartAndTheRecordIsWrittenOnlyForNewOnes) {
  StatePlace state;
  {
    NewItems items;
    std::string why;
    OpenNewItems("/settings/a.ini", &items, &why);
    EXPECT_EQ(why, "");
    EXPECT_TRUE(Show(&items, "News", "First", "https://example.org/1"));
    EXPECT_TRUE(Show(&items, "News", "Second"));
    EXPECT_TRUE(Show(&items, "Sport", "First", "https://example.org/1"));  // another feed's
    EXPECT_FALSE(Show(&items, "News", "First", "https://example.org/1"));
  }
  std::string record = state.Record("/settings/a.ini");
  EXPECT_EQ(Mode(state.place), 0700u);
  EXPECT_EQ(Mode(record), 0600u);
  ino_t written = Inode(record);
  ASSERT_NE(written, 0u);

  NewItems items;
  std::string why;
  OpenNewItems("/settings/a.ini", &items, &why);
  EXPECT_EQ(why, "");
  EXPECT_FALSE(Show(&items, "News", "First retitled", "https://example.org/1"));  // by link
  EXPECT_FALSE(Show(&items, "News", "Second"));
  EXPECT_FALSE(Show(&items, "Sport", "First", "https://example.org/1"));
  EXPECT_EQ(Inode(record), written);  // nothing new: not written again
  EXPECT_TRUE(Show(&items, "News", "Third"));
  EXPECT_NE(Inode(record), written);

  // Another settings file has a record of its own.
  NewItems other;
  OpenNewItems("/settings/b.ini", &other, &why);
  EXPECT_TRUE(Show(&other, "News", "Second"));
  std::vector<std::string> names;
  DIR* dir = opendir(state.place.c_str());
  while (struct dirent* entry = dir != nullptr ? readdir(dir) : nullptr)
    if (entry->d_name[0] != '.') names.push_back(entry->d_name);
  if (dir != nullptr) closedir(dir);
  EXPECT_EQ(names.size(), 2u);  // the two records, no temporary file left
}

// A new item stays marked while it stays on show (a single headline, or polls faster than the
// rotation); once another came it has been seen.
TEST(NewItems, AFreshItemStaysMarkedWhileShownThenIsSeen) {
  StatePlace state;
  NewItems items;
  std::string why;
  OpenNewItems("/settings/a.ini", &items, &why);
  EXPECT_TRUE(Show(&items, "News", "One"));
  EXPECT_TRUE(Show(&items, "News", "One"));
  EXPECT_TRUE(Show(&items, "News", "Two"));
  EXPECT_FALSE(Show(&items, "News", "One"));
  EXPECT_FALSE(Show(&items, "News", "Two"));
  // A message between polls ends the showing too.
  EXPECT_TRUE(Show(&items, "News", "Three"));
  TickerView message = Showing("News", "ERROR: Internet connection failed.", "");
  message.headlines[0].message = true;
  NoteShownItem(&items, &message, NewItemClock::time_point(), &why);
  EXPECT_FALSE(message.fresh);
  EXPECT_FALSE(Show(&items, "News", "Three"));
}

// A full record forgets a feed's oldest items (which are new again) and keeps the newest,
// across a restart too; past the number of feeds kept, the feed seen least recently goes.
TEST(NewItems, AFullRecordForgetsTheOldestItemsAndFeeds) {
  StatePlace state;
  {
    NewItems items;
    std::string why;
    OpenNewItems("/settings/a.ini", &items, &why);
    EXPECT_TRUE(Show(&items, "Old feed", "Kept"));
    for (size_t k = 0; k <= kSeenPerFeed; k++) EXPECT_TRUE(Show(&items, "News", std::to_string(k)));
  }
  NewItems items;
  std::string why;
  OpenNewItems("/settings/a.ini", &items, &why);
  EXPECT_EQ(why, "");
  for (size_t k = 1; k <= kSeenPerFeed; k++)
    EXPECT_FALSE(Show(&items, "News", std::to_string(k))) << k;
  EXPECT_TRUE(Show(&items, "News", "0"));  // the oldest of kSeenPerFeed + 1 was forgotten
  EXPECT_FALSE(Show(&items, "Old feed", "Kept"));

  SeenRecord record;
  EXPECT_TRUE(AddSeen(&record, "First feed", "a"));
  for (size_t k = 1; k < kSeenFeeds; k++) AddSeen(&record, "feed " + std::to_string(k), "a");
  EXPECT_FALSE(AddSeen(&record, "First feed", "a"));  // seen again: now the most recent feed
  AddSeen(&record, "one more", "a");
  EXPECT_EQ(record.feeds.size(), kSeenFeeds);
  EXPECT_FALSE(AddSeen(&record, "First feed", "a"));
  EXPECT_TRUE(AddSeen(&record, "feed 1", "a"));  // the least recent was forgotten
}

// The file's text: what it writes it reads back; damaged lines are passed over and the bounds
// hold whatever the file says; a file of something else is no record.
TEST(NewItems, TheRecordsTextReadsBackAndDamageIsPassedOver) {
  SeenRecord record;
  AddSeen(&record, "News", "l https://example.org/1");
  AddSeen(&record, "Sport", "t Title");
  SeenRecord back;
  ASSERT_TRUE(ParseSeenRecord(SeenRecordText(record), &back));
  EXPECT_EQ(SeenRecordText(back), SeenRecordText(record));
  EXPECT_FALSE(AddSeen(&back, "Sport", "t Title"));

  std::string text = SeenRecordText(record);
  std::string header = text.substr(0, text.find('\n') + 1);
  std::string line = text.substr(header.size(), text.find('\n', header.size()) + 1 - header.size());
  std::string damaged = header + "not a line\n" + line.substr(0, 10) + "\n" +
                        std::string(33, 'z') + "\n" + line + line.substr(0, 20);
  ASSERT_TRUE(ParseSeenRecord(damaged, &back));
  ASSERT_EQ(back.feeds.size(), 1u);
  EXPECT_FALSE(AddSeen(&back, "News", "l https://example.org/1"));

  std::string many = header;
  for (size_t k = 0; k < kSeenPerFeed + 50; k++) {
    SeenRecord one;
    AddSeen(&one, "News", std::to_string(k));
    many += SeenRecordText(one).substr(header.size());
  }
  ASSERT_TRUE(ParseSeenRecord(many, &back));
  EXPECT_EQ(back.feeds[0].items.size(), kSeenPerFeed);
  EXPECT_TRUE(AddSeen(&back, "News", "0"));
  EXPECT_FALSE(AddSeen(&back, "News", std::to_string(kSeenPerFeed + 49)));

  EXPECT_FALSE(ParseSeenRecord("[Ticker Options]\n", &back));
  EXPECT_TRUE(back.feeds.empty());
}

// A record or a state place that is not the user's own and private is not read: the watch
// starts with an empty record and says why, never blocking on a FIFO.
TEST(NewItems, ARecordNotOfTheUsersOwnIsRefused) {
  struct Case {
    const char* name;
    void (*make)(const std::string& place, const std::string& record, const std::string& good);
    const char* said;  // a part of why
  };
  const Case cases[] = {
      {"a link to a good record",
       [](const std::string&, const std::string& record, const std::string& good) {
         WriteFile(record + ".elsewhere", good);
         chmod((record + ".elsewhere").c_str(), 0600);
         symlink((record + ".elsewhere").c_str(), record.c_str());
       },
       "symbolic link"},
      {"a record others may read",
       [](const std::string&, const std::string& record, const std::string& good) {
         WriteFile(record, good);
         chmod(record.c_str(), 0644);
       },
       "only you may read"},
      {"a FIFO", [](const std::string&, const std::string& record, const std::string&) {
         mkfifo(record.c_str(), 0600);
       },
       "not a regular file"},
      {"a directory", [](const std::string&, const std::string& record, const std::string&) {
         mkdir(record.c_str(), 0700);
       },
       "not a regular file"},
      {"too large",
       [](const std::string&, const std::string& record, const std::string& good) {
         WriteFile(record, good + std::string(kSeenFileLimit, '\n'));
         chmod(record.c_str(), 0600);
       },
       "larger than"},
      {"a state place others may open",
       [](const std::string& place, const std::string& record, const std::string& good) {
         WriteFile(record, good);
         chmod(record.c_str(), 0600);
         chmod(place.c_str(), 0755);
       },
       "only you may open"},
  };
  SeenRecord seen;
  AddSeen(&seen, "News", "t One");
  std::string good = SeenRecordText(seen);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatePlace state;
    ASSERT_EQ(mkdir(state.place.c_str(), 0700), 0);
    c.make(state.place, state.Record("/settings/a.ini"), good);
    NewItems items;
    std::string why;
    OpenNewItems("/settings/a.ini", &items, &why);
    EXPECT_NE(why.find(c.said), std::string::npos) << why;
    EXPECT_TRUE(items.record.feeds.empty());
  }
}

// The mark goes before the title of a fresh headline and through the reader's escaping; waybar
// has the class instead.
TEST(NewItems, TheMarkAndTheClassOfAFreshHeadline) {
  TickerView view = Showing("News", "Story", "https://example.org/s");
  view.fresh = true;
  RenderOptions tmux;
  tmux.format = kFormatTmux;
  EXPECT_EQ(WatchOutput(WithNewMark(view, "#[new] ", kFormatTmux), tmux), "News: ##[new] Story");
  RenderOptions plain;
  EXPECT_EQ(WatchOutput(WithNewMark(view, "* ", kFormatPlain), plain), "News: * Story");
  RenderOptions json;
  json.format = kFormatJson;
  std::string object = WatchOutput(WithNewMark(view, "* ", kFormatJson), json);
  EXPECT_NE(object.find("\"class\":[\"ticker\",\"new\",\"feed-news\"]"), std::string::npos) << object;
  EXPECT_EQ(object.find("* "), std::string::npos) << object;

  view.fresh = false;
  EXPECT_EQ(WatchOutput(WithNewMark(view, "* ", kFormatPlain), plain), "News: Story");
  object = WatchOutput(WithNewMark(view, "* ", kFormatJson), json);
  EXPECT_NE(object.find("\"class\":[\"ticker\",\"feed-news\"]"), std::string::npos) << object;
}

// What the fake notifier wrote, one text per run.
std::vector<std::string> Notified(const std::string& directory) {
  std::vector<std::string> said;
  DIR* dir = opendir(directory.c_str());
  while (struct dirent* entry = dir != nullptr ? readdir(dir) : nullptr)
    if (entry->d_name[0] != '.') said.push_back(ReadFile(directory + "/" + entry->d_name));
  if (dir != nullptr) closedir(dir);
  return said;
}

std::string Arguments(const std::vector<std::string>& args) {
  std::string text = "argc " + std::to_string(args.size()) + "\n";
  for (const std::string& arg : args) text += "arg " + std::to_string(arg.size()) + " " + arg + "\n";
  return text;
}

// The notifier gets its own arguments, then the feed's name, the title and the link, each as
// it stands: no shell reads them, so quotes, $(...), backquotes and newlines do nothing.
TEST(NewItemCommand, PassesFeedTitleAndLinkAsArgumentsOfTheirOwn) {
  StatePlace state;
  TempDir out;
  std::string marker = out / "ran-a-shell";
  struct Case {
    std::string feed, title, link;
  };
  const Case cases[] = {
      {"News", "Plain", "https://example.org/plain"},
      {"Feed \"quoted\"", "It's \"$(touch " + marker + ")\" `touch " + marker + "`", ""},
      {"News", "Two\nlines; touch " + marker + " && echo $HOME", "https://example.org/?a=1&b=$2"},
      {"-n", "--help", "-"},
  };
  NewItems items;
  std::string why;
  OpenNewItems("/settings/a.ini", &items, &why);
  items.command.command = {RDFTICKER_FAKE_NOTIFIER, out.path, "--app-name", "two words"};
  NewItemClock::time_point now;
  for (const Case& c : cases) {
    EXPECT_TRUE(Show(&items, c.feed, c.title, c.link, now));
    now += std::chrono::seconds(20);
  }
  WaitNewItemCommands(&items.command);
  std::vector<std::string> said = Notified(out.path);
  ASSERT_EQ(said.size(), sizeof cases / sizeof cases[0]);
  for (const Case& c : cases) {
    std::string expected = Arguments({"--app-name", "two words", c.feed, c.title, c.link});
    bool found = false;
    for (const std::string& one : said) found = found || one.compare(0, expected.size(), expected) == 0;
    EXPECT_TRUE(found) << expected;
  }
  EXPECT_FALSE(FileExists(marker));
}

// Each new item starts the command once, however often it is shown, and within any minute at
// most the limit of them; those beyond are not announced later either. The minute is the one
// of the times passed in.
TEST(NewItemCommand, OncePerItemAndAtMostTheLimitInAMinute) {
  StatePlace state;
  TempDir out;
  NewItems items;
  std::string why;
  OpenNewItems("/settings/a.ini", &items, &why);
  items.command.command = {RDFTICKER_FAKE_NOTIFIER, out.path};
  items.command.perMinute = 3;
  NewItemClock::time_point start;
  auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
  EXPECT_TRUE(Show(&items, "News", "1", "", at(0)));
  EXPECT_TRUE(Show(&items, "News", "1", "", at(1)));  // still on show: no second run
  EXPECT_TRUE(Show(&items, "News", "2", "", at(10)));
  EXPECT_FALSE(Show(&items, "News", "1", "", at(11)));
  EXPECT_TRUE(Show(&items, "News", "3", "", at(20)));
  TickerView fourth = Showing("News", "4", "");
  NoteShownItem(&items, &fourth, at(59), &why);  // the fourth in the minute since 0
  EXPECT_TRUE(fourth.fresh);
  EXPECT_NE(why.find("more than 3 new items in a minute"), std::string::npos) << why;
  TickerView fifth = Showing("News", "5", "");
  NoteShownItem(&items, &fifth, at(59), &why);
  EXPECT_EQ(why, "");  // said once
  EXPECT_TRUE(Show(&items, "News", "6", "", at(60)));  // the start at 0 is a minute old
  EXPECT_FALSE(Show(&items, "News", "4", "", at(200)));
  WaitNewItemCommands(&items.command);
  std::vector<std::string> said = Notified(out.path);
  std::vector<std::string> titles;
  for (const std::string& one : said) {
    size_t at = one.find("arg 1 ", one.find("arg 4 News\n"));
    titles.push_back(one.substr(at + 6, 1));
  }
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"1", "2", "3", "6"}));
  EXPECT_EQ(items.command.skipped, 2);
}

// The command starts as a fresh process does whatever the watch holds: no signal blocked or
// ignored, standard input and output on /dev/null (the bar reads the watch's), no descriptor
// of the watch's beyond the three. One that cannot start is said so.
TEST(NewItemCommand, StartsCleanAndAFailureIsSaid) {
  StatePlace state;
  TempDir out;
  sigset_t blocked, before;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGHUP);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &before), 0);
  signal(SIGPIPE, SIG_IGN);
  int pipes[2];
  ASSERT_EQ(pipe(pipes), 0);  // without close-on-exec
  NewItems items;
  std::string why;
  OpenNewItems("/settings/a.ini", &items, &why);
  items.command.command = {RDFTICKER_FAKE_NOTIFIER, out.path};
  EXPECT_TRUE(Show(&items, "News", "One"));
  WaitNewItemCommands(&items.command);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  signal(SIGPIPE, SIG_DFL);
  close(pipes[0]);
  close(pipes[1]);
  std::vector<std::string> said = Notified(out.path);
  ASSERT_EQ(said.size(), 1u);
  const std::string& found = said[0];
  EXPECT_NE(found.find("SigBlk:\t0000000000000000\n"), std::string::npos) << found;
  size_t ignored = found.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos);
  // The C library's own two signals above 31 come ignored out of its spawn whatever one asks.
  EXPECT_EQ(strtoull(found.c_str() + ignored + 8, nullptr, 16) & 0x7fffffffu, 0u) << found;
  EXPECT_NE(found.find("fd 0 /dev/null\n"), std::string::npos) << found;
  EXPECT_NE(found.find("fd 1 /dev/null\n"), std::string::npos) << found;
  // Standard error is the watch's own; nothing else of the watch's, the pipe made above included.
  std::vector<std::string> descriptors;
  for (size_t at = found.find("\nfd "); at != std::string::npos; at = found.find("\nfd ", at + 1))
    descriptors.push_back(found.substr(at + 4, found.find(' ', at + 4) - at - 4));
  EXPECT_EQ(descriptors, (std::vector<std::string>{"0", "1", "2"})) << found;

  items.command.command = {out / "no-such-notifier"};
  TickerView view = Showing("News", "Two", "");
  NoteShownItem(&items, &view, NewItemClock::time_point(), &why);
  EXPECT_TRUE(view.fresh);
  EXPECT_NE(why.find("--on-new: cannot run"), std::string::npos) << why;
}

// --on-new takes the rest of the command line as the command; it and its companions go with
// --watch alone.
TEST(NewItemOptions, OnNewTakesTheRestAndGoesWithWatch) {
  struct Case {
    std::vector<std::string> args;
    int result;
    std::vector<std::string> command;
    const char* error;
  };
  const Case cases[] = {
      {{"--watch", "--on-new", "notify-send", "-a", "rdfticker", "--count", "3"}, 0,
       {"notify-send", "-a", "rdfticker", "--count", "3"}, ""},
      {{"--watch", "--on-new=notify-send", "--urgency=low"}, 0, {"notify-send", "--urgency=low"}, ""},
      {{"--watch", "--on-new"}, 2, {}, "--on-new needs a command"},
      {{"--once", "--on-new", "notify-send"}, 2, {}, "go with --watch"},
      {{"--once", "--new-mark", "*"}, 2, {}, "go with --watch"},
      {{"--watch", "--on-new-limit", "0"}, 2, {}, "from 1 to 600"},
      {{"--watch", "--new-mark", "a\nb"}, 2, {}, "one line"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.begin(), "rdfticker-host");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(&arg[0]);
    Options options;
    std::string error;
    SCOPED_TRACE(args[2]);
    EXPECT_EQ(ParseOptions(static_cast<int>(argv.size()), argv.data(), &options, &error), c.result);
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    if (c.result == 0) {
      EXPECT_EQ(options.onNew, c.command);
    }
  }
}

}  // namespace
