/* trace.h -- a record of every call the routines make into the simulated
 * robot controller: which call, with which values, at which virtual time.
 *
 * Tests read it back to check order and arguments; binbot-sim can stream it
 * to a file (--trace). Values are kept as doubles, which hold every int the
 * routines pass exactly. For calls with out-parameters the values are those
 * written back to the caller.
 */
#ifndef BINBOT_SIM_TRACE_H
#define BINBOT_SIM_TRACE_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// An int as a trace value (doubles hold every int exactly).
constexpr double d(int v) { return static_cast<double>(v); }

struct Call {
  std::int64_t t_us = 0;   // virtual time of the call
  std::string_view name;   // always a string literal
  std::array<double, 8> v{};
  std::uint8_t n = 0;      // values used in v
  double ret = 0;          // result, for calls that return one

  double operator[](std::size_t i) const { return v.at(i); }
  int i(std::size_t k) const { return static_cast<int>(v.at(k)); }
  std::vector<double> values() const { return {v.begin(), v.begin() + n}; }
  // "name(a, b, c)" -- integral values without a fraction.
  std::string text() const;
};

class Trace {
 public:
  // While disabled only the count is kept: long runs stay small.
  void set_enabled(bool on) { enabled_ = on; }
  bool enabled() const { return enabled_; }
  // Every recorded call is also written, one line each, to this file.
  void stream_to(std::FILE* f) { stream_ = f; }
  // Every call is also handed to this watcher as it is made, kept or not.
  void observe(std::function<void(const Call&)> fn) { observer_ = std::move(fn); }
  // errno of the first write to that file that failed (buffered lines
  // included, once flushed); 0 while none has.
  int write_error() const { return write_error_; }
  // Flushes the file; false once any write to it has failed.
  bool flush();
  // Called once, at the first failed write: a program that runs without end
  // cannot wait for its last flush to find out.
  std::function<void(int error)> on_write_error;

  void record(std::int64_t t_us, std::string_view name, std::initializer_list<double> values,
              double ret = 0);

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> named(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  std::uint64_t total() const { return total_; }
  void clear() { calls_.clear(); }

 private:
  bool enabled_ = true;
  std::FILE* stream_ = nullptr;
  std::function<void(const Call&)> observer_;
  int write_error_ = 0;
  void note_write(int result);
  std::vector<Call> calls_;
  std::uint64_t total_ = 0;
};

}  // namespace sim

#endif
