/* pacer.cpp -- the real-time pace, a listener of the world's waits. */
#include "sim/program/pacer.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "common/robot.h"

namespace sim {

namespace {

std::int64_t wall_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class Pacer final : public Observer {
 public:
  explicit Pacer(double rate) : rate_(rate) {}
  unsigned hears() const override { return kHearsWaits; }

  void waited(World& w, std::int64_t us) override {
    if (wall_start_ns_ < 0) {
      wall_start_ns_ = wall_ns();
      virtual_start_us_ = w.now_us() - us;
    }
    const double wall_due_ns = static_cast<double>(w.now_us() - virtual_start_us_) * 1e3 / rate_;
    // In short slices, so that a quit key is not kept waiting behind a long
    // sleep of the routines: once quit_flag is 1 the run is let go at once.
    constexpr std::int64_t kSliceNs = 20'000'000;
    const std::int64_t due = wall_start_ns_ + static_cast<std::int64_t>(wall_due_ns);
    for (std::int64_t ahead = due - wall_ns(); ahead > 0 && quit_flag == 0; ahead = due - wall_ns())
      std::this_thread::sleep_for(std::chrono::nanoseconds(std::min(ahead, kSliceNs)));
  }

 private:
  double rate_;
  std::int64_t wall_start_ns_ = -1;
  std::int64_t virtual_start_us_ = 0;
};

}  // namespace

void pace_in_real_time(World& w) {
  if (w.config().realtime > 0) w.observers().adopt(std::make_unique<Pacer>(w.config().realtime));
}

}  // namespace sim
