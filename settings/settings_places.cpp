/* settings_places.cpp -- the folders a settings file is looked for in. */
#include "settings/settings_places.h"

#include <sys/stat.h>

#include <cstdlib>

namespace binbot::settings {

std::vector<std::string> places(const std::string& name, Getenv getenv) {
  std::vector<std::string> paths;
  // A relative folder is to be ignored: it would depend on where the
  // program was started.
  const auto absolute = [](const char* dir) { return dir && dir[0] == '/'; };
  if (const char* config = getenv("XDG_CONFIG_HOME"); absolute(config))
    paths.push_back(std::string(config) + "/binbot/" + name);
  else if (const char* home = getenv("HOME"); absolute(home))
    paths.push_back(std::string(home) + "/.config/binbot/" + name);
  paths.push_back("/etc/binbot/" + name);
  return paths;
}

std::string first_existing(const std::vector<std::string>& paths) {
  for (const std::string& p : paths) {
    struct stat st {};
    if (lstat(p.c_str(), &st) == 0) return p;
  }
  return {};
}

std::string first_place(const std::string& name) {
  return first_existing(places(name, [](const char* v) -> const char* { return std::getenv(v); }));
}

}  // namespace binbot::settings
