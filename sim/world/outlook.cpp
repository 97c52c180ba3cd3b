/* outlook.cpp -- items waiting for a place, and the patrol's dead end.
 *
 * What the robot's centre can reach: the room in square cells, those clear
 * of the walls and of the obstacles that stay flooded into regions, and the
 * robot's own cell's region. Every test on the grid is made a cell's width
 * generous (a cell is free when its centre is within a cell of being clear;
 * an item is within reach when a reachable centre is within a cell of
 * reach), so the grid never closes a way the robot has: it can only keep a
 * dead end going, for the flat battery to end. */
#include "sim/world/outlook.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "sim/world/world.h"

namespace sim {

namespace {

constexpr double kCellCm = 5;
// An approach stops with the item 45 cm from the robot's centre (its row at
// 150); the camera's noise may stop it a little farther off.
constexpr double kArrivalCm = 50;

// Stands for good: in the room now, and nobody takes it away before the
// battery is flat.
bool stays(const Obstacle& o, std::int64_t flat_at_us) {
  return o.present && (o.until_us < 0 || o.until_us >= flat_at_us);
}

double squared(double x) { return x * x; }

}  // namespace

// The room's free cells for the robot's centre, each labelled with the
// region of the cells it connects to (0: not free).
class ReachMap {
 public:
  ReachMap(const Config& c, const std::vector<const Obstacle*>& stay);
  // The region of the cell under x,y (0: not free).
  int region_at(double x, double y) const;
  // A cell of region within arrival distance of x,y.
  bool reaches(int region, double x, double y) const;

