/* notify_settings.cpp -- the full-bin notification's settings from the
 * environment and from an optional settings file.
 *
 * The environment wins over the file: a file can hold the robot's standing
 * configuration, and one run can still be pointed elsewhere without editing
 * it. */
#include "collect/notify_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "collect/notify_settings_internal.h"

namespace notify_settings {
namespace {

Values file_values;

std::string seconds_check(std::string_view value) {
  long ms = 0;
  return parse_seconds(value, &ms) ? std::string()
                                   : "must be a number of seconds above 0, at most 3600";
}

constexpr binbot::settings::Key kFileKeys[] = {
    {kUrl.file_key},
    {kToken.file_key, nullptr, /*secret=*/true},
    {kCaFile.file_key},
    {kConnectTimeout.file_key, seconds_check},
    {kTimeout.file_key, seconds_check},
};

}  // namespace

bool parse_seconds(std::string_view text, long* ms) {
  const std::string s(binbot::settings::trim(text));
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  if (errno || *end || !std::isfinite(v) || v <= 0 || v > 3600) return false;
  const long rounded = std::lround(v * 1000.0);
  if (rounded < 1) return false;
  *ms = rounded;
  return true;
}

bool parse(std::string_view text, Values* out, std::string* error) {
  return binbot::settings::parse(text, kFileKeys, out, error);
}

bool read_file(const char* path, Values* out, std::string* error, std::string* warning) {
  return binbot::settings::read_file(path, kFileKeys, out, error, warning);
}

Settings resolve(const Values& file, Getenv getenv) {
  Settings s;
  // Which source a value came from, for a message that names the right one.
  const auto lookup = [&](const Key& k, std::string* value) -> const char* {
    if (const char* env = getenv(k.env_name)) {
      *value = env;
      return k.env_name;
    }
    if (auto it = file.find(k.file_key); it != file.end()) {
      *value = it->second;
      return k.file_key;
    }
    return nullptr;
  };
  // Refused rather than cleaned: a header split at a line break would carry
  // whatever follows it to the service as a header of its own.
  for (const auto& [key, value] : {std::pair{&kUrl, &s.url}, std::pair{&kToken, &s.token}}) {
    const char* source = lookup(*key, value);
    if (source && binbot::settings::has_control(*value) && s.problem.empty())
      s.problem = std::string(source) + " holds a control character";
  }
  lookup(kCaFile, &s.ca_file);
  for (const auto& [key, ms] :
       {std::pair{&kConnectTimeout, &s.connect_timeout_ms}, std::pair{&kTimeout, &s.timeout_ms}}) {
    std::string text;
    const char* source = lookup(*key, &text);
    if (source && !parse_seconds(text, ms) && s.problem.empty())
      s.problem = std::string(source) + " must be a number of seconds above 0, at most 3600";
  }
  return s;
}

namespace {

// notify_load_config's work; found says which file was read, before the
// warning on it (if any).
int load(const char* path, bool found) {
  Values values;
  std::string error, warning;
  if (!read_file(path, &values, &error, &warning)) {
    std::fprintf(stderr, "notify: settings file %s\n", error.c_str());
    return -1;
  }
  if (found) std::fprintf(stderr, "notify: settings from %s\n", path);
  if (!warning.empty())
    std::fprintf(stderr, "notify: warning: settings file %s\n", warning.c_str());
  file_values = std::move(values);
  return 0;
}

}  // namespace

int load_first(const std::vector<std::string>& paths) {
  const std::string path = binbot::settings::first_existing(paths);
  if (path.empty()) {
    file_values.clear();
    return 0;
  }
  return load(path.c_str(), true);
}

const Values& loaded_file() { return file_values; }

}  // namespace notify_settings

extern "C" int notify_load_config(const char* path) {
  if (!path) {
    notify_settings::file_values.clear();
    return 0;
  }
  return notify_settings::load(path, false);
}

extern "C" int notify_load_default_config(void) {
  return notify_settings::load_first(
      binbot::settings::places(notify_settings::kFileName,
                               [](const char* name) -> const char* { return std::getenv(name); }));
}
