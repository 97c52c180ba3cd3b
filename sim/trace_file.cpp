/* trace_file.cpp -- call lines, the folding of repeats, and their expansion. */
#include "sim/trace_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>

namespace sim {

namespace {

bool integral(double x) { return std::nearbyint(x) == x && std::fabs(x) < 1e15; }

// Integral values without a fraction, others as %g. Returns the end.
char* put_value(char* p, double x) {
  if (integral(x)) return std::to_chars(p, p + 24, static_cast<long long>(x)).ptr;
  // As printf's %g does it, without the cost of a format string.
  return std::to_chars(p, p + 24, x, std::chars_format::general, 6).ptr;
}

// "12.000500": seconds with six digits of microseconds.
char* put_time(char* p, std::int64_t t_us) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  p = std::to_chars(p, p + 24, t_us / 1000000).ptr;
  *p++ = '.';
  const auto frac = static_cast<unsigned>(t_us % 1000000);
  std::memcpy(p, kPairs + 2 * (frac / 10000), 2);
  std::memcpy(p + 2, kPairs + 2 * (frac / 100 % 100), 2);
  std::memcpy(p + 4, kPairs + 2 * (frac % 100), 2);
  return p + 6;
}

// Reads a time as put_time writes it, at the start of s; returns the
// characters used, 0 if there is none.
std::size_t read_time(std::string_view s, std::int64_t* t_us) {
  std::int64_t whole = 0;
  const char* end = s.data() + s.size();
  auto [p, ec] = std::from_chars(s.data(), end, whole);
  if (ec != std::errc() || whole < 0 || p == s.data() || end - p < 7 || *p != '.') return 0;
  std::int64_t frac = 0;
  for (int k = 1; k <= 6; ++k) {
    if (p[k] < '0' || p[k] > '9') return 0;
    frac = frac * 10 + (p[k] - '0');
  }
  *t_us = whole * 1000000 + frac;
  return static_cast<std::size_t>(p + 7 - s.data());
}

// Reads a count at the start of s, moving s past it.
bool read_count(std::string_view* s, std::uint64_t* v) {
  auto [p, ec] = std::from_chars(s->data(), s->data() + s->size(), *v);
  if (ec != std::errc() || p == s->data()) return false;
  s->remove_prefix(static_cast<std::size_t>(p - s->data()));
  return true;
}

bool skip(std::string_view* s, std::string_view word) {
  if (s->substr(0, word.size()) != word) return false;
  s->remove_prefix(word.size());
  return true;
}

constexpr std::string_view kFold = "... the ";

// "name(a, b, c)" at p, each value as put(p, value, bit) writes it (bit:
// the value's place among the fractional flags); returns the end.
template <class Put>
char* put_call_with(char* p, const Call& c, Put put) {
  const std::size_t n = std::min<std::size_t>(c.name.size(), 96);
  std::memcpy(p, c.name.data(), n);
  p += n;
  *p++ = '(';
  for (std::uint8_t k = 0; k < c.n; ++k) {
    if (k) {
      *p++ = ',';
      *p++ = ' ';
    }
    p = put(p, c.v[k], 1u << k);
  }
  *p++ = ')';
  return p;
}

char* put_call(char* p, const Call& c) {
  return put_call_with(p, c, [](char* q, double x, unsigned) { return put_value(q, x); });
}

}  // namespace

// The values around x that surely read as x does: x alone when it reads as
// an integer (or is no number), else those that round to the same six digits, less a margin
// for the arithmetic. A fold compares a value with its band: a battery's
// voltage moves on at every call, but in digits that the line does not
// show, and writing each one out to compare would cost more than the rest
// of the run.
TraceFileWriter::Band TraceFileWriter::band_of(double x) {
  const Band alone{x, x};
  if (integral(x) || !std::isfinite(x) || x == 0) return alone;
  char text[32];
  const char* end = put_value(text, x);
  double t = 0;
  if (std::from_chars(text, end, t).ec != std::errc() || t == 0) return alone;
  const double decade = std::pow(10.0, std::floor(std::log10(std::fabs(t))));
  const double half = 0.5e-5 * decade * (1 - 1e-6);
  // Just below a power of ten the digits are ten times finer.
  const bool power = std::fabs(std::fabs(t) - decade) <= decade * 1e-12;
  const double inward = power ? half / 10 : half;
  return t > 0 ? Band{t - inward, t + half} : Band{t - half, t + inward};
}

