// What the benchmarks measure on: the feeds (a small generated one, a real-world-like one and
// a 1 MiB one), the settings files (a minimal one, the example file, 1,000 feeds), the dense
// headline, and modules installed in folders of their own with fresh cached copies, loaded the
// way a host loads them.
#pragma once

#include <string>
#include <vector>

// A well-formed RSS 2.0 feed of at most 10,239 bytes, so the module sees all of it, with a
// channel picture and as many items as fit; *items receives their number.
std::string BenchFeed(int* items);

// The title and link of item n (from 1) of BenchFeed and LargeFeed.
std::string BenchTitle(int n);
std::string BenchLink(int n);

// A feed shaped as blog engines publish them: about 21 KB, ten items, each with its
// description and full article in CDATA, categories, author, dates and comment links, so the
// 10,240-byte window ends inside the fifth item. *items receives the items that lie whole
// inside the window; RealWorldTitle/Link give item n's texts.
std::string RealWorldFeed(int* itemsInWindow);
std::string RealWorldTitle(int n);
std::string RealWorldLink(int n);

// An RSS 2.0 feed of about 1 MiB (1,048,575 bytes at most) of BenchFeed-like items with long
// descriptions; *items receives their number.
std::string LargeFeed(int* items);

// A headline of 2,339 characters (the module's longest answer) dense with escaped entities,
// entities written with an escaped ampersand, and runs of dollar signs.
std::string DenseHeadline();

// Settings files whose feed1 is named name, on loopback port 9 (nothing answers there; the
// copy is fresh for a year, so nothing is fetched), with the extra option lines given.
// The minimal one (129 bytes for "Bench Wire" without extra options):
std::string SmallSettings(const std::string& name, const std::string& extraOptions = "");
// The example file of the source tree with its comments and options, every feed address
// turned to loopback; *names receives the feeds' display names (each needs a copy).
std::string ExampleSettings(std::vector<std::string>* names, const std::string& extraOptions = "");
// 1,000 feed entries with NumStreams=1: feed1 is name, written first or last.
std::string ManyFeedsSettings(const std::string& name, bool entryLast,
                              const std::string& extraOptions = "");

// The exports of a loaded module. Every module of the process shares one TEMP (the module
// reads it at each call), so their feeds have names of their own.
struct BenchModule {
  std::string root;      // private folder, removed by BenchModuleTearDown
  std::string module;    // root/rdfticker.so
  std::string settings;  // root/rdfticker.ini
  std::string cacheFile; // the cached copy of the first name
  void* handle = nullptr;
  const char* (*GetTitle)(const char*) = nullptr;
  const char* (*GetHeadline)(const char*) = nullptr;
  const char* (*GetImage)(const char*) = nullptr;
};

// The TEMP of every module of the process, created at the first call and removed at exit; or
// RDFTICKER_BENCH_TEMP when that is set (created, and left in place).
const std::string& BenchTemp();

// Installs a copy of the built module in a folder of its own with the settings given and the
// feed as the fresh cached copy of each display name in names, with a cached picture beside
// each (the feeds here name .png pictures). Returns 0, or 1 with a message
// on stderr.
int BenchModuleInstall(BenchModule* m, const std::string& feed, const std::string& settings,
                       const std::vector<std::string>& names);

// Waits until the installed settings files are old enough to be trusted unchanged between
// calls, then loads each module. Returns 0, or 1 with a message on stderr.
int BenchModulesLoad(const std::vector<BenchModule*>& modules);

// Installs and loads one module with the minimal settings file and the feed "Bench Wire".
int BenchModuleSetUp(BenchModule* m, const std::string& feed);

// Unloads the module and removes its folder.
void BenchModuleTearDown(BenchModule* m);

// Writes bytes to path; returns 0 on success.
int WriteWholeFile(const std::string& path, const std::string& bytes);

// Removes path and everything under it.
void RemoveTree(const std::string& path);
