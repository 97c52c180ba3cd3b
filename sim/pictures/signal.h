/* signal.h -- one of the readings a routine got, over a run: its changes at
 * the precision the replay page shows, not a sample per poll.
 *
 * A change is kept at the millisecond from which the page shows it: a
 * reading taken at t_us shows from the next whole millisecond on, so that
 * at any whole millisecond the page shows what the routines had read
 * before it. Of the changes within one millisecond the last counts.
 *
 * The page carries each signal as a string (encode): a record per change,
 * its milliseconds since the one before and each value's difference from
 * the one before, every number a variable-length run of characters of a
 * 64-letter alphabet that JSON and HTML leave alone (five bits a letter,
 * the sixth saying that more follows; differences zigzagged to be
 * unsigned); a record repeated is written once with its count. A poll's
 * steady creep (the distance of a run, read back every few milliseconds)
 * costs a few letters a change, or one for a whole stretch. */
#ifndef BINBOT_SIM_SIGNAL_H
#define BINBOT_SIM_SIGNAL_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace sim {

class Signal {
 public:
  explicit Signal(std::size_t width) : width_(width) {}

  // The values from t_us on (never before a time already set).
  void set(std::int64_t t_us, std::initializer_list<std::int64_t> values);

  std::size_t width() const { return width_; }
  std::size_t changes() const { return t_ms_.size(); }
  std::int64_t t_ms(std::size_t i) const { return t_ms_[i]; }
  std::int64_t value(std::size_t i, std::size_t k) const { return v_[i * width_ + k]; }

  std::string encode() const;
  // The letters encode() writes, in the order of their values.
  static constexpr char kLetters[] =
      "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_";

 private:
  std::size_t width_;
  std::vector<std::int64_t> t_ms_;
  std::vector<std::int64_t> v_;
};

}  // namespace sim

#endif