// The band of the last value with a fraction written serves most others.
TraceFileWriter::Band TraceFileWriter::band_near(double x) const {
  if (integral(x)) return Band{x, x};
  return last_fraction_.holds(x) ? last_fraction_ : band_of(x);
}

void TraceFileWriter::fill(Entry* e, const Call& c) {
  e->call = c;
  unsigned fractional = 0;
  // As put_value writes it; a value with a fraction is most often one that
  // reads as the last one did (a battery's voltage).
  const auto value = [this, &fractional](char* p, double x, unsigned bit) {
    if (integral(x)) return std::to_chars(p, p + 24, static_cast<long long>(x)).ptr;
    fractional |= bit;
    if (!last_fraction_.holds(x)) {
      last_fraction_ = band_of(x);
      last_fraction_len_ =
          static_cast<std::size_t>(put_value(last_fraction_text_, x) - last_fraction_text_);
    }
    std::memcpy(p, last_fraction_text_, last_fraction_len_);
    return p + last_fraction_len_;
  };
  char* p = put_call_with(e->text, c, value);
  std::memcpy(p, " -> ", 4);
  p = value(p + 4, c.ret, 1u << kValues);
  e->len = static_cast<std::uint16_t>(p - e->text);
  e->fractional = static_cast<std::uint16_t>(fractional);
}

// Only the text's used part: an entry has room for the longest line.
void TraceFileWriter::copy(Entry* to, const Entry& from) {
  to->call = from.call;
  to->len = from.len;
  to->fractional = from.fractional;
  std::memcpy(to->text, from.text, from.len);
}

char* put_trace_line(char* p, const Call& c) {
  p = put_time(p, c.t_us);
  *p++ = ' ';
  p = put_call(p, c);
  std::memcpy(p, " -> ", 4);
  return put_value(p + 4, c.ret);
}

std::string Call::text() const {
  char buf[kTraceLineMax];
  return std::string(buf, put_call(buf, *this));
}

std::string trace_line(const Call& c) {
  char buf[kTraceLineMax];
  return std::string(buf, put_trace_line(buf, c));
}

bool TraceFileWriter::add(const Call& c) {
  if (next_us_ == c.t_us && extends_fold(c.t_us, c.name, c.v.data(), c.n, c.ret)) return true;
  if (period_ == 0) {
    // Straight into its place among the recent calls.
    fill(&ring_[pushed_ % ring_.size()], c);
    name_[pushed_++ % ring_.size()] = c.name.data();
    return detect_and_hold();
  }
  Entry e;
  fill(&e, c);
  return add(e);
}

bool TraceFileWriter::add(const Entry& e) {
  if (period_ == 0) return take(e);
  const Entry& want = loop_[into()];
  if (e.call.t_us == next_us_ && e.same_text(want)) {
    step_on();
    return true;
  }
  bool ok = true;
  for (const Entry& a : leave_fold(&ok)) ok = add(a) && ok;
  return add(e) && ok;
}

// Ends the fold where the loop was left; returns the calls of the repeat it
// broke off, which come again as what they are, calls after the fold.
std::vector<TraceFileWriter::Entry> TraceFileWriter::leave_fold(bool* ok) {
  std::vector<Entry> again(into());
  for (std::size_t k = 0; k < again.size(); ++k) {
    copy(&again[k], loop_[k]);
    again[k].call.t_us = start_us_ + probe_[k].offset_us;
  }
  *ok = end_fold() && *ok;
  return again;
}

bool TraceFileWriter::finish() {
  bool ok = true;
  while (period_ != 0)
    for (const Entry& a : leave_fold(&ok)) ok = add(a) && ok;
  for (; held_ > 0; --held_) ok = write(recent(held_ - 1)) && ok;
  return drain() && ok;
}

bool TraceFileWriter::take(const Entry& e) {
  copy(&ring_[pushed_ % ring_.size()], e);
  name_[pushed_++ % ring_.size()] = e.call.name.data();
  return detect_and_hold();
}

// The newest of the recent calls is new: it may complete a first repeat;
// else a call older than the longest loop can no longer be the first
// repeat of one, and is written.
bool TraceFileWriter::detect_and_hold() {
  ++held_;
  bool ok = true;
  if (start_fold_if_repeating(&ok)) return ok;
  for (; held_ >= kFoldMaxCalls; --held_) ok = write(recent(held_ - 1)) && ok;
  return ok;
}

