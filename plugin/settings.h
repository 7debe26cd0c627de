// The settings file beside the module: its path, the options read at load and written back at
// unload, and the rotation clock. The feed entries are looked up in plugin/feed_list.h.
#pragma once

#include "plugin/ticker_state.h"

extern const char kOptionsSection[];  // "Ticker Options"
extern const char kDefaultProbeAddress[];

// Writes into area (size bytes) the settings path for the module file at modulePath: the three
// characters after the last full stop of the file name become "ini"; a shorter extension is
// replaced by "ini" and a name without one gets ".ini". Returns 0, or 1 when it does not fit.
int DeriveSettingsPath(const char* modulePath, char* area, size_t size);

// Sets ts->SettingsPath from the module containing `module` and reads NumStreams, ChangeEvery,
// DownloadInterval, ConnectTimeout, StallTimeout, TransferTimeout (below 1: the default),
// ProbeAddress and ModernFeeds (any value but 1 reads as 0). When the module's path is unknown
// or does not fit, SettingsPath is empty and nothing is read (NumStreams stays 0).
void ReadOptions(TickerState* ts, const void* module);

// The FeedWindow option, read at load: bytes of a copy that are read, terminator included,
// held to 10,240..8,388,608; its default is 10,240 with ModernFeeds 0 and 1,048,576 with 1.
size_t FeedWindow(TickerState* ts);

// Adds DownloadInterval to the settings file when the file holds no such key; a value there is
// left as it is. Returns 0 when the key is in the file afterwards, 1 otherwise.
int WriteBackOptions(TickerState* ts);

// Moves CurrentFeed on by one when ChangeEvery seconds have passed since LastChange.
void AdvanceFeed(TickerState* ts);
