/* testkit.cpp -- shared test fixture and helpers. */
#include "tests/testkit/testkit.h"

#include <cstdio>

#include "common/initial_values.h"
#include "common/robot.h"

namespace testkit {

void reset_robot_state() {
  speed_str = initial_values::speed_str;
  speed_rot = initial_values::speed_rot;
  bat = initial_values::bat;
  threshold = initial_values::threshold;
  volt = 0;
  speed = dist = dist_tmp = dist_ref = cir_dir = 0;
  us_f = us_b = us_l = us_r = 0;
  uss_det = sw_det = 0;
  quit_flag = 0;
  state = 1;
  trash_timer = 0;
  battery_flag = circle_flag = escape_flag = avoid_flag = stop_flag = 0;
}

sim::Config open_room(double heading) {
  sim::Config c;
  c.start = sim::Pose{300, 200, heading};
  c.targets = {{550, 350, 10}};
  c.battery_drain_per_hour = 0;
  return c;
}

std::vector<std::string> lines(const std::string& log) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : log) {
    if (c == '\n') {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Keeps a last line that has no '\n': "a\nb" gives a and b, while "a\n" gives just a, with no
  // empty line after it.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::size_t index_of(const sim::Trace& t, std::string_view name, std::size_t from) {
  // The bounds check comes first, so a from at or past the end comes back unchanged; passing the
  // last hit plus one finds the next call.
  const auto& c = t.calls();
  while (from < c.size() && c[from].name != name) ++from;
  return from;
}

std::vector<std::vector<double>> values_of(const sim::Trace& t, std::string_view name) {
  std::vector<std::vector<double>> out;
  for (const sim::Call& c : t.calls())
    if (c.name == name) out.push_back(c.values());
  return out;
}

void SimTest::SetUp() {
  reset_robot_state();
  sim::reset(config());
  // Does nothing here, since capture_ has been capturing from its construction; what the two
  // resets print is therefore in the log too.
  capture_.start();
}

void SimTest::TearDown() {
  // GoogleTest prints its failure messages to stdout too, so they are in the
  // capture: show it all when the test failed.
  log_ += capture_.stop();
  // Must follow the stop, which gives stdout back; before it, this text would go into the capture
  // file.
  if (HasFailure()) std::fwrite(log_.data(), 1, log_.size(), stdout);
}

sim::World& SimTest::rebuild(const sim::Config& cfg) { return sim::reset(cfg); }

std::string SimTest::log() {
  // stop() gives just the text since the last start, so appending it makes each call return the
  // whole log so far.
  log_ += capture_.stop();
  capture_.start();
  return log_;
}

}  // namespace testkit