bool TraceFileWriter::start_fold_if_repeating(bool* ok) {
  // Each period's run grows by the newest call when it repeats the call
  // that far back, by the same step as the run's calls before it: a run as
  // long as its period is a loop repeated once.
  // Names are string literals, compared by address here: a name written
  // out in two places may fold a little less, never wrongly.
  const Entry& newest = recent(0);
  const char* name = newest.call.name.data();
  const std::size_t seen = recent_size();
  std::size_t found = 0;
  for (std::size_t p = 1; p <= kFoldMaxCalls && p < seen; ++p) {
    if (name_[(pushed_ - 1 - p) % name_.size()] != name) {
      run_[p] = 0;
      continue;
    }
    const Entry& back = recent(p);
    if (!newest.same_text(back)) {
      run_[p] = 0;
      continue;
    }
    const std::int64_t step = newest.call.t_us - back.call.t_us;
    if (run_[p] == 0 || run_step_[p] != step) {
      run_[p] = 1;
      run_step_[p] = step;
    } else {
      ++run_[p];
    }
    // The longest loop of those found: it takes in any shorter one that
    // only its own repeats made.
    if (run_[p] >= p && p <= held_) found = p;
  }
  if (!found) return false;
  const std::size_t p = found;
  const std::int64_t step = run_step_[p];
  // Back to these if the loop is left before it repeats again.
  saved_run_ = run_;
  saved_run_step_ = run_step_;
  // The held calls before the repeat are lines of their own; the repeat
  // itself is the fold's first.
  for (; held_ > p; --held_) *ok = write(recent(held_ - 1)) && *ok;
  held_ = 0;
  period_ = p;
  for (std::size_t k = 0; k < p; ++k) {
    copy(&loop_[k], recent(2 * p - 1 - k));
    const Call& c = loop_[k].call;
    Probe& e = probe_[k];
    e.name = c.name.data();
    e.shape = c.name.size() << 8 | c.n;
    e.offset_us = c.t_us - loop_[0].call.t_us;
    for (std::uint8_t i = 0; i < c.n; ++i) {
      e.x[i] = c.v[i];
      band_[k][i] = band_near(c.v[i]);
    }
    e.x[kValues] = c.ret;
    band_[k][kValues] = band_near(c.ret);
  }
  step_us_ = step;
  repeats_ = 1;
  at_ = probe_.data();
  probe_end_ = probe_.data() + p;
  start_us_ = loop_[0].call.t_us + 2 * step;
  next_us_ = start_us_;
  return true;
}

bool TraceFileWriter::end_fold() {
  bool ok = true;
  if (repeats_ < 2) {
    // One repeat is no fold: its calls, still the newest seen, are held
    // again, and may yet turn out to be part of a longer loop.
    held_ = period_;
    run_ = saved_run_;
    run_step_ = saved_run_step_;
  } else {
    char buf[160];
    char* p = buf;
    std::memcpy(p, kFold.data(), kFold.size());
    p += kFold.size();
    if (period_ == 1) {
      std::memcpy(p, "call", 4);
      p += 4;
    } else {
      p = std::to_chars(p, p + 24, period_).ptr;
      std::memcpy(p, " calls", 6);
      p += 6;
    }
    std::memcpy(p, " above again ", 13);
    p = std::to_chars(p + 13, p + 37, repeats_).ptr;
    std::memcpy(p, " times, every ", 14);
    p = put_time(p + 14, step_us_);
    std::memcpy(p, " s, until ", 10);
    p = put_time(p + 10,
                 loop_[period_ - 1].call.t_us + static_cast<std::int64_t>(repeats_) * step_us_);
    *p++ = '\n';
    ok = write_text(buf, static_cast<std::size_t>(p - buf));
    // What the file reads last, once expanded: the fold's first repeat is
    // the newest seen; the later ones follow, the newest kFoldMaxCalls of
    // them, as a new loop's calls are compared with none further back.
    const std::uint64_t folded = (repeats_ - 1) * period_;
    const std::uint64_t from = folded > kFoldMaxCalls ? folded - kFoldMaxCalls : 0;
    for (std::uint64_t i = from; i < folded; ++i) {
      const std::size_t k = i % period_;
      name_[pushed_ % ring_.size()] = loop_[k].call.name.data();
      Entry& e = ring_[pushed_++ % ring_.size()];
      copy(&e, loop_[k]);
      e.call.t_us += static_cast<std::int64_t>(i / period_ + 2) * step_us_;
    }
    held_ = 0;
    // A new loop starts from its own calls.
    run_.fill(0);
  }
  period_ = 0;
  repeats_ = 0;
  at_ = nullptr;
  probe_end_ = nullptr;
  next_us_ = -1;
  return ok;
}

