/* settings_file.cpp -- reads a key = value settings file.
 *
 * The file is read once, whole, from a descriptor that was checked to be a
 * regular file: whatever the path names (a FIFO, a device, a directory, a
 * file in /proc), the program neither hangs on it nor takes it for an
 * empty file. */
#include "settings/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

namespace binbot::settings {
namespace {

const Key* find_key(std::span<const Key> keys, std::string_view name) {
  for (const Key& k : keys)
    if (name == k.name) return &k;
  return nullptr;
}

std::string known_keys(std::span<const Key> keys) {
  std::string s;
  for (const Key& k : keys) {
    if (!s.empty()) s += ", ";
    s += k.name;
  }
  return s;
}

}  // namespace

bool is_control(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u < 0x20 && u != '\t') || u == 0x7f;
}

bool has_control(std::string_view s) {
  for (const char c : s)
    if (is_control(c)) return true;
  return false;
}

std::string_view trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool parse(std::string_view text, const Key* key_list, std::size_t key_count, Values* out,
           std::string* error) {
  const std::span<const Key> keys{key_list, key_count};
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
    const Key* key = find_key(keys, trim(line.substr(0, eq)));
    if (!key) {
      *error = where + "not a known setting (known: " + known_keys(keys) + ")";
      return false;
    }
    const std::string_view value = trim(line.substr(eq + 1));
    if (key->check) {
      if (const std::string why = key->check(value); !why.empty()) {
        *error = where + key->name + " " + why;
        return false;
      }
    }
    if (!values.emplace(key->name, value).second) {
      *error = where + key->name + " is set twice";
      return false;
    }
  }
  *out = std::move(values);
  return true;
}

bool read_file(const char* path, const Key* keys, std::size_t key_count, Values* out,
               std::string* error, std::string* warning) {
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
  // The size reported is not trusted: files in /proc give 0 and have
  // contents all the same, and a file can grow between fstat and read. The
  // reading stops at the end or once past the bound, whichever comes first.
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
  if (!parse(text, keys, key_count, out, error)) {
    *error = where + *error;
    return false;
  }
  if (st.st_mode & (S_IRGRP | S_IROTH)) {
    for (const Key& k : std::span<const Key>{keys, key_count}) {
      const auto it = out->find(k.name);
      if (k.secret && it != out->end() && !it->second.empty()) {
        *warning = std::string(path) + " holds " + k.name +
                   " and can be read by others than its owner (chmod 600 it)";
        break;
      }
    }
  }
  return true;
}

}  // namespace binbot::settings
