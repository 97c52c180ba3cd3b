/* trace_file.cpp -- call lines, the folding of repeats, and their expansion. */
#include "sim/trace/trace_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <vector>

namespace sim {

namespace {

constexpr std::string_view kFold = "... the ";

// Whether x reads as an integer in a line ("12"): whole, and small enough
// for a long long. Other values read as printf's %g does ("7.39764").
bool integral(double x) {
  return std::fabs(x) < 1e15 && static_cast<double>(static_cast<long long>(x)) == x;
}

char* put_integer(char* p, double x) {
  return std::to_chars(p, p + 24, static_cast<long long>(x)).ptr;
}

char* put_general(char* p, double x) {
  return std::to_chars(p, p + 24, x, std::chars_format::general, 6).ptr;
}

// Returns the end.
char* put_value(char* p, double x) { return integral(x) ? put_integer(p, x) : put_general(p, x); }

// The six digits after a time's point.
char* put_micros(char* p, std::int64_t t_us) {
  auto micros = static_cast<unsigned>(t_us % 1000000);
  for (int k = 5; k >= 0; --k, micros /= 10) p[k] = static_cast<char>('0' + micros % 10);
  return p + 6;
}

// "12.000500": seconds with six digits of microseconds.
char* put_time(char* p, std::int64_t t_us) {
  p = std::to_chars(p, p + 24, t_us / 1000000).ptr;
  *p++ = '.';
  return put_micros(p, t_us);
}

// "name(a, b, c) -> r", each value as put(p, value) writes it; returns the
// end. A name longer than any service's is cut, so that every line fits in
// kTraceLineMax.
template <class Put>
char* put_call(char* p, std::string_view name, const double* v, std::size_t n, Put put) {
  name = name.substr(0, 96);
  p = std::copy(name.begin(), name.end(), p);
  *p++ = '(';
  for (std::size_t k = 0; k < n; ++k) {
    if (k) {
      *p++ = ',';
      *p++ = ' ';
    }
    p = put(p, v[k]);
  }
  *p++ = ')';
  return p;
}

}  // namespace

char* put_trace_line(char* p, const Call& c) {
  p = put_time(p, c.t_us);
  *p++ = ' ';
  p = put_call(p, c.name, c.v.data(), c.n, put_value);
  std::memcpy(p, " -> ", 4);
  return put_value(p + 4, c.ret);
}

std::string trace_line(const Call& c) {
  char buf[kTraceLineMax];
  return std::string(buf, put_trace_line(buf, c));
}

std::string Call::text() const {
  char buf[kTraceLineMax];
  return std::string(buf, put_call(buf, name, v.data(), n, put_value));
}

// ---- Writing: the fold ----
//
// Each new call is compared, for every period p, with the call p before it:
// a run of p calls in a row that each read as the call p back, each the same
// step later, is a loop of p calls that has repeated once; it folds from
// there, the longest such loop first. While the fold lasts, each call that
// reads as the loop's next one at its time is counted and nothing more; the
// first that does not ends the fold: the calls of the repeat it broke off,
// then that call, are taken as new calls (and may start a fold of their
// own). A call that no loop can start from any longer is written.

// x's text has six digits (trailing zeros dropped), rounded to the nearest:
// a double reads as x if it lies strictly between the halfway points to
// the numbers of six digits next to x's, unless it reads as an integer. A
// double above the double nearest to a halfway point is above the point
// itself (none lies between the two), and below likewise: the doubles
// strictly between the nearest doubles to the two points read alike. A
// band with an integer inside is left empty.
TraceFileWriter::Band TraceFileWriter::band_of(double x) {
  if (integral(x) || !std::isfinite(x)) return {};
  // "d.ddddde+XX"
  char text[32];
  const char* const end =
      std::to_chars(text, text + sizeof text, std::fabs(x), std::chars_format::scientific, 5).ptr;
  long long digits = text[0] - '0';
  for (int k = 2; k < 7; ++k) digits = digits * 10 + (text[k] - '0');
  int exponent = 0;
  std::from_chars(text + 9, end, exponent);
  if (text[8] == '-') exponent = -exponent;
  // m * 10^e as the double nearest to it: m and 10^|e| up to 10^22 are
  // doubles exactly, and one product or quotient of them is rounded to the
  // nearest. NaN, which holds nothing, further out.
  const auto at = [](long long m, int e) {
    if (e < -22 || e > 22) return std::nan("");
    double power = 1;
    for (int k = 0; k < std::abs(e); ++k) power *= 10;
    return e < 0 ? static_cast<double>(m) / power : static_cast<double>(m) * power;
  };
  const double hi = at(10 * digits + 5, exponent - 6);
  // Below a power of ten the digits are ten times finer.
  const double lo =
      digits == 100000 ? at(100 * digits - 5, exponent - 7) : at(10 * digits - 5, exponent - 6);
  const Band b = x > 0 ? Band{lo, hi} : Band{-hi, -lo};
  return b.holds(std::floor(b.lo) + 1) ? Band{} : b;
}

// Most folds end after a repeat or two, and most values are integers: the
// bands are found only for a call that has read as the loop's from other
// values.
void TraceFileWriter::find_bands(Expected* e) {
  if (e->banded) return;
  e->banded = true;
  for (std::size_t i = 0; i <= e->n; ++i) e->band[i] = band_of(e->x[i]);
}

// A value with a fraction, as put_value writes it.
char* TraceFileWriter::put_fraction(char* p, double x) {
  if (!last_band_.holds(x)) {
    last_len_ = static_cast<std::size_t>(put_general(last_text_.data(), x) - last_text_.data());
    last_band_ = band_of(x);
  }
  return std::copy_n(last_text_.begin(), last_len_, p);
}

void TraceFileWriter::fill(Line* l, std::int64_t t_us, std::string_view name, const double* v,
                           std::size_t n, double ret) {
  Call& c = l->call;
  c.t_us = t_us;
  c.name = name;
  c.n = static_cast<std::uint8_t>(std::min(n, kValues));
  std::copy_n(v, c.n, c.v.begin());
  c.ret = ret;
  const auto put = [this](char* p, double x) {
    return integral(x) ? put_integer(p, x) : put_fraction(p, x);
  };
  char* p = put_call(l->text.data(), name, v, c.n, put);
  std::memcpy(p, " -> ", 4);
  p = put(p + 4, ret);
  l->len = static_cast<std::size_t>(p - l->text.data());
  std::memset(p, 0, 8);
}

bool TraceFileWriter::take(std::int64_t t_us, std::string_view name, const double* v, std::size_t n,
                           double ret) {
  if (period_ != 0) {
    fill(&pending_.emplace_back(), t_us, name, v, n, ret);
    return feed();
  }
  // Without a fold, straight into its place among the recent calls.
  fill(&recent_[pushed_ % kRecent], t_us, name, v, n, ret);
  pushed_recent();
  return took_newest();
}

bool TraceFileWriter::feed() {
  bool ok = true;
  while (!pending_.empty()) {
    const Line& l = pending_.back();
    if (period_ != 0) {
      // The same line, from values that differ in digits it does not show,
      // is the loop's call too.
      const Line& expected = loop_[into()];
      if (l.call.t_us == next_us_ && l.same_text(expected)) {
        pending_.pop_back();
        find_bands(&expected_[into()]);
        step_on();
      } else {
        ok = leave_fold() && ok;
      }
      continue;
    }
    push_recent(l);
    pending_.pop_back();
    ok = took_newest() && ok;
  }
  return ok;
}

bool TraceFileWriter::took_newest() {
  ++held_;
  if (const std::size_t p = repeated_period()) return start_fold(p);
  bool ok = true;
  // Too old to be the first repeat of any loop.
  while (held_ >= kFoldMaxCalls) ok = write_oldest_held() && ok;
  return ok;
}

std::size_t TraceFileWriter::repeated_period() {
  const Line& newest = recent(0);
  std::size_t found = 0;
  // The calls of the newest one's service among the kFoldMaxCalls before
  // it, each found from the one after it.
  std::size_t p = same_back_[(pushed_ - 1) % kRecent];
  while (p != 0 && p <= kFoldMaxCalls) {
    const Line& back = recent(p);
    if (back.same_text(newest)) {
      const std::int64_t step = newest.call.t_us - back.call.t_us;
      // A run that did not take in the call before the newest is over.
      const bool goes_on = run_last_[p] + 1 == pushed_ && run_step_[p] == step;
      run_length_[p] = goes_on ? run_length_[p] + 1 : 1;
      run_last_[p] = pushed_;
      run_step_[p] = step;
      // The repeat's calls must all be held still: none written yet.
      if (run_length_[p] >= p && p <= held_) found = p;
    }
    const std::size_t further = same_back_[(pushed_ - 1 - p) % kRecent];
    if (further == 0) break;
    p += further;
  }
  return found;
}

bool TraceFileWriter::start_fold(std::size_t p) {
  bool ok = true;
  // The held calls before the repeat are lines of their own; the repeat
  // itself is the fold's first.
  while (held_ > p) ok = write_oldest_held() && ok;
  held_ = 0;
  period_ = p;
  step_us_ = run_step_[p];
  for (std::size_t k = 0; k < p; ++k) loop_[k].assign(recent(2 * p - 1 - k));
  for (std::size_t k = 0; k < p; ++k) {
    const Call& c = loop_[k].call;
    Expected& e = expected_[k];
    e.name = c.name.data();
    e.shape = shape_of(c.name.size(), c.n);
    e.n = c.n;
    e.x[0] = c.ret;
    std::copy_n(c.v.begin(), c.n, e.x.begin() + 1);
    // Only the bands of the values used are looked at.
    std::fill_n(e.band.begin(), c.n + 1, Band{});
    e.banded = false;
    e.gap_us = (k + 1 < p ? loop_[k + 1].call.t_us : loop_[0].call.t_us + step_us_) - c.t_us;
    e.next = &expected_[(k + 1) % p];
  }
  at_ = expected_.data();
  taken_ = 0;
  next_us_ = expected_us(0);
  return ok;
}

bool TraceFileWriter::leave_fold() {
  for (std::size_t k = into(); k-- > 0;) {
    Line& again = pending_.emplace_back();
    again.assign(loop_[k]);
    again.call.t_us = expected_us(k);
  }
  return end_fold();
}

bool TraceFileWriter::end_fold() {
  bool ok = true;
  const std::size_t p = period_;
  const std::uint64_t repeats = this->repeats();
  if (repeats < 2) {
    // One repeat is no fold: its calls, still the newest seen, are held
    // again, and may yet turn out to be part of a longer loop (the other
    // periods' runs go on as they were). But not of this loop over again:
    // the calls taken back would each start it anew, one call further on,
    // and each time the call that broke it off would break it off again.
    held_ = p;
    run_length_[p] = 0;
  } else {
    ok = write_fold_line();
    // What the file reads last, once expanded: after the fold's first
    // repeat (the newest seen) its later ones, the newest kFoldMaxCalls
    // calls of them; a new loop starts from its own calls.
    const std::uint64_t folded = (repeats - 1) * p;
    for (std::uint64_t i = folded > kFoldMaxCalls ? folded - kFoldMaxCalls : 0; i < folded; ++i)
      push_recent(loop_[i % p]).call.t_us += static_cast<std::int64_t>(i / p + 2) * step_us_;
    held_ = 0;
    run_length_.fill(0);
  }
  period_ = 0;
  at_ = nullptr;
  taken_ = 0;
  next_us_ = -1;
  return ok;
}

TraceFileWriter::Line& TraceFileWriter::push_recent(const Line& l) {
  Line& to = recent_[pushed_ % kRecent];
  to.assign(l);
  pushed_recent();
  return to;
}

void TraceFileWriter::pushed_recent() {
  const std::size_t at = pushed_++ % kRecent;
  const char* const name = recent_[at].call.name.data();
  recent_names_[at] = name;
  // A name is a literal, which the calls of a service share; calls never
  // made have none.
  std::uint8_t back = 1;
  while (back <= kFoldMaxCalls && recent_names_[(at + kRecent - back) % kRecent] != name) ++back;
  same_back_[at] = back <= kFoldMaxCalls ? back : 0;
}

bool TraceFileWriter::finish() {
  bool ok = true;
  while (period_ != 0) {
    ok = leave_fold() && ok;
    ok = feed() && ok;
  }
  while (held_ > 0) ok = write_oldest_held() && ok;
  return drain() && ok;
}

// ---- Writing: the file ----

bool TraceFileWriter::write_oldest_held() {
  const Line& l = recent(--held_);
  // Lines after one another mostly share their second: its text is kept.
  const std::int64_t second = l.call.t_us / 1000000;
  if (second != second_) {
    second_ = second;
    second_len_ = static_cast<std::size_t>(
        std::to_chars(second_text_.data(), second_text_.data() + 24, second).ptr -
        second_text_.data());
    second_text_[second_len_++] = '.';
  }
  // All its room copied, a few moves; the room after the lines has space.
  char* p = out_.get() + out_len_;
  std::memcpy(p, second_text_.data(), second_text_.size());
  p += second_len_;
  p = put_micros(p, l.call.t_us);
  *p++ = ' ';
  copy_text(p, l.text.data(), l.len);
  p += l.len;
  *p++ = '\n';
  return wrote_up_to(p);
}

bool TraceFileWriter::write_fold_line() {
  char* p = out_.get() + out_len_;
  const auto word = [&p](std::string_view s) { p = std::copy(s.begin(), s.end(), p); };
  word(kFold);
  if (period_ == 1) {
    word("call");
  } else {
    p = std::to_chars(p, p + 24, period_).ptr;
    word(" calls");
  }
  word(" above again ");
  p = std::to_chars(p, p + 24, repeats()).ptr;
  word(" times, every ");
  p = put_time(p, step_us_);
  word(" s, until ");
  p = put_time(p, loop_[period_ - 1].call.t_us + static_cast<std::int64_t>(repeats()) * step_us_);
  *p++ = '\n';
  return wrote_up_to(p);
}

// A line has been written into the room after the others, up to `end`.
bool TraceFileWriter::wrote_up_to(char* end) {
  out_len_ = static_cast<std::size_t>(end - out_.get());
  return out_len_ < kOutMax || drain();
}

bool TraceFileWriter::drain() {
  if (out_len_ == 0) return true;
  wrote_ = true;
  const bool ok = std::fwrite(out_.get(), 1, out_len_, file_) == out_len_;
  out_len_ = 0;
  return ok;
}

// Reading a trace back. A trace is read as damaged at its first line that
// is neither a call's nor a fold's as the writer writes them: whatever came
// before it has been handed on by then, nothing after it is.

namespace {

constexpr const char* kTimeTooLarge = "a time too large";
constexpr const char* kCountTooLarge = "a count too large";

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

bool skip(std::string_view* s, std::string_view word) {
  if (!s->starts_with(word)) return false;
  s->remove_prefix(word.size());
  return true;
}

// A count at the start of *s, moved past it: nullptr, or what is wrong
// (`none` when there are no digits).
const char* read_count(std::string_view* s, std::int64_t* v, const char* none) {
  if (s->empty() || !is_digit(s->front())) return none;
  const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), *v);
  if (ec == std::errc::result_out_of_range) return kCountTooLarge;
  s->remove_prefix(static_cast<std::size_t>(end - s->data()));
  return nullptr;
}

