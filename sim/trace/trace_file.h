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

#include <algorithm>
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
#include <vector>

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

// Writes calls to a file as lines, folding repeats. A call is held back
// until the calls after it show whether it repeats, and lines go to the
// file some 64 KiB at a time: finish() writes out whatever is held.
class TraceFileWriter {
 public:
  explicit TraceFileWriter(std::FILE* f) : file_(f) {}
  std::FILE* file() const { return file_; }
  // false when a write to the file failed.
  bool add(const Call& c) { return add(c.t_us, c.name, c.v.data(), c.n, c.ret); }
  // The same from a call's parts; past the values a Call keeps, none are.
  bool add(std::int64_t t_us, std::string_view name, const double* v, std::size_t n, double ret) {
    return extends_fold(t_us, name, v, n, ret) || take(t_us, name, v, n, ret);
  }
  // The same for a call that extends_fold() has just turned down.
  bool take(std::int64_t t_us, std::string_view name, const double* v, std::size_t n, double ret);
  // Takes the call on as the fold's next one if it is the loop's call
  // expected next, at its time, made of the same name and of values that
  // surely read as the loop's: true when it did; false, and nothing done,
  // otherwise (take() then compares the lines). Most calls of a long run
  // are taken this way, without a line made of them.
  bool extends_fold(std::int64_t t_us, std::string_view name, const double* v, std::size_t n,
                    double ret) {
    // No call has the time expected while there is no fold.
    if (t_us != next_us_) return false;
    const Expected& e = *at_;
    // A name is a literal.
    if (name.data() != e.name || shape_of(name.size(), n) != e.shape) return false;
    // Most calls of a loop are made of the very values of its first repeat.
    if (std::memcmp(&ret, e.x.data(), sizeof ret) != 0 ||
        (n != 0 && std::memcmp(v, e.x.data() + 1, n * sizeof *v) != 0)) {
      if (!e.holds(0, ret)) return false;
      for (std::size_t i = 0; i < n; ++i)
        if (!e.holds(i + 1, v[i])) return false;
    }
    step_on();
    return true;
  }
  bool finish();
  // Whether anything went to the file since the last time this was asked.
  bool wrote() { return std::exchange(wrote_, false); }

 private:
  static constexpr std::size_t kValues = Call{}.v.size();
  // A name's length and a count of values in one word, made where a call
  // is made, as both are known there: past the values a Call keeps, the
  // count is one more than it keeps.
  static constexpr std::size_t shape_of(std::size_t name_size, std::size_t n) {
    return name_size << 4 | std::min(n, kValues + 1);
  }
  // Copies a line's text with the zeros after it into room for the
  // longest: most lines are shorter than 64 bytes, and a copy of 64 is a
  // few moves where a copy of their own length is a call into the C
  // library.
  static void copy_text(char* to, const char* from, std::size_t len) {
    std::memcpy(to, from, len < 64 ? 64 : len + 8);
  }
  // A call and its line after the time ("name(a, b) -> r"), followed by
  // zeros up to a whole word.
  struct Line {
    // Made without clearing the text's room, as a vector's new element
    // would be otherwise: only the part written is ever used.
    Line() {}
    Call call;
    std::size_t len = 0;
    std::array<char, kTraceLineMax> text;
    // Whether the two read the same. A text is followed by zeros up to a
    // whole word: texts are compared a word at a time, in line, where a
    // comparison of their own length is a call into the C library.
    bool same_text(const Line& o) const {
      if (len != o.len) return false;
      for (std::size_t k = 0; k < len; k += 8) {
        std::uint64_t a = 0, b = 0;
        std::memcpy(&a, text.data() + k, 8);
        std::memcpy(&b, o.text.data() + k, 8);
        if (a != b) return false;
      }
      return true;
    }
    void assign(const Line& o) {
      call = o.call;
      len = o.len;
      copy_text(text.data(), o.text.data(), o.len);
    }
  };
  // Doubles strictly between lo and hi read as the value with a fraction
  // that the band was found for; an empty band holds none.
  struct Band {
    double lo = 0, hi = 0;
    bool holds(double y) const { return y > lo && y < hi; }
  };
  static Band band_of(double x);
  // What extends_fold() compares a call with, kept together: the loop's
  // call expected next, and the time from it to the loop's next call.
  struct Expected {
    const char* name = nullptr;
    std::size_t shape = 0;  // as shape_of() makes it
    std::size_t n = 0;
    std::array<double, kValues + 1> x{};  // the result, then the values
    // Found once a value has moved: a battery's voltage moves on at every
    // call in digits the line does not show, and writing it out to compare
    // it made a traced run three times as slow.
    std::array<Band, kValues + 1> band{};
    bool banded = false;
    std::int64_t gap_us = 0;         // to the loop's next call
    const Expected* next = nullptr;  // that call; the last one's is the first
    // Whether y surely reads as value i (equal doubles read alike, 0 and -0
    // as 0).
    bool holds(std::size_t i, double y) const { return y == x[i] || band[i].holds(y); }
  };
  static void find_bands(Expected* e);
  void fill(Line* l, std::int64_t t_us, std::string_view name, const double* v, std::size_t n,
            double ret);
  char* put_fraction(char* p, double x);
  bool feed();
  // Takes the newest call into each period's run: the longest loop that
  // has now repeated once, or 0.
  std::size_t repeated_period();
  bool start_fold(std::size_t p);
  void step_on() {
    next_us_ += at_->gap_us;
    at_ = at_->next;
    ++taken_;
  }
  // How far into the repeat under way, and the whole repeats taken in, the
  // first one's included.
  std::size_t into() const { return static_cast<std::size_t>(at_ - expected_.data()); }
  std::uint64_t repeats() const { return 1 + taken_ / period_; }
  // When the loop's call k comes in the repeat under way.
  std::int64_t expected_us(std::size_t k) const {
    return loop_[k].call.t_us + static_cast<std::int64_t>(repeats() + 1) * step_us_;
  }
  // Ends the fold where the loop was left: the calls of the repeat it
  // broke off go on top of the pending ones, to be taken next as calls
  // after the fold.
  bool leave_fold();
  bool end_fold();
  Line& push_recent(const Line& l);
  // The line in the place after the newest is the newest now.
  void pushed_recent();
  // The newest of the recent calls is new: it may complete a first repeat;
  // else calls older than the longest loop are written.
  bool took_newest();
  const Line& recent(std::size_t back) const { return recent_[(pushed_ - 1 - back) % kRecent]; }
  bool write_oldest_held();
  bool write_fold_line();
  bool wrote_up_to(char* end);
  bool drain();

