/* notify_settings.h -- where the full-bin notification's settings come from:
 * the environment, and optionally a small key = value file.
 *
 * A controller that keeps the settings in a file calls notify_load_config
 * (C linkage) once at start-up; the rest of this header is internal to the
 * collection module and its tests. Nothing here ever puts a setting's value
 * into a message: a value may be the access token. */
#ifndef BINBOT_COLLECT_NOTIFY_SETTINGS_H
#define BINBOT_COLLECT_NOTIFY_SETTINGS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads a settings file of "key = value" lines for the settings that the
 * environment leaves unset (README.md, "Full-bin notification"). Only a
 * regular file of at most 64 KiB is read; it is opened without blocking, so
 * a FIFO or a device never holds the caller. A file that holds a token and
 * can be read by others than its owner gets one warning line on stderr and
 * is used all the same. A later call replaces the values of an earlier one;
 * NULL forgets them. Returns 0, or -1 after one line on stderr (the earlier
 * values kept) when the file cannot be used. */
int notify_load_config(const char* path);

#ifdef __cplusplus
}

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

// The largest settings file read; a few lines are all it ever needs.
inline constexpr std::size_t kMaxFileBytes = 64 * 1024;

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

// 0x00-0x08, 0x0A-0x1F and 0x7F. A tab is an ordinary character of a header
// value; the others could end a header line or cut a C string short.
bool is_control(char c);

// Reads "key = value" lines: blanks around key and value are dropped, blank
// lines and lines starting with '#' are skipped. Fails on a line without '=',
// a line holding a control character, an unknown key, a key given twice or a
// timeout that is not a number of seconds; the message names the line, never
// its text.
bool parse(std::string_view text, Values* out, std::string* error);

// A settings file's values, as notify_load_config takes them: parse() over
// the contents of a regular file of at most kMaxFileBytes. The message
// starts with the path. *warning is set (else left empty) when the file
// holds a non-empty token and its mode lets others than its owner read it.
bool read_file(const char* path, Values* out, std::string* error, std::string* warning);

// A timeout in seconds ("10", "0.5") as milliseconds: above 0 and at most
// 3600 s, else false.
bool parse_seconds(std::string_view text, long* ms);

// Looks a variable up in the environment; nullptr when it is not defined.
using Getenv = const char* (*)(const char*);

// For each setting: the environment variable if it is defined (even empty),
// else the file's value, else the default. A URL or token holding a control
// character, or an unusable timeout, is a problem that names its source (the
// variable or the file key), never the value.
Settings resolve(const Values& file, Getenv getenv);

// The values of the settings file loaded last (see notify_load_config).
const Values& loaded_file();

}  // namespace notify_settings

#endif

#endif
