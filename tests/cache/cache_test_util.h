// Fixtures shared by the cache suite: a fresh state record, and TEMP pointed at a folder of the
// test's own (the environment is put back afterwards).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "base/bounded.h"
#include "plugin/feed_list.h"
#include "plugin/ticker_state.h"
#include "tests/support/test_support.h"

// Sets an environment variable for the life of the object, or unsets it (value NULL).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_ = false;
};

// A state as the module has it after load (none of these tests takes the lock), and a temporary
// folder with TEMP at dir/temp.
class CacheTest : public ::testing::Test {
 protected:
  CacheTest() : temp(dir / "temp"), tempEnv("TEMP", temp.c_str()) {
    mkdir(temp.c_str(), 0700);
    ts = TickerStateCreate();
  }
  ~CacheTest() override { TickerStateRelease(ts); }

  std::string cacheDir() const { return temp + "/Tesselor.RDF.Ticker"; }

  // Points the state's settings at a file holding the given feed list lines.
  void UseFeedList(const std::string& lines) {
    std::string settings = dir / "rdfticker.ini";
    WriteFile(settings, "[Ticker Options]\nNumStreams=1\n[Feed List]\n" + lines);
    CopyText(ts->settings.settingsPath, kPathCapacity, settings.c_str());
  }

  // The path of feed k's copy, its entry read as outside any data call.
  std::string FeedPathOf(int k) {
    FeedLookup feeds;
    FeedLookupBegin(&feeds, ts->settings.settingsPath, EntryReading::kEveryLookup);
    return FeedCachePath(&ts->store, FeedName(&feeds, k));
  }

  TempDir dir;
  std::string temp;
  ScopedEnv tempEnv;
  TickerState* ts = nullptr;
};
