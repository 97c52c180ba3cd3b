/* trace_file.cpp -- call lines, the folding of repeats, and their expansion. */
#include "sim/trace/trace_file.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <utility>
#include <vector>

namespace sim {

namespace {

// Whole and small enough for a long long to hold it; no NaN is.
bool integral(double x) {
  return std::fabs(x) < 1e15 && static_cast<double>(static_cast<long long>(x)) == x;
}

// As to_chars writes it; most values are below 1000 and come from a table.
// Writes up to four bytes, whatever the number's length; returns its end.
char* put_int(char* p, long long v) {
  static constexpr auto kSmall = [] {
    std::array<std::array<char, 4>, 1000> t{};
    for (int i = 0; i < 1000; ++i) {
      const int digits = i < 10 ? 1 : i < 100 ? 2 : 3;
      for (int k = digits - 1, x = i; k >= 0; --k, x /= 10)
        t[i][k] = static_cast<char>('0' + x % 10);
      t[i][3] = static_cast<char>(digits);
    }
    return t;
  }();
  if (v < 0 || v >= 1000) return std::to_chars(p, p + 24, v).ptr;
  const auto& digits = kSmall[static_cast<std::size_t>(v)];
  std::memcpy(p, digits.data(), 4);
  return p + digits[3];
}

// Integral values without a fraction, others as %g. Returns the end.
char* put_value(char* p, double x) {
  if (integral(x)) return put_int(p, static_cast<long long>(x));
  // As printf's %g does it, without the cost of a format string.
  return std::to_chars(p, p + 24, x, std::chars_format::general, 6).ptr;
}

// The six digits after a time's point.
char* put_micros(char* p, unsigned frac) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  std::memcpy(p, kPairs + 2 * (frac / 10000), 2);
  std::memcpy(p + 2, kPairs + 2 * (frac / 100 % 100), 2);
  std::memcpy(p + 4, kPairs + 2 * (frac % 100), 2);
  return p + 6;
}

// "12.000500": seconds with six digits of microseconds.
char* put_time(char* p, std::int64_t t_us) {
  p = std::to_chars(p, p + 24, t_us / 1000000).ptr;
  *p++ = '.';
  return put_micros(p, static_cast<unsigned>(t_us % 1000000));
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
// an integer (or is no number), else those that round to the same six
// digits, less a margin for the arithmetic. A fold compares a value with its band: a battery's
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
// A band is made to take in x as well: a value between x and the one its
// digits show reads as both do.
TraceFileWriter::Band TraceFileWriter::band_near(double x) const {
  if (integral(x)) return Band{x, x};
  const Band b = last_fraction_.holds(x) ? last_fraction_ : band_of(x);
  return Band{std::min(b.lo, x), std::max(b.hi, x)};
}

// One more part of a key.
std::uint64_t TraceFileWriter::mix(std::uint64_t h, std::uint64_t x) {
  h = (h ^ x) * 0xff51afd7ed558ccdULL;
  return h ^ (h >> 32);
}

// What a value with a fraction reads as, for a key: the integer it reads as
// if it does (a value without a fraction has its own as its key), else its
// text's.
std::uint64_t TraceFileWriter::fraction_key(std::string_view text) {
  long long whole = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), whole);
  if (ec == std::errc() && end == text.data() + text.size())
    return static_cast<std::uint64_t>(whole);
  std::uint64_t h = 0x9e3779b97f4a7c15ULL;
  for (const char ch : text) h = mix(h, static_cast<unsigned char>(ch));
  return h;
}

