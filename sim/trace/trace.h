/* trace.h -- a record of every call the routines make into the simulated
 * robot controller: which call, with which values, at which virtual time.
 *
 * The world keeps it as the first to hear of each call (World::call); tests
 * read it back to check order and arguments; binbot-sim can stream it to a
 * file (--trace), in the lines of sim/trace/trace_file.h. Values are kept as
 * doubles, which hold every int the routines pass exactly. For calls with
 * out-parameters the values are those written back to the caller.
 */
#ifndef BINBOT_SIM_TRACE_H
#define BINBOT_SIM_TRACE_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "sim/trace/call.h"
#include "sim/trace/trace_file.h"

namespace sim {

class Trace {
 public:
  Trace();
  ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  // While disabled only the count is kept (and the file written): long runs
  // stay small.
  void set_enabled(bool on) {
    enabled_ = on;
    update();
  }
  bool enabled() const { return enabled_; }
  // Every recorded call is also written to this file, a line each but for
  // a loop's repeats (sim/trace/trace_file.h). Whatever is held back for the
  // previous file is written to it first.
  void stream_to(std::FILE* f);
  // errno of the first write to that file that failed (buffered lines
  // included, once flushed); 0 while none has.
  int write_error() const { return write_error_; }
  // Writes out what is held back and flushes the file; false once any
  // write to it has failed.
  bool flush();
  // Called once, at the first failed write: a program that runs without end
  // cannot wait for its last flush to find out.
  std::function<void(int error)> on_write_error;

  // Inline, for binbot-sim's two ways: no trace at all, and --trace, where
  // most calls are one more of a loop.
  [[gnu::always_inline]] void record(std::int64_t t_us, std::string_view name,
                                     std::initializer_list<double> values, double ret = 0) {
    ++total_;
    if (quiet_) return;
    if (folding_ && writer_->extends_fold(t_us, name, values.begin(), values.size(), ret)) return;
    keep(t_us, name, values, ret);
  }

  const std::vector<Call>& calls() const { return calls_; }
  std::vector<Call> named(std::string_view name) const;
  std::size_t count(std::string_view name) const;
  std::uint64_t total() const { return total_; }
  void clear() { calls_.clear(); }

 private:
  // What every call reads first, together. The writer is there while a
  // file is streamed to.
  std::uint64_t total_ = 0;
  bool quiet_ = false;    // nothing is kept, watched or written
  bool folding_ = false;  // only written: a call may just extend a fold
  std::optional<TraceFileWriter> writer_;

  bool enabled_ = true;
  int write_error_ = 0;
  void note_write(int result);
  void update() {
    quiet_ = !enabled_ && !writer_;
    folding_ = !enabled_ && writer_.has_value();
  }
  void keep(std::int64_t t_us, std::string_view name, std::initializer_list<double> values,
            double ret);
  std::vector<Call> calls_;
};

}  // namespace sim

#endif
