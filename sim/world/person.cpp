/* person.cpp -- the person who comes to the robot when it stops at a target.
 *
 * At each stop (set_stay(1)) the scenario's next entry decides what happens;
 * the moments are drawn from the person's own seeded generator, in tenths of
 * a second. The ordinary visit: the red rubbish is picked up (it leaves the
 * camera's view), the lid opens (the light inside the bin rises), the rubbish
 * goes in (the bin fills), the lid closes. A bin that is full then brings the
 * person back a little later to empty it. Once the rubbish is gone a new red
 * item turns up elsewhere in the room for the next patrol. */
#include <algorithm>
#include <cmath>
#include <string>

#include "sim/world/angles.h"
#include "sim/world/sensors.h"
#include "sim/world/world.h"

namespace sim {

namespace {

constexpr double kReachCm = 100;  // the rubbish the person picks up is this close
// Foot to the robot's front rim: within the 40 cm of the foot test, beyond
// the ultrasonic alarm distance, so the back-off does not take it for an
// obstacle to avoid.
constexpr double kFootGapCm = 30;
static_assert(kFootGapCm > kUltrasonicAlarm && kFootGapCm <= 40);
constexpr double kFootRadiusCm = 4;
constexpr double kHeldLidS = 15;  // a lid held open
// New items keep this far from the robot's way back: clear of its rim with
// room to spare, and beyond the 45 cm at which an approach stops, so that
// the next visit has a run to make.
constexpr double kOffTheWayCm = 60;

std::int64_t seconds_us(double s) { return static_cast<std::int64_t>(std::llround(s * 1e6)); }

// The present red item nearest the robot, if one is within reach.
int nearest_item(const World& w) {
  int best = -1;
  double best_d = kReachCm;
  const auto& t = w.targets();
  for (std::size_t i : w.in_room()) {
    if (!t[i].present) continue;
    const double d = std::hypot(t[i].x - w.pose().x, t[i].y - w.pose().y);
    if (d <= best_d) {
      best_d = d;
      best = static_cast<int>(i);
    }
  }
  return best;
}

// Distance from (x, y) to the segment from (ax, ay) to (bx, by).
double to_segment(double x, double y, double ax, double ay, double bx, double by) {
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  const double t = len2 > 0 ? std::clamp(((x - ax) * dx + (y - ay) * dy) / len2, 0.0, 1.0) : 0.0;
  return std::hypot(x - (ax + t * dx), y - (ay + t * dy));
}

}  // namespace

// A new red item somewhere the patrol can find it: off the walls, away from
// the robot, the obstacles and the other items, and clear of the robot's
// whole way back (it backs out along its heading to where it began the
// approach, parks there and turns): an item on that way is one the robot
// drives over or parks on, where no camera sees it. In a room too small for
// that the way back gives way to where the robot parks.
bool place_new_item(World& w) {
  const VisitRecord& r = w.visit().record;
  const double back = r.stayed ? r.back_cm : 0.0;
  const double a = r.stay_heading * std::numbers::pi / 180.0;
  const double from_x = r.stayed ? r.stay_x : w.pose().x, from_y = r.stayed ? r.stay_y : w.pose().y;
  const double to_x = from_x - back * std::cos(a), to_y = from_y - back * std::sin(a);
  const Config& c = w.config();
  if (!room_takes_items(c.width, c.height)) return false;
  std::uniform_int_distribution<int> ux(static_cast<int>(kItemMarginCm),
                                        static_cast<int>(c.width - kItemMarginCm));
  std::uniform_int_distribution<int> uy(static_cast<int>(kItemMarginCm),
                                        static_cast<int>(c.height - kItemMarginCm));
  for (const bool whole_way : {true, false}) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
      Target t;
      t.x = ux(w.visit().rng);
      t.y = uy(w.visit().rng);
      const double off_way = whole_way ? to_segment(t.x, t.y, from_x, from_y, to_x, to_y)
                                       : std::hypot(t.x - to_x, t.y - to_y);
      bool ok = std::hypot(t.x - w.pose().x, t.y - w.pose().y) >= 150 && off_way >= kOffTheWayCm;
      for (const Obstacle& o : w.obstacles())
        ok =
            ok && (!o.present || std::hypot(t.x - o.x, t.y - o.y) >= o.radius + kItemObstacleGapCm);
      for (std::size_t i : w.in_room()) {
        const Target& other = w.targets()[i];
        ok = ok && (!other.present || std::hypot(t.x - other.x, t.y - other.y) >= 80);
      }
      if (!ok) continue;
      w.targets().push_back(t);
      w.observers().item_added(w, w.targets().size() - 1);
      tell(w, "room: a new red item lies at %.0f,%.0f", t.x, t.y);
      return true;
    }
  }
  return false;
}

