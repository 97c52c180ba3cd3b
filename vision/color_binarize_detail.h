/* color_binarize_detail.h -- how color_binarize goes about a call, private to
 * the vision module and its tests. */
#ifndef BINBOT_VISION_COLOR_BINARIZE_DETAIL_H
#define BINBOT_VISION_COLOR_BINARIZE_DETAIL_H

namespace vision_detail {

// The rows in one stripe of an image of this width: row-by-row conversions
// are converted and masked a stripe at a time.
int stripe_rows(int width);

enum class Route {
  kWhole,      // converted whole, then masked
  kStripes,    // converted and masked a stripe of rows at a time
  kFusedBase,  // converted and tested in one pass, baseline vectors
  kFusedWide,  // converted and tested in one pass, the CPU extension's copy
};

// What a call with this code and source type (CV_8UC3 ...) does now, with
// OpenCV's optimisation switch as it stands.
Route route_of(int code, int source_type);

// The CPU feature (CV_CPU_AVX2, CV_CPU_NEON) whose copy of the loops this
// build holds; 0 where it holds none.
int wide_cpu_feature();

}  // namespace vision_detail

#endif