// A call's line after its time, with a key made from what it is made of
// rather than read back from its text: lines that read the same have the
// same key (given the same name, a string literal), and lines that do not
// almost never do.
[[gnu::always_inline]] inline void TraceFileWriter::fill(Entry* e, std::int64_t t_us,
                                                         std::string_view name, const double* v,
                                                         std::size_t n, double ret) {
  Call& c = e->call;
  c.t_us = t_us;
  c.name = name;
  c.n = static_cast<std::uint8_t>(std::min(n, kValues));
  std::copy(v, v + c.n, c.v.begin());
  c.ret = ret;
  unsigned fractional = 0;
  std::uint64_t key = mix(reinterpret_cast<std::uintptr_t>(name.data()), c.n);
  // As put_value writes it; a value with a fraction is most often one that
  // reads as the last one did (a battery's voltage).
  const auto value = [this, &fractional, &key](char* p, double x, unsigned bit) {
    if (integral(x)) {
      const auto whole = static_cast<long long>(x);
      key = mix(key, static_cast<std::uint64_t>(whole));
      return put_int(p, whole);
    }
    fractional |= bit;
    if (!last_fraction_.holds(x)) {
      last_fraction_ = band_of(x);
      last_fraction_len_ =
          static_cast<std::size_t>(put_value(last_fraction_text_, x) - last_fraction_text_);
      last_fraction_key_ = fraction_key({last_fraction_text_, last_fraction_len_});
    }
    key = mix(key, last_fraction_key_);
    std::memcpy(p, last_fraction_text_, last_fraction_len_);
    return p + last_fraction_len_;
  };
  char* p = put_call_with(e->text, c, value);
  std::memcpy(p, " -> ", 4);
  p = value(p + 4, c.ret, 1u << kValues);
  e->len = static_cast<std::uint16_t>(p - e->text);
  e->fractional = static_cast<std::uint16_t>(fractional);
  e->key = key;
}

// A line's text from one place to another with room for more: most lines
// are short, and a copy of one fixed size is a few moves, where one of
// their own length is a branch on it that the processor often guesses
// wrong.
[[gnu::always_inline]] inline void TraceFileWriter::copy_text(char* to, const char* from,
                                                              std::size_t len) {
  if (len <= kShortText)
    std::memcpy(to, from, kShortText);
  else
    std::memcpy(to, from, len);
}

