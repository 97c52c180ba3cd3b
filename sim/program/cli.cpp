/* cli.cpp -- reading options and settings against their table. */
#include "sim/program/cli.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace cli {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-]? (digits [. digits?] | . digits) ([eE] [+-]? digits)?
bool plain_decimal(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

std::string number_text(double x) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.10g", x);
  return buf;
}

// Lines of at most 56 characters, broken at spaces, for the help column.
std::string wrap(const std::string& text) {
  constexpr std::size_t kWidth = 56;
  std::string out;
  std::size_t line = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(pos, end - pos);
    if (line > 0 && line + 1 + word.size() > kWidth) {
      out += "\n";
      line = 0;
    } else if (line > 0) {
      out += " ";
      ++line;
    }
    out += word;
    line += word.size();
    pos = end + 1;
  }
  return out;
}

}  // namespace

bool read_u64(std::string_view s, std::uint64_t* out) {
  if (s.empty()) return false;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return false;
    const auto d = static_cast<std::uint64_t>(c - '0');
    if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return false;
    v = v * 10 + d;
  }
  *out = v;
  return true;
}

bool read_int(std::string_view s, long long lo, long long hi, long long* out) {
  const bool negative = !s.empty() && s[0] == '-';
  std::uint64_t magnitude = 0;
  if (!read_u64(negative ? s.substr(1) : s, &magnitude)) return false;
  // Anything past the long long range is past every range we state.
  if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<long long>::max())) return false;
  const long long v =
      negative ? -static_cast<long long>(magnitude) : static_cast<long long>(magnitude);
  if (v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool read_decimal(std::string_view s, double lo, double hi, double* out) {
  if (!plain_decimal(s)) return false;
  const std::string copy(s);
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(copy.c_str(), &end);
  // ERANGE covers underflow too: a value so close to 0 that it cannot be
  // held is not the value that was written either.
  if (errno == ERANGE || *end || !std::isfinite(v)) return false;
  if (!(v >= lo && v <= hi)) return false;
  *out = v;
  return true;
}

bool read_decimals(std::string_view s, double lo, double hi, std::vector<std::size_t> counts,
                   std::vector<double>* out) {
  std::vector<double> v;
  std::size_t pos = 0;
  for (;;) {
    const std::size_t comma = s.find(',', pos);
    const std::string_view field =
        s.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos);
    double x = 0;
    if (!read_decimal(field, lo, hi, &x)) return false;
    v.push_back(x);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  bool count_ok = false;
  for (std::size_t n : counts) count_ok = count_ok || n == v.size();
  if (!count_ok) return false;
  *out = std::move(v);
  return true;
}

std::string range_text(double lo, double hi) {
  return "from " + number_text(lo) + " to " + number_text(hi);
}

namespace {

// What every kind of option has: its name, the word for its value in the
// usage text, and its help.
Option described(std::string name, std::string value, std::string help, Kind kind) {
  Option o;
  o.name = std::move(name);
  o.value = std::move(value);
  o.help = std::move(help);
  o.kind = kind;
  return o;
}

}  // namespace

Option flag(std::string name, std::string help, std::function<void()> set) {
  Option o = described(std::move(name), "", std::move(help), Kind::kSwitch);
  o.apply = [set = std::move(set)](const std::string&) {
    set();
    return true;
  };
  return o;
}

Option seed(std::string name, std::string value, std::string help, std::uint64_t* out) {
  Option o = described(std::move(name), std::move(value), std::move(help), Kind::kSeed);
  o.allowed = "a whole number from 0 to 18446744073709551615";
  o.apply = [out](const std::string& s) { return read_u64(s, out); };
  return o;
}

Option count(std::string name, std::string value, std::string help, long long lo, long long hi,
             int* out) {
  Option o = described(std::move(name), std::move(value), std::move(help), Kind::kCount);
  o.lo = static_cast<double>(lo);
  o.hi = static_cast<double>(hi);
  o.allowed = "a whole number " + range_text(o.lo, o.hi);
  o.apply = [out, lo, hi](const std::string& s) {
    long long v = 0;
    if (!read_int(s, lo, hi, &v)) return false;
    *out = static_cast<int>(v);
    return true;
  };
  return o;
}

Option decimal(std::string name, std::string value, std::string help, double lo, double hi,
               double* out) {
  Option o = described(std::move(name), std::move(value), std::move(help), Kind::kDecimal);
  o.lo = lo;
  o.hi = hi;
  o.allowed = "a number " + range_text(lo, hi);
  o.apply = [out, lo, hi](const std::string& s) { return read_decimal(s, lo, hi, out); };
  return o;
}

Option text(std::string name, std::string value, std::string help, std::string* out) {
  Option o = described(std::move(name), std::move(value), std::move(help), Kind::kText);
  o.allowed = "a file name";
  o.apply = [out](const std::string& s) {
    if (s.empty()) return false;
    *out = s;
    return true;
  };
  return o;
}

Option custom(std::string name, std::string value, std::string help, std::string allowed,
              std::function<bool(const std::string&)> apply) {
  Option o = described(std::move(name), std::move(value), std::move(help), Kind::kCustom);
  o.allowed = std::move(allowed);
  o.apply = std::move(apply);
  return o;
}

std::optional<std::string> parse_args(const std::string& program, const std::vector<Option>& table,
                                      int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const Option* opt = nullptr;
    for (const Option& o : table)
      if (o.name == arg || (!o.alias.empty() && o.alias == arg)) opt = &o;
    if (!opt) return program + ": unknown option '" + arg + "' (" + program + " --help lists them)";
    if (opt->kind == Kind::kSwitch) {
      opt->apply("");
      continue;
    }
    const bool next_is_value = i + 1 < argc && std::string_view(argv[i + 1]).substr(0, 2) != "--";
    if (opt->absent && !next_is_value) {
      opt->absent();
      continue;
    }
    if (i + 1 >= argc) return program + ": " + arg + " needs a value: " + opt->allowed;
    const std::string value = argv[++i];
    if (!opt->apply(value))
      return program + ": " + arg + " " + value + ": not allowed; " + opt->allowed;
  }
  return std::nullopt;
}

std::optional<std::string> parse_env(const std::string& program, const std::vector<Option>& table,
                                     const std::function<const char*(const char*)>& getenv) {
  for (const Option& o : table) {
    const char* v = getenv(o.name.c_str());
    if (!v || !*v) continue;
    if (!o.apply(v)) return program + ": " + o.name + "=" + v + ": not allowed; " + o.allowed;
  }
  return std::nullopt;
}

std::string help_text(const std::vector<Option>& table) {
  constexpr std::size_t kColumn = 20;
  std::string out;
  for (const Option& o : table) {
    std::string head = "  " + (o.alias.empty() ? o.name : o.alias + ", " + o.name);
    if (!o.value.empty()) head += o.absent ? " [" + o.value + "]" : " " + o.value;
    std::string body = o.help;
    if (!o.allowed.empty() && o.kind != Kind::kText)
      body += "\n" + wrap(o.value + ": " + o.allowed);
    std::size_t start = 0;
    bool first = true;
    while (start <= body.size()) {
      const std::size_t nl = std::min(body.find('\n', start), body.size());
      const std::string line = body.substr(start, nl - start);
      if (first && head.size() < kColumn) {
        out += head + std::string(kColumn - head.size(), ' ') + line + "\n";
      } else {
        if (first) out += head + "\n";
        out += std::string(kColumn, ' ') + line + "\n";
      }
      first = false;
      start = nl + 1;
    }
  }
  return out;
}

}  // namespace cli
