/* notify_settings.h -- where the full-bin notification's settings come from:
 * the environment, and optionally a small key = value file.
 *
 * Internal to the collection module and its tests; the robot controller
 * sees only notify.h. Nothing here ever puts a setting's value into an
 * error message: a value may be the access token. */
#ifndef BINBOT_COLLECT_NOTIFY_SETTINGS_H
#define BINBOT_COLLECT_NOTIFY_SETTINGS_H

#include <map>
#include <string>
#include <string_view>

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

// A settings file's values, by file key.
using Values = std::map<std::string, std::string, std::less<>>;

struct Settings {
  std::string url;  // empty: notifications are not configured
  std::string token;
  std::string ca_file;  // empty: the system's CA store
  long connect_timeout_ms = kDefaultConnectTimeoutMs;
  long timeout_ms = kDefaultTimeoutMs;
  // Non-empty when a setting cannot be used; then nothing may be sent.
  std::string problem;
};

// Reads "key = value" lines: blanks around key and value are dropped, blank
// lines and lines starting with '#' are skipped. Fails on a line without '=',
// an unknown key, a key given twice or a timeout that is not a number of
// seconds; the message names the line, never its text.
bool parse(std::string_view text, Values* out, std::string* error);

// parse() over a file's contents; the message starts with the path.
bool read_file(const char* path, Values* out, std::string* error);

// A timeout in seconds ("10", "0.5") as milliseconds: above 0 and at most
// 3600 s, else false.
bool parse_seconds(std::string_view text, long* ms);

// Looks a variable up in the environment; nullptr when it is not defined.
using Getenv = const char* (*)(const char*);

// For each setting: the environment variable if it is defined (even empty),
// else the file's value, else the default.
Settings resolve(const Values& file, Getenv getenv);

// The values of the settings file loaded last (see notify_load_config).
const Values& loaded_file();

}  // namespace notify_settings

#endif
