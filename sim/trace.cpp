/* trace.cpp -- recording and formatting of simulated service calls. */
#include "sim/trace.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

namespace sim {

namespace {

// Room for the longest name we record and eight values of at most 24
// characters each, with their separators.
constexpr std::size_t kLineMax = 96 + 8 * 26 + 64;

// Integral values without a fraction, others as %g. Returns the end.
char* put_value(char* p, double x) {
  if (std::nearbyint(x) == x && std::fabs(x) < 1e15)
    return std::to_chars(p, p + 24, static_cast<long long>(x)).ptr;
  // As printf's %g does it, without the cost of a format string.
  return std::to_chars(p, p + 24, x, std::chars_format::general, 6).ptr;
}

// "name(a, b, c)" at p; returns the end.
char* put_call(char* p, const Call& c) {
  const std::size_t n = std::min<std::size_t>(c.name.size(), 96);
  std::memcpy(p, c.name.data(), n);
  p += n;
  *p++ = '(';
  for (std::uint8_t k = 0; k < c.n; ++k) {
    if (k) {
      *p++ = ',';
      *p++ = ' ';
    }
    p = put_value(p, c.v[k]);
  }
  *p++ = ')';
  return p;
}

}  // namespace

std::string Call::text() const {
  char buf[kLineMax];
  return std::string(buf, put_call(buf, *this));
}

void Trace::record(std::int64_t t_us, std::string_view name, std::initializer_list<double> values,
                   double ret) {
  ++total_;
  if (!enabled_ && !stream_ && !observer_) return;
  Call c;
  c.t_us = t_us;
  c.name = name;
  c.ret = ret;
  for (double x : values) {
    if (c.n == c.v.size()) break;
    c.v[c.n++] = x;
  }
  if (stream_) {
    // "12.000500 name(a, b) -> r": written by hand, as a long traced run
    // writes hundreds of thousands of these.
    char buf[kLineMax + 64];
    char* p = std::to_chars(buf, buf + 24, t_us / 1000000).ptr;
    *p++ = '.';
    const long long frac = t_us % 1000000;
    for (long long d = 100000; d > 0; d /= 10) *p++ = static_cast<char>('0' + frac / d % 10);
    *p++ = ' ';
    p = put_call(p, c);
    std::memcpy(p, " -> ", 4);
    p = put_value(p + 4, ret);
    *p++ = '\n';
    const std::size_t len = static_cast<std::size_t>(p - buf);
    note_write(std::fwrite(buf, 1, len, stream_) == len ? 0 : -1);
  }
  if (observer_) observer_(c);
  if (enabled_) calls_.push_back(c);
}

void Trace::note_write(int result) {
  if (result >= 0 && !std::ferror(stream_)) return;
  if (write_error_) return;
  write_error_ = errno ? errno : EIO;
  if (on_write_error) on_write_error(write_error_);
}

bool Trace::flush() {
  if (!stream_) return true;
  errno = 0;
  note_write(std::fflush(stream_) == 0 ? 0 : -1);
  return write_error_ == 0;
}

std::vector<Call> Trace::named(std::string_view name) const {
  std::vector<Call> out;
  for (const Call& c : calls_)
    if (c.name == name) out.push_back(c);
  return out;
}

std::size_t Trace::count(std::string_view name) const {
  std::size_t k = 0;
  for (const Call& c : calls_) k += (c.name == name);
  return k;
}

}  // namespace sim