// Only the text's used part: an entry has room for the longest line.
[[gnu::always_inline]] inline void TraceFileWriter::copy(Entry* to, const Entry& from) {
  to->call = from.call;
  to->key = from.key;
  to->len = from.len;
  to->fractional = from.fractional;
  copy_text(to->text, from.text, from.len);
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

bool TraceFileWriter::take(std::int64_t t_us, std::string_view name, const double* v, std::size_t n,
                           double ret) {
  if (period_ == 0) {
    // Straight into its place among the recent calls.
    fill(&next_recent(), t_us, name, v, n, ret);
    return take_newest();
  }
  fill(&pending_[0], t_us, name, v, n, ret);
  pending_size_ = 1;
  return feed_pending();
}

bool TraceFileWriter::feed_pending() {
  bool ok = true;
  while (pending_size_ > 0) {
    const Entry& e = pending_[pending_size_ - 1];
    if (period_ == 0) {
      copy(&next_recent(), e);
      --pending_size_;
      ok = take_newest() && ok;
    } else if (e.call.t_us == next_us_ && e.same_text(loop_[into()])) {
      --pending_size_;
      step_on();
    } else {
      ok = leave_fold() && ok;
    }
  }
  return ok;
}

// Ends the fold where the loop was left: the calls of the repeat it broke
// off are taken next, as what they are, calls after the fold.
bool TraceFileWriter::leave_fold() {
  for (std::size_t k = into(); k-- > 0;) {
    Entry& again = pending_[pending_size_++];
    copy(&again, loop_[k]);
    again.call.t_us = repeat_start_us() + (loop_[k].call.t_us - loop_[0].call.t_us);
  }
  return end_fold();
}

bool TraceFileWriter::finish() {
  bool ok = true;
  while (period_ != 0) {
    ok = leave_fold() && ok;
    ok = feed_pending() && ok;
  }
  for (; held_ > 0; --held_) ok = write(recent(held_ - 1)) && ok;
  return drain() && ok;
}

[[gnu::always_inline]] inline void TraceFileWriter::pushed_recent() {
  const std::size_t i = pushed_++ % kRecent;
  keys_[i] = keys_[i + kRecent] = ring_[i].key;
  tags_[i] = tags_[i + kRecent] = static_cast<std::uint8_t>(ring_[i].key >> 56);
  times_[i] = times_[i + kRecent] = ring_[i].call.t_us;
}

// The newest of the recent calls is new: it may complete a first repeat;
// else a call older than the longest loop can no longer be the first
// repeat of one, and is written.
[[gnu::always_inline]] inline bool TraceFileWriter::take_newest() {
  pushed_recent();
  ++held_;
  bool ok = true;
  if (start_fold_if_repeating(&ok)) return ok;
  for (; held_ >= kFoldMaxCalls; --held_) ok = write(recent(held_ - 1)) && ok;
  return ok;
}

// Bit j: whether the tag kFoldMaxCalls - j before the one at q is the same
// as it, the bytes of two words compared at once (without a branch, and
// the same on any processor).
[[gnu::always_inline]] inline std::uint32_t TraceFileWriter::same_tags(std::size_t q) const {
  static_assert(kFoldMaxCalls == 16, "two words of tags");
  constexpr std::uint64_t kLow7 = 0x7f7f7f7f7f7f7f7fULL;
  const std::uint64_t tag = tags_[q] * 0x0101010101010101ULL;
  const auto same = [tag](const std::uint8_t* at) {
    std::uint64_t w = 0;
    std::memcpy(&w, at, 8);
    w ^= tag;
    // 0x80 in each byte that is zero, and nowhere else.
    const std::uint64_t zero = ~(((w & kLow7) + kLow7) | w | kLow7);
    // Each byte's top bit to bit b of the top byte, b its place in memory.
    const std::uint64_t bits = ((zero >> 7) * 0x0102040810204080ULL) >> 56;
    if constexpr (std::endian::native == std::endian::little)
      return static_cast<std::uint32_t>(bits);
    std::uint32_t reversed = 0;
    for (int b = 0; b < 8; ++b) reversed |= ((bits >> b) & 1u) << (7 - b);
    return reversed;
  };
  return same(&tags_[q - 16]) | same(&tags_[q - 8]) << 8;
}

bool TraceFileWriter::start_fold_if_repeating(bool* ok) {
  // Each period's run grows by the newest call when it repeats the call
  // that far back, by the same step as the run's calls before it: a run as
  // long as its period is a loop repeated once.
  const std::size_t q = (pushed_ - 1) % kRecent + kRecent;
  const std::uint64_t key = keys_[q];
  const std::int64_t t = times_[q];
  // Most calls repeat none of those before them, or one or two: the
  // periods to look at are those whose call back there has the same key,
  // found by the keys' top bytes, all 16 at once.
  const std::size_t seen = recent_size();
  std::uint32_t found = 0;  // bit p: a loop of p calls has repeated once
  for (std::uint32_t near = same_tags(q); near != 0; near &= near - 1) {
    // Bit j: the call kFoldMaxCalls - j back.
    const std::size_t p = kFoldMaxCalls - static_cast<std::size_t>(std::countr_zero(near));
    if (p >= seen || keys_[q - p] != key) continue;
    const std::int64_t step = t - times_[q - p];
    // Without a branch: which runs go on is anyone's guess.
    const bool on = (runs_.last[p] == pushed_ - 1) & (runs_.step[p] == step);
    runs_.length[p] = runs_.length[p] * on + 1;
    runs_.last[p] = pushed_;
    runs_.step[p] = step;
    found |= static_cast<std::uint32_t>(runs_.length[p] >= p && p <= held_) << p;
  }
  // The longest loop of those found: it takes in any shorter one that only
  // its own repeats made. Keys only tell that lines are almost surely the
  // same; a loop is folded once they are seen to be.
  std::size_t p = 0;
  while (found != 0) {
    p = static_cast<std::size_t>(std::bit_width(found)) - 1;
    if (repeats_back(p)) break;
    runs_.length[p] = 0;
    found &= ~(1u << p);
    p = 0;
  }
  if (p == 0) return false;
  const std::int64_t step = runs_.step[p];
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
    // The last call's next is the next repeat's first.
    e.next = k + 1 < p ? &probe_[k + 1] : probe_.data();
    e.gap_us = (k + 1 < p ? recent(2 * p - 2 - k).call.t_us : loop_[0].call.t_us + step) - c.t_us;
    e.x[0] = c.ret;
    e.band[0] = band_near(c.ret);
    for (std::uint8_t i = 0; i < c.n; ++i) {
      e.x[i + 1] = c.v[i];
      e.band[i + 1] = band_near(c.v[i]);
    }
  }
  step_us_ = step;
  taken_ = 0;
  at_ = probe_.data();
  next_us_ = loop_[0].call.t_us + 2 * step;
  return true;
}

