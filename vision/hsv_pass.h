/* hsv_pass.h -- what the x86 copies of the fused HSV pass share, private to
 * the vision module: the choice of a loop for a call (the source's layout,
 * the hue scale, floors or not) and the conversion that the build's proof
 * compares with OpenCV's.
 *
 * A pass (hsv_kernel_avx2.h, hsv_kernel_avx512.h) is a struct with
 *   kLanes                   the pixels of one step,
 *   Constants(hue_range)     what a call sets up once,
 *   mask<Blue, HueRange, Floors>(px, out, n, test)
 *                            the mask loop, as an HsvMaskKernel,
 *   values<Blue, HueRange>(px, constants, h, s, v)
 *                            one step's exact hue, saturation and value.
 * Include after hsv_kernel.h. */
#ifndef BINBOT_VISION_HSV_PASS_H
#define BINBOT_VISION_HSV_PASS_H

#include "vision/hsv_kernel.h"
#include "vision/mask_kernel.h"

namespace vision_detail {
namespace {

// Whether the saturation's and the value's runs both end at 255 without
// wrapping, as floors do: each is then one comparison, x >= start.
inline bool floors_only(const ChannelRuns& r) {
  return r.start[1] + r.last[1] == 255 && r.start[2] + r.last[2] == 255;
}

template <class Pass, int Blue, int HueRange>
int pass_mask_runs(const unsigned char* px, unsigned char* out, int n, const HsvTest& t) {
  return floors_only(t.runs) ? Pass::template mask<Blue, HueRange, true>(px, out, n, t)
                             : Pass::template mask<Blue, HueRange, false>(px, out, n, t);
}

template <class Pass, int Blue>
int pass_mask_range(const unsigned char* px, unsigned char* out, int n, const HsvTest& t) {
  return t.hue_range == 256 ? pass_mask_runs<Pass, Blue, 256>(px, out, n, t)
                            : pass_mask_runs<Pass, Blue, 180>(px, out, n, t);
}

template <class Pass>
int pass_mask(const unsigned char* px, unsigned char* out, int n, const HsvTest& t) {
  return t.blue == 0 ? pass_mask_range<Pass, 0>(px, out, n, t)
                     : pass_mask_range<Pass, 2>(px, out, n, t);
}

// n pixels of px to n hue, saturation, value triples in out: whole steps of
// the pass, then the pixels left one by one.
template <class Pass, int Blue, int HueRange>
void pass_convert_loop(const unsigned char* px, unsigned char* out, int n) {
  const typename Pass::Constants k(HueRange);
  int x = 0;
  for (; x + Pass::kLanes <= n; x += Pass::kLanes) {
    alignas(64) unsigned char h[Pass::kLanes], s[Pass::kLanes], v[Pass::kLanes];
    Pass::template values<Blue, HueRange>(px + 3 * x, k, h, s, v);
    for (int i = 0; i < Pass::kLanes; ++i) {
      unsigned char* o = out + 3 * (x + i);
      o[0] = h[i], o[1] = s[i], o[2] = v[i];
    }
  }
  for (; x < n; ++x) {
    const unsigned char* p = px + 3 * x;
    int h, s, v;
    hsv_scalar(p[Blue], p[1], p[Blue ^ 2], HueRange, h, s, v);
    out[3 * x] = static_cast<unsigned char>(h);
    out[3 * x + 1] = static_cast<unsigned char>(s);
    out[3 * x + 2] = static_cast<unsigned char>(v);
  }
}

template <class Pass>
void pass_convert(const unsigned char* px, unsigned char* out, int n, int blue, int hue_range) {
  if (hue_range == 256) {
    if (blue == 0)
      pass_convert_loop<Pass, 0, 256>(px, out, n);
    else
      pass_convert_loop<Pass, 2, 256>(px, out, n);
  } else if (blue == 0) {
    pass_convert_loop<Pass, 0, 180>(px, out, n);
  } else {
    pass_convert_loop<Pass, 2, 180>(px, out, n);
  }
}

}  // namespace
}  // namespace vision_detail

#endif
