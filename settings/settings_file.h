/* settings_file.h -- the project's one reader of settings files: lines of
 * "key = value", read whole from a regular file of a few kilobytes.
 *
 * Each user of it (the notification, the voice, the cameras) names the keys
 * it accepts and what makes a value unusable; this reader does the rest the
 * same way for all of them. A message never holds a value, nor a line's
 * text: a value may be an access token, and a line may be one mistyped. */
#ifndef BINBOT_SETTINGS_SETTINGS_FILE_H
#define BINBOT_SETTINGS_SETTINGS_FILE_H

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace binbot::settings {

// The largest file read; a settings file needs a few lines.
inline constexpr std::size_t kMaxFileBytes = 64 * 1024;

// A file's values, by key.
using Values = std::map<std::string, std::string, std::less<>>;

// Why a value cannot be used, said so that it follows the key ("must be a
// number of seconds ..."), never quoting the value; empty when it can.
using Check = std::string (*)(std::string_view value);

struct Key {
  const char* name;
  Check check = nullptr;  // nullptr: any value
  // A non-empty value in a file that others than its owner can read gets
  // one warning (the file is used all the same, as ssh does with a key).
  bool secret = false;
};

// 0x00-0x08, 0x0A-0x1F and 0x7F. A tab is an ordinary character of a
// value; the others could end a header line, cut a C string short or move
// a terminal's cursor.
bool is_control(char c);
bool has_control(std::string_view s);

// The text without the blanks (space, tab, carriage return) around it.
std::string_view trim(std::string_view s);

// Reads "key = value" lines: blanks around key and value are dropped, blank
// lines and lines starting with '#' are skipped. Fails on a line without
// '=', a line holding a control character, a key not among keys, a key
// given twice or a value its check refuses; the message names the line
// ("line 3: ..."), never its text. *out is left as it was on a failure.
bool parse(std::string_view text, const Key* keys, std::size_t key_count, Values* out,
           std::string* error);

// parse() over the contents of a regular file of at most kMaxFileBytes,
// opened without blocking: a FIFO or a device never holds the caller, and
// a file whose size is not what it reports (a file in /proc, one that
// grows while it is read) is refused once its contents pass the bound,
// never cut there and used. The message starts with the path. *warning is
// set (else emptied) when a secret key has a non-empty value and the
// file's mode lets others than its owner read it.
bool read_file(const char* path, const Key* keys, std::size_t key_count, Values* out,
               std::string* error, std::string* warning);

// The two with the keys in an array. (A pointer and a count rather than a
// std::span: a controller's own code may be C++17.)
template <std::size_t N>
bool parse(std::string_view text, const Key (&keys)[N], Values* out, std::string* error) {
  return parse(text, keys, N, out, error);
}
template <std::size_t N>
bool read_file(const char* path, const Key (&keys)[N], Values* out, std::string* error,
               std::string* warning) {
  return read_file(path, keys, N, out, error, warning);
}

}  // namespace binbot::settings

#endif
