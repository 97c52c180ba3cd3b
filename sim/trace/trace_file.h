/* trace_file.h -- the trace as a file: one line per call, and a loop's
 * repeated calls folded into one line.
 *
 * A call's line is "12.000500 name(a, b) -> r". Waiting loops make the same
 * few calls thousands of times over, a fixed time apart; written out call
 * by call, they made traces of megabytes per visit and most of a traced
 * run's cost. So once the last P calls (P up to kFoldMaxCalls) repeat the P
 * before them line for line, apart from their times, which all move on by
 * the same step, the repeats become one line:
 *
 *   ... the 9 calls above again 2499 times, every 0.000200 s, until 68.229900
 *
 * ("the call above" for one call; "until" is the time of the last call
 * folded). A run folded only when the calls repeat at least twice: one
 * repeat stays as its lines. Nothing is lost: expand_trace() gives back
 * every line, byte for byte, and so does `binbot-expand-trace FILE`.
 */
#ifndef BINBOT_SIM_TRACE_FILE_H
#define BINBOT_SIM_TRACE_FILE_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "sim/trace/call.h"

namespace sim {

// The longest loop that folds, in calls: the collection's waiting loop is
// nine.
constexpr std::size_t kFoldMaxCalls = 16;

// Room for any call's line (without its newline).
constexpr std::size_t kTraceLineMax = 512;

// Writes c's line, without a newline, at p (kTraceLineMax bytes); returns
// the end.
char* put_trace_line(char* p, const Call& c);
// The same, as a string.
std::string trace_line(const Call& c);

// Writes calls to a file as lines, folding repeats. A call may be held back
// until the calls after it show whether it repeats, and lines go to the
// file some 64 KiB at a time: finish() writes out whatever is held.
class TraceFileWriter {
 public:
  explicit TraceFileWriter(std::FILE* f) : file_(f) {}
  std::FILE* file() const { return file_; }
  // false when a write to the file failed.
  bool add(const Call& c) { return add(c.t_us, c.name, c.v.data(), c.n, c.ret); }
  // The same from a call's parts; past kValues values are not kept.
  bool add(std::int64_t t_us, std::string_view name, const double* v, std::size_t n, double ret) {
    return extends_fold(t_us, name, v, n, ret) || take(t_us, name, v, n, ret);
  }
  // The same for a call that extends_fold() has just turned down.
  bool take(std::int64_t t_us, std::string_view name, const double* v, std::size_t n, double ret);
  // The same for a call that goes on the fold in progress, without making
  // a Call of it: true when it did; false, and nothing done, otherwise.
  // Most calls of a long run take only this way.
  bool extends_fold(std::int64_t t_us, std::string_view name, const double* v, std::size_t n,
                    double ret) {
    // No call has the time expected while there is no fold.
    if (t_us != next_us_) return false;
    const Probe& e = *at_;
    // Past kValues values the shape differs: a Call keeps no more.
    if (name.data() != e.name || (name.size() << 8 | n) != e.shape) return false;
    // Values with the same bits read the same, and most are the fold's
    // own (n is known where this is inlined: they are compared as they
    // were made; no values may come as no array at all). A value that
    // moves on in digits the line does not show (a battery's voltage) is
    // in its band.
    if (std::memcmp(&ret, e.x.data(), sizeof ret) != 0 ||
        (n != 0 && std::memcmp(v, e.x.data() + 1, n * sizeof *v) != 0)) {
      bool in = e.band[0].holds(ret);
#pragma GCC unroll 8
      for (std::size_t i = 0; i < n; ++i) in &= e.band[i + 1].holds(v[i]);
      if (!in) return false;
    }
    step_on();
    return true;
  }
  bool finish();
  // Whether anything went to the file since the last time this was asked.
  bool wrote() { return std::exchange(wrote_, false); }