 private:
  int cols_ = 0, rows_ = 0;
  std::vector<int> region_;
};

ReachMap::ReachMap(const Config& c, const std::vector<const Obstacle*>& stay) {
  cols_ = std::max(1, static_cast<int>(std::ceil(c.width / kCellCm)));
  rows_ = std::max(1, static_cast<int>(std::ceil(c.height / kCellCm)));
  const std::size_t n = static_cast<std::size_t>(cols_) * static_cast<std::size_t>(rows_);
  std::vector<unsigned char> free(n);
  for (int j = 0; j < rows_; ++j) {
    const double y = (j + 0.5) * kCellCm;
    for (int i = 0; i < cols_; ++i) {
      const double x = (i + 0.5) * kCellCm;
      bool clear = x >= kRobotRadius - kCellCm && x <= c.width - kRobotRadius + kCellCm &&
                   y >= kRobotRadius - kCellCm && y <= c.height - kRobotRadius + kCellCm;
      for (const Obstacle* o : stay) {
        const double keep = std::max(o->radius + kRobotRadius - kCellCm, 0.0);
        clear = clear && squared(x - o->x) + squared(y - o->y) > squared(keep);
      }
      free[static_cast<std::size_t>(j) * cols_ + i] = clear;
    }
  }
  region_.assign(n, 0);
  int next = 0;
  std::vector<std::size_t> todo;
  for (std::size_t start = 0; start < n; ++start) {
    if (!free[start] || region_[start]) continue;
    region_[start] = ++next;
    todo.assign(1, start);
    while (!todo.empty()) {
      const std::size_t k = todo.back();
      todo.pop_back();
      const int i = static_cast<int>(k % cols_), j = static_cast<int>(k / cols_);
      const auto visit = [&](int ni, int nj) {
        if (ni < 0 || nj < 0 || ni >= cols_ || nj >= rows_) return;
        const std::size_t m = static_cast<std::size_t>(nj) * cols_ + ni;
        if (!free[m] || region_[m]) return;
        region_[m] = next;
        todo.push_back(m);
      };
      visit(i - 1, j);
      visit(i + 1, j);
      visit(i, j - 1);
      visit(i, j + 1);
    }
  }
}

int ReachMap::region_at(double x, double y) const {
  const int i = std::clamp(static_cast<int>(std::floor(x / kCellCm)), 0, cols_ - 1);
  const int j = std::clamp(static_cast<int>(std::floor(y / kCellCm)), 0, rows_ - 1);
  return region_[static_cast<std::size_t>(j) * cols_ + i];
}

bool ReachMap::reaches(int region, double x, double y) const {
  const double r = kArrivalCm + kCellCm;
  const int i0 = std::max(0, static_cast<int>(std::floor((x - r) / kCellCm)));
  const int i1 = std::min(cols_ - 1, static_cast<int>(std::floor((x + r) / kCellCm)));
  const int j0 = std::max(0, static_cast<int>(std::floor((y - r) / kCellCm)));
  const int j1 = std::min(rows_ - 1, static_cast<int>(std::floor((y + r) / kCellCm)));
  for (int j = j0; j <= j1; ++j)
    for (int i = i0; i <= i1; ++i)
      if (region_[static_cast<std::size_t>(j) * cols_ + i] == region &&
          squared((i + 0.5) * kCellCm - x) + squared((j + 0.5) * kCellCm - y) <= r * r)
        return true;
  return false;
}

namespace {

// n + 1 points from lo to hi, no farther apart than a cell.
std::vector<double> across(double lo, double hi) {
  const int n = std::max(1, static_cast<int>(std::ceil((hi - lo) / kCellCm)));
  std::vector<double> v;
  for (int k = 0; k <= n; ++k) v.push_back(lo + (hi - lo) * k / n);
  return v;
}

}  // namespace

Outlook::Outlook(World& w) : w_(w) {}
Outlook::~Outlook() = default;

void Outlook::item_waits() {
  ++waiting_;
  tell(w_, "room: no place for a new red item now: it comes as soon as there is one");
}

bool Outlook::something_to_collect() const {
  if (w_.camera_script) return true;
  std::vector<const Obstacle*> stay;
  std::vector<std::array<double, 3>> stay_key;
  for (const Obstacle& o : w_.obstacles())
    if (stays(o, w_.flat_at_us())) {
      stay.push_back(&o);
      stay_key.push_back({o.x, o.y, o.radius});
    }
  std::vector<const Target*> items;
  for (std::size_t i : w_.in_room())
    if (w_.targets()[i].present) items.push_back(&w_.targets()[i]);
  const Config& c = w_.config();
  const bool room_for_items = room_takes_items(c.width, c.height);
  if (stay.empty()) return !items.empty() || (waiting_ > 0 && room_for_items);

  // The regions change only with what stays, which changes seldom: the map
  // is kept until then.
  if (!map_ || map_for_ != stay_key) {
    map_ = std::make_unique<ReachMap>(c, stay);
    map_for_ = std::move(stay_key);
  }
  const ReachMap& map = *map_;
  const int robot = map.region_at(w_.pose().x, w_.pose().y);
  if (robot == 0) return true;
  for (const Target* t : items)
    if (map.reaches(robot, t->x, t->y)) return true;
  if (waiting_ == 0 || !room_for_items) return false;
  // A place the person's rule could pick once the robot and the other
  // items are out of the way: off the walls, clear of what stays.
  const std::vector<double> xs = across(kItemMarginCm, c.width - kItemMarginCm);
  for (double y : across(kItemMarginCm, c.height - kItemMarginCm))
    for (double x : xs) {
      bool clear = true;
      for (const Obstacle* o : stay)
        clear = clear && std::hypot(x - o->x, y - o->y) >= o->radius + kItemObstacleGapCm - kCellCm;
      if (clear && map.reaches(robot, x, y)) return true;
    }
  return false;
}

void Outlook::place_waiting() {
  while (waiting_ > 0 && place_new_item(w_)) --waiting_;
}

void Outlook::review() {
  if (!w_.phase().in(Routine::kSearch) || w_.end_asked() || something_to_collect()) return;
  tell(w_, "room: %s: nothing left to collect",
       waiting_ > 0 ? "no red item within the robot's reach, and no place for a new one that "
                      "ever could be"
                    : "no red item within the robot's reach, for good");
  w_.ask_to_end("room with nothing left to collect", Outcome::kNothingLeft);
}

void Outlook::routine_entered(const World&, Routine r, int) {
  if (r != Routine::kSearch) return;
  place_waiting();
  review();
}

// The robot has moved on, or is about to: the places near it may be free.
void Outlook::drive_changed(const World&) { place_waiting(); }

void Outlook::item_taken(const World&, std::size_t) { place_waiting(); }

void Outlook::obstacle_placed(const World&, std::size_t, std::int64_t from_us) {
  if (from_us <= w_.now_us()) review();
}

void Outlook::obstacle_appeared(const World&, std::size_t) { review(); }

void Outlook::obstacle_removed(const World&, std::size_t) { place_waiting(); }

}  // namespace sim
