/* geometry.h -- from where the red lies in a camera's picture to the report
 * the routines read through circle_get_cg and circle_get_cg2.
 *
 * The report image. Every frame, whatever its size, is mapped onto one
 * picture of 320 x 240 pixels (kReportColumns x kReportRows): scaled until
 * it fits and centred, so that a 16:9 frame keeps its whole width and gets
 * empty bands above and below (letterboxed: scaled to 320 wide it has 180
 * rows, rows 30..209), and a frame taller than 4:3 gets empty bands left
 * and right. The camera's axis is the middle of the frame. Pixel i of that
 * picture covers [i, i + 1): the centre of pixel 0 is at 0.5.
 *
 * The report means what it means in the simulator, whose camera is the
 * yardstick: an image 320 pixels wide spanning 60 degrees (focal length
 * sim_focal_px() = 160 / tan 30 deg = 277.1 pixels), looking level along the
 * floor from sim_height_cm() (4.87 cm: a target's centre at row 120 + 1350/d
 * for a centre distance of d cm, row 150 at 45 cm), at a round target of
 * radius kSimTargetRadiusCm (10 cm) that it shows as a disc of radius
 * f r / d.
 *
 *   column  the target's bearing as a column of that image: 160 on the axis,
 *           linear in the bearing over the 60 degrees, growing clockwise;
 *           0..320.
 *   row     120 + 1350/d: the row at which the yardstick camera would see
 *           the centre of a target d cm away; 0..239.
 *   size    the ratio: the area, in hundreds of pixels of the report image,
 *           that the yardstick camera would give the target at that
 *           distance, rounded down. pi (277.1 * 10 / d)^2 / 100, about
 *           241,000 / d^2: 119 at 45 cm, 4 at 2.45 m (the last distance at
 *           which it is above TARGET_IN_VIEW_RATIO, 3), 1 at 4.9 m. Under 100
 *           pixels the size is 0 and the report is that of nothing in view:
 *           column 160, row 0, size 0.
 *
 * A real camera is described by its Geometry: its horizontal field of view,
 * its height above the floor and the target's radius (the yardstick's by
 * default) and its lens. Its measure is brought to the yardstick's meaning
 * through the distance it implies: the area is scaled by
 * (277.1 * 10 / (f r))^2, the row's offset from the axis by
 * (277.1 * 4.87) / (f h), with f the camera's own focal length in report
 * pixels. A rectilinear lens (a USB or Pi camera) sees a target off the axis
 * at a depth of d cos(bearing), larger by 1/cos^3 and lower by 1/cos; both
 * are taken out, so that a target at a given distance reads the same size
 * wherever it is in view. The simulator's idealised camera is equiangular
 * (its column linear in the bearing) and needs no such correction: with its
 * Geometry the report is the simulator's own, bit for bit.
 *
 * The camera's axis is taken to be level. */
#ifndef BINBOT_CAMERA_GEOMETRY_H
#define BINBOT_CAMERA_GEOMETRY_H

#include <opencv2/core/types.hpp>

#include "common/robot_protocol.h"

namespace camera {

constexpr int kReportColumns = CAMERA_COLUMNS;
constexpr int kReportRows = CAMERA_COLUMNS * 3 / 4;
constexpr double kReportFieldOfViewDeg = CAMERA_FIELD_OF_VIEW_DEG;

// The simulator's camera: focal length in report pixels (277.1), height in cm
// (4.87) and the target's radius in cm.
double sim_focal_px();
double sim_height_cm();
constexpr double kSimTargetRadiusCm = 10.0;

enum class Lens {
  kRectilinear,  // straight lines stay straight: a column is f tan(bearing) off the axis
  kEquiangular,  // a column is linear in the bearing (the simulator's camera)
};

struct Geometry {
  double field_of_view_deg = kReportFieldOfViewDeg;  // across the frame's width
  double height_cm = sim_height_cm();                // of the lens above the floor
  double target_radius_cm = kSimTargetRadiusCm;
  Lens lens = Lens::kRectilinear;
};

// The simulator's camera.
Geometry sim_geometry();

// Where a frame lands on the report image: its scaled size and its top-left
// corner.
struct Framing {
  cv::Size scaled{kReportColumns, kReportRows};
  cv::Point offset{0, 0};
};
Framing framing_of(cv::Size frame);

// The red region a camera found, on the report image.
struct Region {
  double column = 0, row = 0;  // centroid
  double area_px = 0;
  cv::Rect box;
};

struct Report {
  int x = kReportColumns / 2;  // nothing in view reads as centred, row 0, size 0
  int y = 0;
  int ratio = 0;
};
// (Written out: a controller's C++ may be older than C++20.)
inline bool operator==(const Report& a, const Report& b) {
  return a.x == b.x && a.y == b.y && a.ratio == b.ratio;
}
inline bool operator!=(const Report& a, const Report& b) { return !(a == b); }

// The report of a region seen by a camera of geometry g through framing.
Report report_of(const Region& region, const Geometry& g, const Framing& framing);

// The size measure's threshold: above it the target is in view.
inline bool in_view(const Report& r) { return r.ratio > TARGET_IN_VIEW_RATIO; }

}  // namespace camera

#endif