 private:
  // A call with its line after the time, as it will be written.
  struct Entry {
    Call call;
    std::uint64_t key = 0;  // the same for the same text; lines that differ almost never share one
    std::uint16_t len = 0;
    std::uint16_t fractional = 0;  // which values (bit 8: the result) read as more than an integer
    char text[kTraceLineMax];
    // Whether the lines after their times are the same: values that differ
    // read differently unless one has a fraction, which only the text tells.
    bool same_text(const Entry& o) const {
      if (len != o.len || call.n != o.call.n) return false;
      const unsigned either = fractional | o.fractional;
      bool same_bits = call.name.data() == o.call.name.data();
      for (std::uint8_t i = 0; i < call.n; ++i) {
        if (call.v[i] == o.call.v[i]) continue;
        if (!(either >> i & 1)) return false;
        same_bits = false;
      }
      if (call.ret != o.call.ret) {
        if (!(either >> kValues & 1)) return false;
        same_bits = false;
      }
      return same_bits || std::memcmp(text, o.text, len) == 0;
    }
  };
  static constexpr std::size_t kValues = Call{}.v.size();
  // The values around a value that surely read as it does in a line.
  struct Band {
    double lo = 0, hi = 0;
    bool holds(double y) const { return y >= lo && y <= hi; }
  };
  // What the fold's next call must be for the fast way: its name, the
  // time from it to the call after it and that call's probe, its result
  // and values (the result's first) and their bands; kept together, as
  // most calls of a long run read nothing else.
  struct Probe {
    const char* name = nullptr;
    std::size_t shape = 0;  // the name's length << 8 | the values used
    std::int64_t gap_us = 0;
    const Probe* next = nullptr;
    std::array<double, kValues + 1> x;
    std::array<Band, kValues + 1> band;
  };
  static Band band_of(double x);
  Band band_near(double x) const;
  static std::uint64_t mix(std::uint64_t h, std::uint64_t x);
  static std::uint64_t fraction_key(std::string_view text);
  void fill(Entry* e, std::int64_t t_us, std::string_view name, const double* v, std::size_t n,
            double ret);
  // One more call of the fold seen: the next one expected.
  void step_on() {
    next_us_ += at_->gap_us;
    at_ = at_->next;
    ++taken_;
  }
  // How far into the repeat under way.
  std::size_t into() const { return static_cast<std::size_t>(at_ - probe_.data()); }
  // Where the repeat under way started.
  std::int64_t repeat_start_us() const {
    return next_us_ - (loop_[into()].call.t_us - loop_[0].call.t_us);
  }
  // The whole repeats seen, the first one's included.
  std::uint64_t repeats() const { return 1 + taken_ / period_; }
  Entry& recent(std::size_t back) { return ring_[(pushed_ - 1 - back) % kRecent]; }
  std::size_t recent_size() const { return pushed_ < kRecent ? pushed_ : kRecent; }
  Entry& next_recent() { return ring_[pushed_ % kRecent]; }
  void pushed_recent();
  static constexpr std::size_t kShortText = 64;
  static_assert(kShortText <= kTraceLineMax);
  static void copy_text(char* to, const char* from, std::size_t len);
  static void copy(Entry* to, const Entry& from);
  bool feed_pending();
  bool take_newest();
  std::uint32_t same_tags(std::size_t q) const;
  bool start_fold_if_repeating(bool* ok);
  bool repeats_back(std::size_t p);
  bool leave_fold();
  bool end_fold();
  bool write(const Entry& e);
  bool write_text(const char* p, std::size_t n);
  char* room(std::size_t n);
  bool drain();

  // A fold in progress, what the fast way reads: the time of the call
  // expected next (never a call's time without a fold), that call, the
  // calls taken in since the fold's first repeat.
  std::int64_t next_us_ = -1;
  const Probe* at_ = nullptr;
  std::uint64_t taken_ = 0;
  std::int64_t step_us_ = 0;  // from one repeat to the next

  std::FILE* file_;
  // Lines on their way to the file, written in pieces of this size.
  static constexpr std::size_t kOutMax = 1 << 16;
  std::unique_ptr<char[]> out_ = std::make_unique<char[]>(kOutMax);
  std::size_t out_len_ = 0;
  // The last calls as the file reads once expanded; the newest `held_` of
  // them are not written yet.
  static constexpr std::size_t kRecent = 2 * kFoldMaxCalls;
  std::array<Entry, kRecent> ring_;
  std::uint64_t pushed_ = 0;
  std::size_t held_ = 0;
  // The keys and times of the recent calls, twice over: the newest and
  // the kFoldMaxCalls before it lie side by side, for a look at them all
  // at once; the keys' top bytes also on their own, 16 to two words.
  std::array<std::uint64_t, 2 * kRecent> keys_{};
  std::array<std::int64_t, 2 * kRecent> times_{};
  std::array<std::uint8_t, 2 * kRecent> tags_{};
  // For each period p: how many calls in a row, up to the one numbered
  // last (pushed_ numbers them), repeat the call p before them, and by what
  // step. A run that did not take the newest call is over. Cleared by a
  // fold: the calls it takes in are no longer new.
  struct Runs {
    std::array<std::size_t, kFoldMaxCalls + 1> length{};
    std::array<std::uint64_t, kFoldMaxCalls + 1> last{};
    std::array<std::int64_t, kFoldMaxCalls + 1> step{};
  };
  Runs runs_;
  // The fold's calls (as first written) and their probes.
  std::size_t period_ = 0;  // calls in the loop; 0: no fold
  std::array<Entry, kFoldMaxCalls> loop_;
  std::array<Probe, kFoldMaxCalls> probe_;
  // Calls still to be taken, the next on top: a call that leaves a fold
  // comes after the calls of the repeat it broke off, and those may start
  // and leave a fold of their own. Never more than kFoldMaxCalls: a repeat
  // broken off is shorter than its loop, and a fold begun among these
  // calls took the calls of its repeat off the top.
  std::array<Entry, kFoldMaxCalls> pending_;
  std::size_t pending_size_ = 0;
  bool wrote_ = false;
  // The second of the last line written, as it reads with its point.
  std::int64_t second_ = -1;
  char second_text_[24] = {};
  std::size_t second_len_ = 0;
  // The last value with a fraction written, its band and its text.
  Band last_fraction_{};
  char last_fraction_text_[32] = {};
  std::size_t last_fraction_len_ = 0;
  std::uint64_t last_fraction_key_ = 0;
};

// Reads a trace file's lines and hands every call's line, repeats unfolded,
// to `line` (without its newline). False at the first line that is not a
// call's or a fold's as TraceFileWriter writes them (a NUL byte, a last
// line without its newline, a time or count past an int64, a fold that
// does not fit what came before it), with the line's number and what is
// wrong in *error; the lines before it have been handed on, none after.
bool expand_trace(std::FILE* in, const std::function<void(std::string_view line)>& line,
                  std::string* error);

}  // namespace sim

#endif