// A time as put_time writes it ("12.000500") at the start of *s, moved past
// it: nullptr, or what is wrong (`none` when it is not a time at all).
const char* read_time(std::string_view* s, std::int64_t* t_us, const char* none) {
  if (s->empty() || !is_digit(s->front())) return none;
  const char* const end = s->data() + s->size();
  std::int64_t whole = 0;
  const auto [point, ec] = std::from_chars(s->data(), end, whole);
  if (ec == std::errc::result_out_of_range) return kTimeTooLarge;
  if (end - point < 7 || *point != '.') return none;
  std::int64_t frac = 0;
  for (int k = 1; k <= 6; ++k) {
    if (!is_digit(point[k])) return none;
    frac = frac * 10 + (point[k] - '0');
  }
  if (__builtin_mul_overflow(whole, 1000000, t_us) || __builtin_add_overflow(*t_us, frac, t_us))
    return kTimeTooLarge;
  s->remove_prefix(static_cast<std::size_t>(point + 7 - s->data()));
  return nullptr;
}

// A value as put_value writes it, moved past.
bool read_value(std::string_view* s) {
  double x = 0;
  const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), x);
  // Out of a double's range is still a number's text.
  if (end == s->data() || (ec != std::errc() && ec != std::errc::result_out_of_range)) return false;
  s->remove_prefix(static_cast<std::size_t>(end - s->data()));
  return true;
}

