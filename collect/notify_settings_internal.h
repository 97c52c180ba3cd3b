/* notify_settings_internal.h -- the full-bin notification's settings inside
 * the collection module: their keys, how a file's values and the
 * environment make them, and the file loaded last (notify_settings.h). */
#ifndef BINBOT_COLLECT_NOTIFY_SETTINGS_INTERNAL_H
#define BINBOT_COLLECT_NOTIFY_SETTINGS_INTERNAL_H

#include <string>
#include <string_view>
#include <vector>

#include "collect/notify_settings.h"
#include "settings/settings_file.h"
#include "settings/settings_places.h"

namespace notify_settings {

// Each setting's key in a settings file and its environment variable.
struct Key {
  const char* file_key;
  const char* env_name;
};
inline constexpr Key kUrl{"notify_url", "BINBOT_NOTIFY_URL"};
inline constexpr Key kToken{"notify_token", "BINBOT_NOTIFY_TOKEN"};
inline constexpr Key kCaFile{"notify_ca_file", "BINBOT_NOTIFY_CA_FILE"};
inline constexpr Key kConnectTimeout{"notify_connect_timeout", "BINBOT_NOTIFY_CONNECT_TIMEOUT"};
inline constexpr Key kTimeout{"notify_timeout", "BINBOT_NOTIFY_TIMEOUT"};
inline constexpr Key kKeys[] = {kUrl, kToken, kCaFile, kConnectTimeout, kTimeout};

inline constexpr long kDefaultConnectTimeoutMs = 10000;
inline constexpr long kDefaultTimeoutMs = 30000;

// The file the controller on the robot looks for (notify_load_default_config).
inline constexpr char kFileName[] = "notify.conf";

inline constexpr std::size_t kMaxFileBytes = binbot::settings::kMaxFileBytes;

// A settings file's values, by file key.
using Values = binbot::settings::Values;

struct Settings {
  std::string url;  // empty: notifications are not configured
  std::string token;
  std::string ca_file;  // empty: the system's CA store
  long connect_timeout_ms = kDefaultConnectTimeoutMs;
  long timeout_ms = kDefaultTimeoutMs;
  // Non-empty when a setting cannot be used; then nothing may be sent.
  std::string problem;
};

inline bool is_control(char c) { return binbot::settings::is_control(c); }

// The settings reader's parse() with the notification's keys: an unknown
// key, a key given twice or a timeout that is not a number of seconds is
// refused; the message names the line, never its text.
bool parse(std::string_view text, Values* out, std::string* error);

// The settings reader's read_file() with the notification's keys; *warning
// is set when the file holds a non-empty token and others can read it.
bool read_file(const char* path, Values* out, std::string* error, std::string* warning);

// A timeout in seconds ("10", "0.5") as milliseconds: above 0 and at most
// 3600 s, else false.
bool parse_seconds(std::string_view text, long* ms);

using Getenv = binbot::settings::Getenv;

// For each setting: the environment variable if it is defined (even empty),
// else the file's value, else the default. A URL or token holding a control
// character, or an unusable timeout, is a problem that names its source (the
// variable or the file key), never the value.
Settings resolve(const Values& file, Getenv getenv);

// What notify_load_default_config does, over the paths given (the places
// of settings_places.h there): loads the first that exists, or forgets
// when none does.
int load_first(const std::vector<std::string>& paths);

// The values of the settings file loaded last (see notify_load_config).
const Values& loaded_file();

}  // namespace notify_settings

#endif