bool TraceFileWriter::write(const Entry& e) {
  char buf[kTraceLineMax + 40];
  char* p = put_time(buf, e.call.t_us);
  *p++ = ' ';
  std::memcpy(p, e.text, e.len);
  p += e.len;
  *p++ = '\n';
  return write_text(buf, static_cast<std::size_t>(p - buf));
}

bool TraceFileWriter::write_text(const char* p, std::size_t n) {
  if (out_.size() + n > kOutMax) {
    if (!drain()) return false;
  }
  out_.append(p, n);
  return true;
}

bool TraceFileWriter::drain() {
  if (out_.empty()) return true;
  wrote_ = true;
  const bool ok = std::fwrite(out_.data(), 1, out_.size(), file_) == out_.size();
  out_.clear();
  return ok;
}

bool expand_trace(std::FILE* in, const std::function<void(std::string_view line)>& line,
                  std::string* error) {
  struct Seen {
    std::int64_t t_us;
    std::string rest;  // the line after its time
  };
  std::deque<Seen> recent;
  std::string text;
  std::uint64_t number = 0;
  const auto fail = [&](const char* what) {
    if (error) *error = "line " + std::to_string(number) + ": " + what;
    return false;
  };
  char chunk[4096];
  while (std::fgets(chunk, sizeof chunk, in)) {
    text += chunk;
    if (text.back() != '\n' && !std::feof(in)) continue;
    if (text.back() == '\n') text.pop_back();
    ++number;
    std::string_view s = text;
    if (skip(&s, kFold)) {
      std::uint64_t calls = 1, times = 0;
      std::int64_t step = 0, until = 0;
      if (!skip(&s, "call ") && !(read_count(&s, &calls) && skip(&s, " calls ")))
        return fail("a fold line without its calls");
      if (!skip(&s, "above again ") || !read_count(&s, &times) || !skip(&s, " times, every "))
        return fail("a fold line without its count");
      std::size_t used = read_time(s, &step);
      if (!used) return fail("a fold line without its step");
      s.remove_prefix(used);
      if (!skip(&s, " s, until ") || !(used = read_time(s, &until)) || used != s.size())
        return fail("a fold line without its end");
      if (calls == 0 || calls > recent.size())
        return fail("a fold of more calls than come before it");
      if (until != recent.back().t_us + static_cast<std::int64_t>(times) * step)
        return fail("a fold whose end is not its last call's time");
      const std::size_t first = recent.size() - calls;
      char head[32];
      std::string out;
      for (std::uint64_t j = 1; j <= times; ++j) {
        for (std::size_t k = first; k < recent.size(); ++k) {
          char* e = put_time(head, recent[k].t_us + static_cast<std::int64_t>(j) * step);
          out.assign(head, e);
          out += recent[k].rest;
          line(out);
        }
      }
      // The lines just written out are the last ones now, for a fold after.
      const std::vector<Seen> loop(recent.begin() + static_cast<std::ptrdiff_t>(first),
                                   recent.end());
      const std::uint64_t total = times * calls;
      for (std::uint64_t i = total > kFoldMaxCalls ? total - kFoldMaxCalls : 0; i < total; ++i) {
        Seen seen = loop[i % calls];
        seen.t_us += static_cast<std::int64_t>(i / calls + 1) * step;
        recent.push_back(std::move(seen));
        if (recent.size() > kFoldMaxCalls) recent.pop_front();
      }
    } else {
      std::int64_t t = 0;
      const std::size_t used = read_time(s, &t);
      if (!used || used == s.size() || s[used] != ' ') return fail("not a call's line");
      recent.push_back({t, std::string(s.substr(used))});
      if (recent.size() > kFoldMaxCalls) recent.pop_front();
      line(s);
    }
    text.clear();
  }
  if (std::ferror(in)) return fail("read error");
  return true;
}

}  // namespace sim
