/* notify_settings.cpp -- reads the full-bin notification's settings from the
 * environment and from an optional settings file.
 *
 * The environment wins over the file: a file can hold the robot's standing
 * configuration, and one run can still be pointed elsewhere without editing
 * it. The file is read once, whole, from a descriptor that was checked to be
 * a regular file: whatever the path names (a FIFO, a device, a directory, a
 * file in /proc), the program neither hangs on it nor takes it for an empty
 * file. */
#include "collect/notify_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace notify_settings {
namespace {

Values file_values;

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

const Key* find_key(std::string_view file_key) {
  for (const Key& k : kKeys)
    if (file_key == k.file_key) return &k;
  return nullptr;
}

bool is_timeout(const Key& k) {
  return std::strcmp(k.file_key, kConnectTimeout.file_key) == 0 ||
         std::strcmp(k.file_key, kTimeout.file_key) == 0;
}

bool has_control(std::string_view s) {
  for (const char c : s)
    if (is_control(c)) return true;
  return false;
}

std::string known_keys() {
  std::string s;
  for (const Key& k : kKeys) {
    if (!s.empty()) s += ", ";
    s += k.file_key;
  }
  return s;
}

}  // namespace

bool is_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && u != '\t') || u == 0x7f;
}

bool parse_seconds(std::string_view text, long* ms) {
  const std::string s(trim(text));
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
  Values values;
  int line_no = 0;
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    const std::string_view raw = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++line_no;
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') continue;
    const std::string where = "line " + std::to_string(line_no) + ": ";
    // A NUL would cut the value short where it is used, and a line break
    // inside a value would split the header it goes into.
    if (has_control(line)) {
      *error = where + "holds a control character";
      return false;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      *error = where + "expected key = value";
      return false;
    }
    const Key* key = find_key(trim(line.substr(0, eq)));
    if (!key) {
      *error = where + "not a known setting (known: " + known_keys() + ")";
      return false;
    }
    const std::string_view value = trim(line.substr(eq + 1));
    long ms = 0;
    if (is_timeout(*key) && !parse_seconds(value, &ms)) {
      *error = where + key->file_key + " must be a number of seconds above 0, at most 3600";
      return false;
    }
    if (!values.emplace(key->file_key, value).second) {
      *error = where + key->file_key + " is set twice";
      return false;
    }
  }
  *out = std::move(values);
  return true;
}

bool read_file(const char* path, Values* out, std::string* error, std::string* warning) {
  warning->clear();
  const std::string where = std::string(path) + ": ";
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = where + std::strerror(errno);
    return false;
  }
  const auto fail = [&](const std::string& why) {
    close(fd);
    *error = where + why;
    return false;
  };
  struct stat st {};
  if (fstat(fd, &st) != 0) return fail(std::strerror(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  const std::string too_large = "larger than " + std::to_string(kMaxFileBytes / 1024) + " KiB";
  if (static_cast<std::uintmax_t>(st.st_size) > kMaxFileBytes) return fail(too_large);
  // Files in /proc give a size of 0 and have contents all the same; the
  // bound holds however the size was given.
  std::string text;
  char buf[4096];
  while (text.size() <= kMaxFileBytes) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(std::string("cannot be read: ") + std::strerror(errno));
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  close(fd);
  if (text.size() > kMaxFileBytes) {
    *error = where + too_large;
    return false;
  }
  if (!parse(text, out, error)) {
    *error = where + *error;
    return false;
  }
  const auto token = out->find(kToken.file_key);
  if (token != out->end() && !token->second.empty() && (st.st_mode & (S_IRGRP | S_IROTH)))
    *warning = std::string(path) + " holds " + kToken.file_key +
               " and can be read by others than its owner (chmod 600 it)";
  return true;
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
    if (source && has_control(*value) && s.problem.empty())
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

const Values& loaded_file() { return file_values; }

}  // namespace notify_settings

extern "C" int notify_load_config(const char* path) {
  if (!path) {
    notify_settings::file_values.clear();
    return 0;
  }
  notify_settings::Values values;
  std::string error, warning;
  if (!notify_settings::read_file(path, &values, &error, &warning)) {
    std::fprintf(stderr, "notify: settings file %s\n", error.c_str());
    return -1;
  }
  if (!warning.empty())
    std::fprintf(stderr, "notify: warning: settings file %s\n", warning.c_str());
  notify_settings::file_values = std::move(values);
  return 0;
}
