/* color_binarize_detail.h -- how color_binarize goes about a call, private to
 * the vision module, its tests and its benchmark. */
#ifndef BINBOT_VISION_COLOR_BINARIZE_DETAIL_H
#define BINBOT_VISION_COLOR_BINARIZE_DETAIL_H

#include <span>
#include <string>

#include "vision/mask_kernel.h"

namespace vision_detail {

// The rows in one stripe of an image of this width: row-by-row conversions
// are converted and masked a stripe at a time.
int stripe_rows(int width);

enum class Route {
  kWhole,    // converted whole, then masked
  kStripes,  // converted and masked a stripe of rows at a time
  kFused,    // converted and tested in one pass, never written
};

// What a call with this code and source type (CV_8UC3 ...) does.
Route route_of(int code, int source_type);

// The copies of the loops this build holds, widest first; the baseline
// copy, which every CPU runs, last.
std::span<const Kernels* const> copies();

// Whether this CPU has what the copy needs.
bool cpu_runs(const Kernels& copy);

// The copy a call uses now: the one forced (force_copy, or the environment
// variable BINBOT_VISION_COPY naming it), else the widest this CPU runs;
// the baseline copy whenever OpenCV's optimisations are off
// (cv::setUseOptimized(false)).
const Kernels& copy_in_use();

// Forces a copy this CPU runs on the calls that follow, on every thread;
// nullptr goes back to the default. For tests and benchmarks.
void force_copy(const Kernels* copy);

// The copy that BINBOT_VISION_COPY=value asks for: the one of that name if
// this build holds it and this CPU runs it; else nullptr, with why in
// complaint.
const Kernels* copy_named(const char* value, std::string& complaint);

// The copy the environment asks for now, as copy_in_use reads it at the
// first call: nullptr where BINBOT_VISION_COPY is unset or empty, or (said in
// a line on stderr) names no copy this CPU runs.
const Kernels* environment_copy();

}  // namespace vision_detail

#endif