namespace {

void set_lid(World& w, bool open, const char* who) {
  w.bin().lid_open = open;
  w.observers().happened(w, open ? Happening::kLidOpen : Happening::kLidShut);
  tell(w, "%s %s the lid", who, open ? "opens" : "closes");
}

// Back to a full bin: open, take the bag out, close (after a long while if
// the lid is held).
void come_to_empty(World& w, bool held) {
  set_lid(w, true, "person:");
  w.after(seconds_us(1), [held](World& world) {
    world.bin().fill = 0;
    world.observers().happened(world, Happening::kEmptied);
    tell(world, "person: empties the bin");
    world.after(held ? seconds_us(kHeldLidS) : draw_visit_us(world, 2, 4),
                [](World& x) { set_lid(x, false, "person:"); });
  });
}

void drop_visit(World& w, bool held) {
  w.after(draw_visit_us(w, 2, 5), [held](World& world) {
    const int item = nearest_item(world);
    if (item >= 0) {
      world.take_target(static_cast<std::size_t>(item));
      world.observers().item_taken(world, static_cast<std::size_t>(item));
      tell(world, "person: picks up the red rubbish");
    } else {
      tell(world, "person: comes with rubbish");
    }
    world.after(draw_visit_us(world, 1, 3), [held, item](World& w1) {
      set_lid(w1, true, "person:");
      w1.after(draw_visit_us(w1, 0.5, 1.5), [held, item](World& w2) {
        w2.bin().fill += w2.config().visit.item_fill;
        w2.observers().happened(w2, Happening::kRubbishIn);
        tell(w2, "person: drops the rubbish in; the bin is %.0f%% full",
             std::min(w2.bin().fill, 1.0) * 100);
        // No place now (a person standing in the room, say): it waits for one.
        if (item >= 0 && !place_new_item(w2)) w2.outlook().item_waits();
        w2.after(held ? seconds_us(kHeldLidS) : draw_visit_us(w2, 1, 2), [held](World& w3) {
          set_lid(w3, false, "person:");
          if (bin_full(w3))
            w3.after(draw_visit_us(w3, 8, 14), [held](World& w4) { come_to_empty(w4, held); });
        });
      });
    });
  });
}

void foot_visit(World& w) {
  w.after(draw_visit_us(w, 1, 3), [](World& world) {
    const Pose& p = world.pose();
    const double r = kRobotRadius + kFootGapCm + kFootRadiusCm;
    const double a = p.heading * kRadPerDeg;
    const Obstacle foot{p.x + r * std::cos(a), p.y + r * std::sin(a), kFootRadiusCm, true};
    tell(world, "person: stands with a foot in front of the robot");
    place_obstacle(world, foot, 0, world.now_us() + draw_visit_us(world, 4, 6));
  });
}

}  // namespace

std::int64_t draw_visit_us(World& w, double lo_s, double hi_s) {
  std::uniform_int_distribution<int> tenths(static_cast<int>(std::lround(lo_s * 10)),
                                            static_cast<int>(std::lround(hi_s * 10)));
  return static_cast<std::int64_t>(tenths(w.visit().rng)) * 100000;
}

Visitor person_arrive(World& w) {
  VisitState& v = w.visit();
  v.record.stayed = true;
  v.record.stay_x = w.pose().x;
  v.record.stay_y = w.pose().y;
  v.record.stay_heading = w.pose().heading;
  v.record.back_cm = w.drive().last_mode == 1 ? w.drive().done : 0.0;
  const auto& list = w.config().visit.visitors;
  const std::size_t stop = static_cast<std::size_t>(v.stops++);
  const Visitor who = stop < list.size() ? list[stop] : Visitor::kNobody;
  switch (who) {
    case Visitor::kDrop:
      drop_visit(w, false);
      break;
    case Visitor::kHeld:
      drop_visit(w, true);
      break;
    case Visitor::kFoot:
      foot_visit(w);
      break;
    case Visitor::kBreakOff:
      break;  // nobody comes: the controller breaks the visit off
    case Visitor::kNobody:
      tell(w, "person: nobody comes");
      break;
  }
  return who;
}

const char* visitor_name(Visitor v) {
  switch (v) {
    case Visitor::kDrop:
      return "drop";
    case Visitor::kHeld:
      return "held";
    case Visitor::kNobody:
      return "nobody";
    case Visitor::kFoot:
      return "foot";
    case Visitor::kBreakOff:
      return "breakoff";
  }
  return "?";
}

bool parse_visitors(const std::string& list, std::vector<Visitor>* out) {
  std::vector<Visitor> v;
  std::size_t pos = 0;
  while (pos <= list.size()) {
    const std::size_t end = std::min(list.find(',', pos), list.size());
    const std::string name = list.substr(pos, end - pos);
    bool found = false;
    for (Visitor c :
         {Visitor::kDrop, Visitor::kHeld, Visitor::kNobody, Visitor::kFoot, Visitor::kBreakOff})
      if (name == visitor_name(c)) {
        v.push_back(c);
        found = true;
      }
    if (!found) return false;
    pos = end + 1;
  }
  *out = v;
  return true;
}

}  // namespace sim