// Whether s, a line after its time, reads as a call: " name(a, b) -> r".
bool reads_as_call(std::string_view s) {
  const auto name_char = [](char ch, bool first) {
    return ch == '_' || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
           (!first && is_digit(ch));
  };
  if (!skip(&s, " ") || s.empty() || !name_char(s.front(), true)) return false;
  while (!s.empty() && name_char(s.front(), false)) s.remove_prefix(1);
  if (!skip(&s, "(")) return false;
  if (!skip(&s, ")")) {
    do {
      if (!read_value(&s)) return false;
    } while (skip(&s, ", "));
    if (!skip(&s, ")")) return false;
  }
  return skip(&s, " -> ") && read_value(&s) && s.empty();
}

struct Fold {
  std::int64_t calls = 1, times = 0, step_us = 0, until_us = 0;
};

// A fold line after its "... the ": nullptr, or what is wrong.
const char* read_fold(std::string_view s, Fold* f) {
  constexpr const char* kNoCalls = "a fold line without its calls";
  constexpr const char* kNoCount = "a fold line without its count";
  constexpr const char* kNoEnd = "a fold line without its end";
  if (!skip(&s, "call above again ")) {
    if (const char* e = read_count(&s, &f->calls, kNoCalls)) return e;
    if (f->calls == 0 || !skip(&s, " calls above again ")) return kNoCalls;
  }
  if (const char* e = read_count(&s, &f->times, kNoCount)) return e;
  if (!skip(&s, " times, every ")) return kNoCount;
  if (const char* e = read_time(&s, &f->step_us, "a fold line without its step")) return e;
  if (!skip(&s, " s, until ")) return kNoEnd;
  if (const char* e = read_time(&s, &f->until_us, kNoEnd)) return e;
  return s.empty() ? nullptr : kNoEnd;
}

