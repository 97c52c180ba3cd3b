/* call.h -- one call of the routines into the simulated robot controller,
 * as the trace keeps it. */
#ifndef BINBOT_SIM_CALL_H
#define BINBOT_SIM_CALL_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// An int as a trace value (doubles hold every int exactly).
constexpr double d(int v) { return static_cast<double>(v); }

struct Call {
  std::int64_t t_us = 0;  // virtual time of the call
  std::string_view name;  // always a string literal
  std::array<double, 8> v{};
  std::uint8_t n = 0;  // values used in v
  double ret = 0;      // result, for calls that return one

  // The call of `name` with these n values (the first eight kept).
  static Call of(std::int64_t t_us, std::string_view name, const double* values, std::size_t n,
                 double ret) {
    Call c;
    c.t_us = t_us;
    c.name = name;
    c.ret = ret;
    for (; c.n < n && c.n < c.v.size(); ++c.n) c.v[c.n] = values[c.n];
    return c;
  }

  double operator[](std::size_t i) const { return v.at(i); }
  int i(std::size_t k) const { return static_cast<int>(v.at(k)); }
  std::vector<double> values() const { return {v.begin(), v.begin() + n}; }
  // "name(a, b, c)" -- integral values without a fraction.
  std::string text() const;
};

}  // namespace sim

#endif