// Whether the newest p calls read as the p before them.
bool TraceFileWriter::repeats_back(std::size_t p) {
  for (std::size_t k = 0; k < p; ++k) {
    const Entry& a = recent(k);
    const Entry& b = recent(k + p);
    if (a.len != b.len || std::memcmp(a.text, b.text, a.len) != 0) return false;
  }
  return true;
}

bool TraceFileWriter::end_fold() {
  bool ok = true;
  const std::uint64_t repeats = this->repeats();
  if (repeats < 2) {
    // One repeat is no fold: its calls, still the newest seen, are held
    // again, and may yet turn out to be part of a longer loop (the runs
    // are as the fold found them: a fold looks for no others).
    held_ = period_;
    // But not of this loop over again: the calls taken back would each
    // start it anew, one call further on, and each time the call that
    // broke it off would break it off again.
    runs_.length[period_] = 0;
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
    p = std::to_chars(p + 13, p + 37, repeats).ptr;
    std::memcpy(p, " times, every ", 14);
    p = put_time(p + 14, step_us_);
    std::memcpy(p, " s, until ", 10);
    p = put_time(p + 10,
                 loop_[period_ - 1].call.t_us + static_cast<std::int64_t>(repeats) * step_us_);
    *p++ = '\n';
    ok = write_text(buf, static_cast<std::size_t>(p - buf));
    // What the file reads last, once expanded: the fold's first repeat is
    // the newest seen; the later ones follow, the newest kFoldMaxCalls of
    // them, as a new loop's calls are compared with none further back.
    const std::uint64_t folded = (repeats - 1) * period_;
    const std::uint64_t from = folded > kFoldMaxCalls ? folded - kFoldMaxCalls : 0;
    // Which call of which repeat, counted on rather than divided out for
    // each call: a division by a number known only now is slow.
    std::size_t k = from % period_;
    std::int64_t shift = static_cast<std::int64_t>(from / period_ + 2) * step_us_;
    for (std::uint64_t i = from; i < folded; ++i) {
      Entry& e = next_recent();
      copy(&e, loop_[k]);
      e.call.t_us += shift;
      pushed_recent();
      if (++k == period_) {
        k = 0;
        shift += step_us_;
      }
    }
    held_ = 0;
    // A new loop starts from its own calls.
    runs_.length.fill(0);
  }
  period_ = 0;
  taken_ = 0;
  at_ = nullptr;
  next_us_ = -1;
  return ok;
}

// Where n bytes of lines go next in the buffer; null when making room for
// them failed.
char* TraceFileWriter::room(std::size_t n) {
  if (out_len_ + n > kOutMax && !drain()) return nullptr;
  return out_.get() + out_len_;
}

bool TraceFileWriter::write(const Entry& e) {
  char* const start = room(e.len + kShortText + 40);
  if (!start) return false;
  // Lines after one another mostly share their second.
  const std::int64_t second = e.call.t_us / 1000000;
  if (second != second_) {
    second_ = second;
    char* end = std::to_chars(second_text_, second_text_ + 24, second).ptr;
    *end++ = '.';
    second_len_ = static_cast<std::size_t>(end - second_text_);
  }
  std::memcpy(start, second_text_, sizeof second_text_);
  char* p = put_micros(start + second_len_, static_cast<unsigned>(e.call.t_us % 1000000));
  *p++ = ' ';
  copy_text(p, e.text, e.len);
  p += e.len;
  *p++ = '\n';
  out_len_ += static_cast<std::size_t>(p - start);
  return true;
}

bool TraceFileWriter::write_text(const char* p, std::size_t n) {
  char* const at = room(n);
  if (!at) return false;
  std::memcpy(at, p, n);
  out_len_ += n;
  return true;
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