enum class Got { kLine, kEnd, kCut, kTooLong, kFailed };

// The next line of `in` into *text, without its newline. A line longer than
// any the writer writes is not read to its end.
Got read_line(std::FILE* in, std::string* text) {
  text->clear();
  for (int ch = getc_unlocked(in); ch != EOF; ch = getc_unlocked(in)) {
    if (ch == '\n') return Got::kLine;
    if (text->size() == kTraceLineMax) return Got::kTooLong;
    text->push_back(static_cast<char>(ch));
  }
  if (std::ferror(in)) return Got::kFailed;
  return text->empty() ? Got::kEnd : Got::kCut;
}

}  // namespace

bool expand_trace(std::FILE* in, const std::function<void(std::string_view line)>& line,
                  std::string* error) {
  // The last calls as the file reads once expanded, for a fold to repeat.
  struct Seen {
    std::int64_t t_us;
    std::string rest;  // the line after its time
  };
  std::deque<Seen> recent;
  const auto seen = [&recent](Seen s) {
    recent.push_back(std::move(s));
    if (recent.size() > kFoldMaxCalls) recent.pop_front();
  };
  std::string text;
  std::uint64_t number = 0;
  const auto fail = [&](const char* what) {
    if (error) *error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  for (;;) {
    const Got got = read_line(in, &text);
    if (got == Got::kEnd) return true;
    ++number;
    if (got == Got::kFailed) return fail("read error");
    if (got == Got::kTooLong) return fail("a line longer than any call's");
    if (got == Got::kCut) return fail("a last line cut short, without its newline");
    if (text.find('\0') != std::string::npos) return fail("a NUL byte");
    std::string_view s = text;
    if (!skip(&s, kFold)) {
      std::int64_t t = 0;
      if (const char* e = read_time(&s, &t, "not a call's line")) return fail(e);
      if (!reads_as_call(s)) return fail("not a call's line");
      seen({t, std::string(s)});
      line(text);
      continue;
    }
    Fold f;
    if (const char* e = read_fold(s, &f)) return fail(e);
    if (f.calls > static_cast<std::int64_t>(recent.size()))
      return fail("a fold of more calls than come before it");
    if (f.times == 0) return fail("a fold of no repeats");
    std::int64_t total = 0, span_us = 0;
    if (__builtin_mul_overflow(f.times, f.calls, &total)) return fail(kCountTooLarge);
    if (__builtin_mul_overflow(f.times, f.step_us, &span_us))
      return fail("a fold whose times overflow");
    // The calls that repeat, as they are before the fold.
    const std::vector<Seen> loop(recent.end() - f.calls, recent.end());
    for (const Seen& c : loop) {
      std::int64_t last_us = 0;
      if (__builtin_add_overflow(c.t_us, span_us, &last_us))
        return fail("a fold whose times overflow");
    }
    if (loop.back().t_us + span_us != f.until_us)
      return fail("a fold whose end is not its last call's time");
    std::string out;
    for (std::int64_t j = 1; j <= f.times; ++j) {
      for (const Seen& c : loop) {
        char head[32];
        out.assign(head, put_time(head, c.t_us + j * f.step_us));
        out += c.rest;
        line(out);
      }
    }
    // The lines just written out are the last ones now, for a fold after.
    for (std::int64_t i =
             std::max<std::int64_t>(total - static_cast<std::int64_t>(kFoldMaxCalls), 0);
         i < total; ++i) {
      const Seen& c = loop[static_cast<std::size_t>(i % f.calls)];
      seen({c.t_us + (i / f.calls + 1) * f.step_us, c.rest});
    }
  }
}

}  // namespace sim
