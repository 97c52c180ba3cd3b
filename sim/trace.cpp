/* trace.cpp -- recording and formatting of simulated service calls. */
#include "sim/trace.h"

#include <cmath>

namespace sim {

namespace {

void append_value(std::string& out, double x) {
  char buf[32];
  if (std::nearbyint(x) == x && std::fabs(x) < 1e15) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(x));
  } else {
    std::snprintf(buf, sizeof buf, "%g", x);
  }
  out += buf;
}

}  // namespace

std::string Call::text() const {
  std::string out(name);
  out += '(';
  for (std::uint8_t k = 0; k < n; ++k) {
    if (k) out += ", ";
    append_value(out, v[k]);
  }
  out += ')';
  return out;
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
    std::fprintf(stream_, "%lld.%06lld %s -> ", static_cast<long long>(t_us / 1000000),
                 static_cast<long long>(t_us % 1000000), c.text().c_str());
    std::string r;
    append_value(r, ret);
    std::fprintf(stream_, "%s\n", r.c_str());
  }
  if (observer_) observer_(c);
  if (enabled_) calls_.push_back(c);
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
