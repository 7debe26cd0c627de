// Helpers of the download suite: feeds to serve, a loopback port that refuses connections until
// told to listen (an "offline" probe target that counts its probes), and module runs in a child.
#pragma once

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/http_server.h"
#include "tests/support/test_support.h"

// A feed whose channel carries imageUrl (none when empty) and one item per (title, link) pair;
// a link of "-" leaves that item without one.
inline std::string Feed(const std::vector<std::pair<std::string, std::string>>& items,
                        const std::string& imageUrl = "") {
  std::string text =
      "<?xml version=\"1.0\"?>\n<rss version=\"2.0\"><channel><title>Channel</title>"
      "<link>http://channel.example/</link>\n";
  if (!imageUrl.empty()) text += "<image><url>" + imageUrl + "</url></image>\n";
  for (const auto& item : items) {
    text += "<item><title>" + item.first + "</title>";
    if (item.second != "-") text += "<link>" + item.second + "</link>";
    text += "</item>\n";
  }
  return text + "</channel></rss>\n";
}

// A settings file for the module: one feed entry per (name, address), rotation slow enough
// that feed1 stays current, and any extra option lines.
inline std::string Settings(const std::string& probeAddress,
                            const std::vector<std::pair<std::string, std::string>>& feeds,
                            const std::string& extraOptions = "") {
  std::string text = "[Ticker Options]\nNumStreams=" + std::to_string(feeds.size()) +
                     "\nChangeEvery=100000\nDownloadInterval=60\nProbeAddress=" + probeAddress +
                     "\n" + extraOptions + "\n[Feed List]\n";
  for (size_t i = 0; i < feeds.size(); i++)
    text += "feed" + std::to_string(i + 1) + "=" + feeds[i].first + "|" + feeds[i].second + "\n";
  return text;
}

// Temporary files of downloads (names ending in ".~part") in folder.
inline int TemporaryFilesIn(const std::string& folder) {
  int count = 0;
  DIR* list = opendir(folder.c_str());
  while (dirent* entry = list ? readdir(list) : nullptr) {
    std::string name = entry->d_name;
    if (name.size() >= 6 && name.compare(name.size() - 6, 6, ".~part") == 0) count++;
  }
  if (list) closedir(list);
  return count;
}

// The folder part of path.
inline std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The cache directory of dir, created as the module would create it.
inline std::string MakeCacheDir(const ModuleDir& dir) {
  mkdir(dir.cacheDir().c_str(), 0700);
  return dir.cacheDir();
}
