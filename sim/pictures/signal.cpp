/* signal.cpp -- a reading's changes, and their compact form. */
#include "sim/pictures/signal.h"

#include <algorithm>

namespace sim {

namespace {

// Stores a reading as a row of width_ values per change, with its time in t_ms_. set() drops
// whatever changes nothing, so neighbouring rows differ and times strictly rise; encode() relies
// on this when it writes differences.
constexpr const char* kLetters = Signal::kLetters;

// Lowest five bits go first: 40 is 8 with the continuation bit, then 1, written "e1".
void put(std::string& out, std::uint64_t n) {
  do {
    const unsigned five = n & 31;
    n >>= 5;
    out += kLetters[five | (n ? 32 : 0)];
  } while (n);
}

std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63);
}

}  // namespace

// values must hold exactly width_ numbers, or the later rows of v_ shift.
void Signal::set(std::int64_t t_us, std::initializer_list<std::int64_t> values) {
  const std::int64_t t = t_us / 1000 + 1;
  const std::size_t n = t_ms_.size();
  const auto same_as = [&](std::size_t i) {
    return std::equal(values.begin(), values.end(), v_.begin() + static_cast<long>(i * width_));
  };
  if (n > 0 && t_ms_.back() == t) {
    // The last of one millisecond counts; one that undoes the change before
    // it is no change.
    std::copy(values.begin(), values.end(), v_.end() - static_cast<long>(width_));
    if (n > 1 && same_as(n - 2)) {
      t_ms_.pop_back();
      v_.resize(v_.size() - width_);
    }
    return;
  }
  if (n > 0 && same_as(n - 1)) return;
  t_ms_.push_back(t);
  v_.insert(v_.end(), values.begin(), values.end());
}

std::string Signal::encode() const {
  std::string out;
  std::vector<std::uint64_t> rec, last;
  std::uint64_t repeats = 0;
  // With times from 0 on, a record's first number is at least 1, so a leading 0 is free to
  // announce a repeat count.
  const auto flush = [&] {
    if (repeats == 0) return;
    put(out, 0);
    put(out, repeats);
    repeats = 0;
  };
  for (std::size_t i = 0; i < t_ms_.size(); ++i) {
    rec.clear();
    rec.push_back(static_cast<std::uint64_t>(t_ms_[i] - (i ? t_ms_[i - 1] : 0)));
    for (std::size_t k = 0; k < width_; ++k)
      rec.push_back(zigzag(v_[i * width_ + k] - (i ? v_[(i - 1) * width_ + k] : 0)));
    if (rec == last) {
      ++repeats;
      continue;
    }
    flush();
    for (const std::uint64_t n : rec) put(out, n);
    last = rec;
  }
  flush();
  return out;
}

}  // namespace sim
