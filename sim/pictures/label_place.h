/* label_place.h -- where a drawing's labels go: each in the first of its
 * candidate places that overlaps nothing drawn so far (the path, the marks,
 * the room's things, the labels placed before it).
 *
 * Greedy, in the order the labels are asked for: a label that finds no
 * free place among its candidates is left out (the caller says so). The
 * room is searched through a grid of cells, so that a long path costs only
 * what lies near each candidate. Coordinates are the drawing's (y down). */
#ifndef BINBOT_SIM_LABEL_PLACE_H
#define BINBOT_SIM_LABEL_PLACE_H

#include <cstddef>
#include <unordered_map>
#include <vector>

namespace sim {

struct Box {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  double width() const { return x1 - x0; }
  double height() const { return y1 - y0; }
};

class LabelPlacer {
 public:
  // Labels stay inside bounds.
  explicit LabelPlacer(Box bounds);

  // What labels must not cover: a stroke (half_width each side), a disc, a
  // circle's outline, a box.
  void block_segment(double ax, double ay, double bx, double by, double half_width);
  void block_disc(double cx, double cy, double r);
  void block_ring(double cx, double cy, double r, double half_width);
  void block_box(const Box& b);

  // Nothing blocked overlaps b, and b lies inside the bounds.
  bool free(const Box& b) const;
  // A line from a label to what it names crosses no label placed so far.
  bool clear_of_labels(double ax, double ay, double bx, double by) const;
  // b is a label now: later ones keep clear of it.
  void take(const Box& b);

 private:
  enum class Kind { kSegment, kDisc, kRing, kBox, kLabel };
  struct Shape {
    Kind kind;
    double a, b, c, d, e;  // segment: ax ay bx by hw; disc/ring: cx cy r hw; box: x0 y0 x1 y1
  };
  void add(const Shape& s, const Box& reach);
  bool hits(const Shape& s, const Box& b) const;
  template <typename Fn>
  void cells_of(const Box& b, Fn fn) const;

  Box bounds_;
  std::vector<Shape> shapes_;
  std::unordered_map<long long, std::vector<std::size_t>> cells_;
};

}  // namespace sim

#endif
