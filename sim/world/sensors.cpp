/* sensors.cpp -- contact switches and ultrasonic sensors from the room's
 * geometry, and the hooks that script them, move obstacles and sag the
 * battery. */
#include "sim/world/sensors.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "sim/world/angles.h"

namespace sim {

namespace {

// Closes the switches whose segment holds a contact at world direction dir.
// A contact on a border closes both neighbours, whatever the rounding of
// the angle.
void close_at(const World& w, double dir_deg, SwitchReport& s) {
  const double rel = normalize_deg(dir_deg - w.pose().heading);
  // The difference is normalized again because rel may lie at the seam behind the robot: 180 -
  // (-157.5) = 337.5 has to count as 22.5, which closes sw7 along with sw6.
  for (std::size_t k = 0; k < s.size(); ++k)
    if (std::fabs(normalize_deg(rel - kSwitchAngle[k])) <= kSwitchHalfWidth + 1e-9) s[k] = 0;
}

}  // namespace

// Sets bit 1 for a closed switch among indices 0 to 3 and bit 2 for one among 4 to 7, so a contact
// exactly abeam, which closes one of each, gives 3.
int contact_group(const SwitchReport& s) {
  int g = 0;
  for (std::size_t k = 0; k < s.size(); ++k)
    if (s[k] == 0) g |= k < 4 ? 1 : 2;
  return g;
}

UltrasonicReport ultrasonic_geometry(const World& w) {
  // The memo lives in the world and is keyed on the pose and each obstacle's place, radius and
  // presence. Anything else that comes to affect ray_distance during a run must join this key, or
  // a stale report is returned.
  World::UltrasonicMemo& memo = w.ultrasonic_memo();
  const Pose& p = w.pose();
  const auto same = [](const Obstacle& a, const Obstacle& b) {
    return a.x == b.x && a.y == b.y && a.radius == b.radius && a.present == b.present;
  };
  // The four-iterator std::equal also compares the lengths, so a newly added obstacle makes the
  // memo miss.
  if (memo.valid && memo.pose.x == p.x && memo.pose.y == p.y && memo.pose.heading == p.heading &&
      std::equal(memo.obstacles.begin(), memo.obstacles.end(), w.obstacles().begin(),
                 w.obstacles().end(), same))
    return memo.report;
  const double h = p.heading;
  UltrasonicReport r;
  // One sine and cosine for the four rays, a quarter turn apart.
  const double c = std::cos(h * kRadPerDeg), s = std::sin(h * kRadPerDeg);
  r.front = static_cast<int>(w.ray_distance(c, s));
  r.back = static_cast<int>(w.ray_distance(-c, -s));
  r.left = static_cast<int>(w.ray_distance(-s, c));
  r.right = static_cast<int>(w.ray_distance(s, -c));
  // Judged on the truncated distances: 24.9 cm reads 24 and alarms, 25.0 does not. Front is tested
  // first, so front 24 with back 10 gives 1; left and right never set the code.
  r.code = r.front < kUltrasonicAlarm ? 1 : r.back < kUltrasonicAlarm ? 2 : 0;
  memo.valid = true;
  memo.pose = p;
  memo.obstacles = w.obstacles();
  memo.report = r;
  return r;
}

SwitchReport switches_geometry(const World& w) {
  // Starts with all switches open and only ever closes them, so contacts add up: in a corner both
  // walls leave their mark.
  SwitchReport s = kSwitchesFree;
  const Pose& p = w.pose();
  const Config& c = w.config();
  // Each wall touches the rim at the point nearest to it.
  if (p.x - kRobotRadius < kContactGap) close_at(w, 180.0, s);
  if (c.width - p.x - kRobotRadius < kContactGap) close_at(w, 0.0, s);
  // Directions are in the world frame, with y growing toward 90 degrees. At heading 90 this wall
  // is directly behind, and close_at closes sw6 and sw7.
  if (p.y - kRobotRadius < kContactGap) close_at(w, -90.0, s);
  if (c.height - p.y - kRobotRadius < kContactGap) close_at(w, 90.0, s);
  for (const Obstacle& o : w.obstacles()) {
    if (!o.present) continue;
    const double dx = o.x - p.x, dy = o.y - p.y;
    if (std::hypot(dx, dy) - kRobotRadius - o.radius < kContactGap)
      close_at(w, std::atan2(dy, dx) / kRadPerDeg, s);
  }
  return s;
}

UltrasonicReport ultrasonic(const World& w) {
  return w.uss_script ? w.uss_script(w) : ultrasonic_geometry(w);
}

SwitchReport contact_switches(const World& w) {
  return w.switch_script ? w.switch_script(w) : switches_geometry(w);
}

std::size_t place_obstacle(World& w, const Obstacle& o, std::int64_t from_us,
                           std::int64_t until_us) {
  // The index stays good for the scheduled callbacks because removal only clears present and
  // erases nothing. They capture the index, not a reference, which a later push_back could
  // invalidate.
  const std::size_t index = w.obstacles().size();
  w.obstacles().push_back(o);
  // Whether it is there yet and whether it goes, known before anyone hears
  // of it: the room's outlook counts what stays for good.
  if (from_us > w.now_us()) w.obstacles()[index].present = false;
  w.obstacles()[index].until_us = until_us < 0 ? -1 : std::max(until_us, w.now_us());
  w.observers().obstacle_placed(w, index, std::max(from_us, w.now_us()));
  if (from_us > w.now_us()) {
    w.at(from_us, [index](World& world) {
      Obstacle& ob = world.obstacles()[index];
      ob.present = true;
      tell(world, "obstacle %zu appears at %.0f,%.0f", index, ob.x, ob.y);
      world.observers().obstacle_appeared(world, index);
    });
  }
  // The end time is already recorded above, so this call leaves until_us as it is and only
  // schedules or carries out the removal.
  if (until_us >= 0) remove_obstacle(w, index, until_us);
  return index;
}

void remove_obstacle(World& w, std::size_t index, std::int64_t t_us) {
  std::int64_t& until = w.obstacles().at(index).until_us;
  const std::int64_t when = std::max(t_us, w.now_us());
  // A negative value means no end yet, so any time replaces it; otherwise the earlier one stays:
  // with 5 s recorded, a call for 8 s keeps 5 s.
  if (until < 0 || when < until) until = when;
  auto take_away = [index](World& world) {
    Obstacle& ob = world.obstacles().at(index);
    if (ob.present) tell(world, "obstacle %zu moves away from %.0f,%.0f", index, ob.x, ob.y);
    ob.present = false;
    world.observers().obstacle_removed(world, index);
  };
  if (t_us > w.now_us())
    w.at(t_us, take_away);
  else
    take_away(w);
}

void script_ultrasonic(World& w, std::int64_t from_us, std::int64_t until_us,
                       const UltrasonicReport& r) {
  // The earlier script moves into the new closure, forming a chain. With windows [0, 10) and then
  // [4, 6), a reading at 5 comes from the second and one at 6 from the first. The last fallback
  // must be the geometry: calling ultrasonic() here would run this script again without end.
  w.uss_script = [before = std::move(w.uss_script), from_us, until_us, r](const World& world) {
    if (world.now_us() >= from_us && world.now_us() < until_us) return r;
    return before ? before(world) : ultrasonic_geometry(world);
  };
}

void script_switches(World& w, std::int64_t from_us, std::int64_t until_us, const SwitchReport& s) {
  // Chains like script_ultrasonic, but through its own member, so scripting the switches leaves
  // the ultrasonic readings alone.
  w.switch_script = [before = std::move(w.switch_script), from_us, until_us,
                     s](const World& world) {
    if (world.now_us() >= from_us && world.now_us() < until_us) return s;
    return before ? before(world) : switches_geometry(world);
  };
}

void battery_sag_at(World& w, std::int64_t t_us, double volts) {
  // A time already reached takes effect before this returns, without the log line that a scheduled
  // change writes.
  if (t_us <= w.now_us()) {
    w.set_battery(volts);
    return;
  }
  w.at(t_us, [volts](World& world) {
    world.set_battery(volts);
    tell(world, "battery: %.2f V", volts);
  });
}

}  // namespace sim
