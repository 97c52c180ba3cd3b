/* label_place.cpp -- free places for labels among what a drawing shows. */
#include "sim/pictures/label_place.h"

#include <algorithm>
#include <cmath>

namespace sim {

namespace {

// The size affects speed, not results: the grid just picks the shapes to test, and the exact tests
// decide.
constexpr double kCell = 24;  // drawing units a side

// Distance from a point to a box (0 inside it).
double point_box(double px, double py, const Box& b) {
  // At most one of the two differences is positive. For a box from 10 to 20, a point at 25 gives 5
  // and one at 15 gives 0.
  const double dx = std::max({b.x0 - px, 0.0, px - b.x1});
  const double dy = std::max({b.y0 - py, 0.0, py - b.y1});
  return std::hypot(dx, dy);
}

double point_segment(double px, double py, double ax, double ay, double bx, double by) {
  const double vx = bx - ax, vy = by - ay, len2 = vx * vx + vy * vy;
  // A segment of no length would divide by zero; t = 0 makes it the point a.
  double t = len2 > 0 ? ((px - ax) * vx + (py - ay) * vy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (ax + t * vx), py - (ay + t * vy));
}

// The segment meets the box's inside or edge.
bool segment_meets_box(double ax, double ay, double bx, double by, const Box& b) {
  // Liang-Barsky clipping of the segment to the box.
  double t0 = 0, t1 = 1;
  // Each side of the box narrows the part t0 to t1 of the segment that is still inside. With p
  // below 0 the segment enters across that side, above 0 it leaves. From (0,5) to (10,5), a box
  // from x 4 to 6 around that height gives t0 = 0.4 and t1 = 0.6, so they meet.
  const double dx = bx - ax, dy = by - ay;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {ax - b.x0, b.x1 - ax, ay - b.y0, b.y1 - ay};
  for (int i = 0; i < 4; ++i) {
    // Parallel to this side: a negative q means wholly outside it, otherwise the side sets no
    // limit.
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0)
      t0 = std::max(t0, r);
    else
      t1 = std::min(t1, r);
    if (t0 > t1) return false;
  }
  return true;
}

// When the two are apart, the shortest distance starts at an end of the segment or at a corner of
// the box, so these six distances are enough.
double segment_box(double ax, double ay, double bx, double by, const Box& b) {
  if (segment_meets_box(ax, ay, bx, by, b)) return 0;
  double d = std::min(point_box(ax, ay, b), point_box(bx, by, b));
  for (const double cx : {b.x0, b.x1})
    for (const double cy : {b.y0, b.y1}) d = std::min(d, point_segment(cx, cy, ax, ay, bx, by));
  return d;
}

// Boxes that merely share an edge do not meet, so labels may sit edge to edge.
bool boxes_meet(const Box& a, const Box& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

}  // namespace

LabelPlacer::LabelPlacer(Box bounds) : bounds_(bounds) {}

template <typename Fn>
void LabelPlacer::cells_of(const Box& b, Fn fn) const {
  // floor() sends -5 to cell -1, where a plain cast would put it in cell 0. The key has the row in
  // its upper 32 bits and the column in the lower; the mask keeps a negative column out of the
  // row's bits.
  const auto c0 = static_cast<long long>(std::floor(b.x0 / kCell));
  const auto c1 = static_cast<long long>(std::floor(b.x1 / kCell));
  const auto r0 = static_cast<long long>(std::floor(b.y0 / kCell));
  const auto r1 = static_cast<long long>(std::floor(b.y1 / kCell));
  for (long long r = r0; r <= r1; ++r)
    for (long long c = c0; c <= c1; ++c) fn((r << 32) ^ (c & 0xffffffff));
}

// reach must cover all that hits() can answer for the shape, or free() may never come to test it.
void LabelPlacer::add(const Shape& s, const Box& reach) {
  const std::size_t i = shapes_.size();
  shapes_.push_back(s);
  cells_of(reach, [&](long long key) { cells_[key].push_back(i); });
}

// What a to e hold depends on the kind: here both ends and the half width, for a disc or ring the
// centre and radius, for a box its corners. hits() reads them back in the same order.
void LabelPlacer::block_segment(double ax, double ay, double bx, double by, double hw) {
  add({Kind::kSegment, ax, ay, bx, by, hw},
      {std::min(ax, bx) - hw, std::min(ay, by) - hw, std::max(ax, bx) + hw, std::max(ay, by) + hw});
}

void LabelPlacer::block_disc(double cx, double cy, double r) {
  add({Kind::kDisc, cx, cy, r, 0, 0}, {cx - r, cy - r, cx + r, cy + r});
}

void LabelPlacer::block_ring(double cx, double cy, double r, double hw) {
  const double o = r + hw;
  add({Kind::kRing, cx, cy, r, hw, 0}, {cx - o, cy - o, cx + o, cy + o});
}

void LabelPlacer::block_box(const Box& b) { add({Kind::kBox, b.x0, b.y0, b.x1, b.y1, 0}, b); }

// Blocks the same area as block_box(), but the kind lets clear_of_labels() find it.
void LabelPlacer::take(const Box& b) { add({Kind::kLabel, b.x0, b.y0, b.x1, b.y1, 0}, b); }

bool LabelPlacer::hits(const Shape& s, const Box& b) const {
  switch (s.kind) {
    case Kind::kSegment:
      return segment_box(s.a, s.b, s.c, s.d, b) < s.e;
    case Kind::kDisc:
      return point_box(s.a, s.b, b) < s.c;
    case Kind::kRing: {
      // The outline passes through the box unless the box lies wholly
      // inside the hole or wholly outside the circle.
      if (point_box(s.a, s.b, b) >= s.c + s.d) return false;
      // The box's farthest corner from the centre. For radius 50 and half width 1, a farthest
      // corner at 40 is inside the hole, as 40 is not above 49.
      double far = 0;
      for (const double x : {b.x0, b.x1})
        for (const double y : {b.y0, b.y1}) far = std::max(far, std::hypot(x - s.a, y - s.b));
      return far > s.c - s.d;
    }
    case Kind::kBox:
    case Kind::kLabel:
      return boxes_meet({s.a, s.b, s.c, s.d}, b);
  }
  return true;
}

bool LabelPlacer::free(const Box& b) const {
  // A box may touch the bounds but not cross them.
  if (b.x0 < bounds_.x0 || b.y0 < bounds_.y0 || b.x1 > bounds_.x1 || b.y1 > bounds_.y1)
    return false;
  bool hit = false;
  cells_of(b, [&](long long key) {
    // cells_of() cannot be stopped early, so after a hit the remaining cells are passed over.
    if (hit) return;
    const auto it = cells_.find(key);
    if (it == cells_.end()) return;
    for (const std::size_t i : it->second)
      if (hits(shapes_[i], b)) {
        hit = true;
        return;
      }
  });
  return !hit;
}

// Tests a bare line against placed labels alone and ignores the blocked shapes. Touching a label's
// edge already counts here, unlike in free().
bool LabelPlacer::clear_of_labels(double ax, double ay, double bx, double by) const {
  const Box reach{std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by)};
  bool hit = false;
  cells_of(reach, [&](long long key) {
    if (hit) return;
    const auto it = cells_.find(key);
    if (it == cells_.end()) return;
    for (const std::size_t i : it->second) {
      const Shape& s = shapes_[i];
      if (s.kind == Kind::kLabel && segment_meets_box(ax, ay, bx, by, {s.a, s.b, s.c, s.d})) {
        hit = true;
        return;
      }
    }
  });
  return !hit;
}

}  // namespace sim