  std::FILE* file_;
  // Lines on their way to the file, written in pieces of about kOutMax
  // bytes, with room after them for one more line (a call's, with its
  // time, newline and a text copy's 64 bytes, or a fold's).
  static constexpr std::size_t kOutMax = 1 << 16;
  std::unique_ptr<char[]> out_ = std::make_unique<char[]>(kOutMax + kTraceLineMax + 128);
  std::size_t out_len_ = 0;
  // The second of the last call's line written, as it reads with its point.
  std::int64_t second_ = -1;
  std::array<char, 24> second_text_{};
  std::size_t second_len_ = 0;
  bool wrote_ = false;

  // Calls still to be taken while a fold is in progress, the next on top:
  // a call that ends a fold comes after the calls of the repeat it broke
  // off, and those may start and end a fold of their own.
  std::vector<Line> pending_;

  // The last calls as the file reads once expanded, the newest `held_` of
  // them not written yet (a repeat of what came before may fold them).
  static constexpr std::size_t kRecent = 2 * kFoldMaxCalls;
  std::array<Line, kRecent> recent_;
  // Their names, and for each how far back the last call of its service
  // before it is (0: none among the kFoldMaxCalls before it): the calls a
  // new one may repeat are found without a look at all the others.
  std::array<const char*, kRecent> recent_names_{};
  std::array<std::uint8_t, kRecent> same_back_{};
  std::uint64_t pushed_ = 0;
  std::size_t held_ = 0;
  // For each period p: how many calls in a row read as the call p before
  // them, each that much later (the step), up to the call numbered
  // run_last_ (pushed_ numbers them). A run that did not take in the call
  // before the newest is over.
  std::array<std::size_t, kFoldMaxCalls + 1> run_length_{};
  std::array<std::uint64_t, kFoldMaxCalls + 1> run_last_{};
  std::array<std::int64_t, kFoldMaxCalls + 1> run_step_{};

  // A fold in progress: the loop's calls, as first written, and what the
  // calls after them must be; the call expected next and its time (-1
  // without a fold, a time no call has).
  std::size_t period_ = 0;  // 0: no fold
  std::array<Line, kFoldMaxCalls> loop_;
  std::array<Expected, kFoldMaxCalls> expected_;
  std::int64_t step_us_ = 0;
  const Expected* at_ = nullptr;  // the call expected next
  std::uint64_t taken_ = 0;       // calls taken in after the fold's first repeat
  std::int64_t next_us_ = -1;

  // The last value with a fraction written out, its text and band: a
  // battery's voltage reads as it did at the last call most times.
  Band last_band_;
  std::array<char, 32> last_text_{};
  std::size_t last_len_ = 0;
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
