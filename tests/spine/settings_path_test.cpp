// Where the settings file is looked for, derived from the module's own path.
#include <gtest/gtest.h>

#include <string>

#include "cache/cache.h"
#include "plugin/settings.h"

namespace {

struct PathCase {
  std::string module;
  int result;
  std::string settings;  // when result is 0
};

// A path of exactly n characters: a directory part, then name.
std::string PathOfLength(size_t n, const std::string& name) {
  return "/" + std::string(n - 2 - name.size(), 'd') + "/" + name;
}

TEST(SettingsPath, DerivedFromTheModulePath) {
  const PathCase cases[] = {
      {"/opt/host/ticker.dll", 0, "/opt/host/ticker.ini"},
      // Only the three characters after the full stop change; nothing moves.
      {"/opt/host/x.plugin", 0, "/opt/host/x.inigin"},
      {"/opt/host/x.abc", 0, "/opt/host/x.ini"},
      // A shorter extension is replaced whole rather than overwritten past the terminator.
      {"/opt/host/rdfticker.so", 0, "/opt/host/rdfticker.ini"},
      {"/opt/host/ticker.", 0, "/opt/host/ticker.ini"},
      {"/opt/host/a.b.so", 0, "/opt/host/a.b.ini"},
      {"/opt/host/ticker", 0, "/opt/host/ticker.ini"},
      // A full stop in a directory name is no extension.
      {"/opt/host.d/ticker", 0, "/opt/host.d/ticker.ini"},
      {"/opt/host.d/ticker.so", 0, "/opt/host.d/ticker.ini"},
      // 259 characters is the most the settings path may hold.
      {PathOfLength(259, "t.dll"), 0, PathOfLength(259, "t.ini")},
      {PathOfLength(260, "t.dll"), 1, ""},
      {PathOfLength(258, "t.so"), 0, PathOfLength(259, "t.ini")},
      {PathOfLength(259, "t.so"), 1, ""},
      {PathOfLength(255, "t"), 0, PathOfLength(259, "t.ini")},
      {PathOfLength(256, "t"), 1, ""},
  };
  for (const PathCase& c : cases) {
    char area[kPathCapacity];
    EXPECT_EQ(DeriveSettingsPath(c.module.c_str(), area, sizeof area), c.result) << c.module;
    if (c.result == 0) {
      EXPECT_EQ(std::string(area), c.settings) << c.module;
    }
  }
}

}  // namespace
