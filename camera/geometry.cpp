/* geometry.cpp -- a region on the report image to the routines' report. */
#include "camera/geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace camera {

namespace {

constexpr double kRadPerDeg = std::numbers::pi / 180.0;

// Focal length in pixels of an image `width` pixels wide spanning fov_deg.
double focal_px(double width, double fov_deg) {
  return (width / 2.0) / std::tan(fov_deg / 2.0 * kRadPerDeg);
}

// v's offset from `from` scaled by k, as an offset from `to`.
double rescale(double v, double from, double to, double k) {
  if (k == 1.0 && from == to) return v;
  return to + (v - from) * k;
}

}  // namespace

double sim_focal_px() { return focal_px(kReportColumns, kReportFieldOfViewDeg); }
// The simulator puts a target's centre at row 120 + 1350/d: f h = 1350.
double sim_height_cm() { return 1350.0 / sim_focal_px(); }

Geometry sim_geometry() {
  Geometry g;
  g.lens = Lens::kEquiangular;
  return g;
}

Framing framing_of(cv::Size frame) {
  Framing f;
  if (frame.width <= 0 || frame.height <= 0) return f;
  const double scale = std::min(static_cast<double>(kReportColumns) / frame.width,
                                static_cast<double>(kReportRows) / frame.height);
  f.scaled.width =
      std::clamp(static_cast<int>(std::lround(frame.width * scale)), 1, kReportColumns);
  f.scaled.height = std::clamp(static_cast<int>(std::lround(frame.height * scale)), 1, kReportRows);
  f.offset = {(kReportColumns - f.scaled.width) / 2, (kReportRows - f.scaled.height) / 2};
  return f;
}

Report report_of(const Region& region, const Geometry& g, const Framing& framing) {
  const double f = focal_px(framing.scaled.width, g.field_of_view_deg);
  const double cx = framing.offset.x + framing.scaled.width / 2.0;
  const double cy = framing.offset.y + framing.scaled.height / 2.0;
  // Each factor is exactly 1 for the yardstick's own values, and rescale()
  // then passes the value through untouched: with the simulator's geometry
  // the report is its own, bit for bit.
  const double sim_f = sim_focal_px();
  const double size_scale = (sim_f * kSimTargetRadiusCm) / (f * g.target_radius_cm);
  double row_scale = (sim_f * sim_height_cm()) / (f * g.height_cm);
  double area = region.area_px * size_scale * size_scale;
  double column = 0;
  if (g.lens == Lens::kRectilinear) {
    const double bearing = std::atan((region.column - cx) / f);
    const double c = std::cos(bearing);
    column = kReportColumns / 2.0 + bearing / kRadPerDeg * kReportColumns / kReportFieldOfViewDeg;
    area *= c * c * c;
    row_scale *= c;
  } else {
    // Linear in the bearing: scaled.width / fov pixels a degree here.
    const double k =
        (kReportColumns / kReportFieldOfViewDeg) / (framing.scaled.width / g.field_of_view_deg);
    column = rescale(region.column, cx, kReportColumns / 2.0, k);
  }
  Report r;
  const int ratio = static_cast<int>(area / 100.0);
  if (ratio <= 0) return r;
  const double row = rescale(region.row, cy, kReportRows / 2.0, row_scale);
  r.x = std::clamp(static_cast<int>(std::lround(column)), 0, kReportColumns);
  r.y = std::clamp(static_cast<int>(std::lround(row)), 0, kReportRows - 1);
  r.ratio = ratio;
  return r;
}

}  // namespace camera
