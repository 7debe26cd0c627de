// What the benchmarks measure on: the feed, the dense headline, and a module installed in a
// folder of its own with a fresh cached copy of the feed, loaded the way a host loads it.
#pragma once

#include <string>

// A well-formed RSS 2.0 feed of at most 10,239 bytes, so the module sees all of it, with a
// channel picture and as many items as fit; *items receives their number.
std::string BenchFeed(int* items);

// The title and link of item n (from 1) of BenchFeed.
std::string BenchTitle(int n);
std::string BenchLink(int n);

// A headline of 2,339 characters (the module's longest answer) dense with escaped entities,
// entities written with an escaped ampersand, and runs of dollar signs.
std::string DenseHeadline();

// The exports of a loaded module.
struct BenchModule {
  std::string root;      // private folder, removed by BenchModuleTearDown
  std::string module;    // root/rdfticker.so
  std::string settings;  // root/rdfticker.ini
  std::string temp;      // root/temp, set as TEMP
  std::string cacheFile; // the feed's cached copy
  void* handle = nullptr;
  const char* (*GetTitle)(const char*) = nullptr;
  const char* (*GetHeadline)(const char*) = nullptr;
  const char* (*GetImage)(const char*) = nullptr;
};

// Installs the built module with one feed whose cached copy is feed (fresh for a year), sets
// TEMP, waits until the settings file is old enough to be trusted unchanged between calls, and
// loads the module. Returns 0, or 1 with a message on stderr.
int BenchModuleSetUp(BenchModule* m, const std::string& feed);

// Unloads the module and removes its folder.
void BenchModuleTearDown(BenchModule* m);

// Writes bytes to path; returns 0 on success.
int WriteWholeFile(const std::string& path, const std::string& bytes);

// Removes path and everything under it.
void RemoveTree(const std::string& path);
