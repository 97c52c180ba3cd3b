/* ycc_kernel.h -- the fused pass of color_binarize for the 8-bit YCrCb and
 * YUV codes, private to the vision module: from BGR or RGB pixels straight
 * to the mask, the converted channels held in registers only.
 *
 * OpenCV's 8-bit conversion is an integer formula in 14-bit fixed point:
 *   y  = (1868 b + 9617 g + 4899 r + 2^13) >> 14
 *   cr = sat((r - y) kr + 128 * 2^14 + 2^13) >> 14)
 *   cb = sat((b - y) kb + 128 * 2^14 + 2^13) >> 14)
 * with kr, kb = 11682, 9241 for YCrCb (channels y, cr, cb) and 14369, 8061
 * for YUV (channels y, u = cb, v = cr); sat clamps to 0..255. It is an
 * implementation detail of a library version: the build checks it against
 * the linked OpenCV over all 2^24 colours, as for the HSV pass.
 *
 * The sums of products go through pairs of 16-bit values multiplied and
 * added into 32 bits in one step (v_dotprod), with no 32-bit multiply
 * (SSE2 has none) and no other reordering of lanes than the two zips that
 * make the pairs. Include after opencv2/core/hal/intrin.hpp. */
#ifndef BINBOT_VISION_YCC_KERNEL_H
#define BINBOT_VISION_YCC_KERNEL_H

#include <algorithm>

#include "vision/mask_kernel.h"

namespace vision_detail {
namespace {

using namespace cv;  // the universal intrinsics of the including file's width

constexpr int kYccHalf = 1 << 13;
constexpr int kYccDelta = (128 << 14) + kYccHalf;

// The conversion of one pixel, in the channel order of the code.
inline void ycc_scalar(int b, int g, int r, const YccTest& t, int& c0, int& c1, int& c2) {
  const int y = (1868 * b + 9617 * g + 4899 * r + kYccHalf) >> 14;
  const int cr = std::clamp(((r - y) * t.red_factor + kYccDelta) >> 14, 0, 255);
  const int cb = std::clamp(((b - y) * t.blue_factor + kYccDelta) >> 14, 0, 255);
  c0 = y;
  c1 = t.yuv_order ? cb : cr;
  c2 = t.yuv_order ? cr : cb;
}

// The constants of a call in vectors: each pair of 16-bit lanes multiplies
// and adds a pair of values.
struct YccVectors {
  explicit YccVectors(const YccTest& t)
      : bg(pairs(1868, 9617)),
        r1(pairs(4899, kYccHalf)),
        kr(pairs(t.red_factor, 0)),
        kb(pairs(t.blue_factor, 0)),
        one(vx_setall_s16(1)),
        delta(vx_setall_s32(kYccDelta)) {}
  static v_int16 pairs(int even, int odd) {
    return v_reinterpret_as_s16(vx_setall_s32(
        static_cast<int>((static_cast<unsigned>(odd) << 16) | static_cast<unsigned short>(even))));
  }
  v_int16 bg, r1, kr, kb, one;
  v_int32 delta;
};

// y, cr and cb (cr and cb unclamped) of half a vector of pixels, whose
// blue, green and red are widened to 16 bits, in 32-bit lanes. The pairs
// (b, g) and (r, 1) make y; less y, as 32-bit lanes, their low halves are
// b - y and r - y, whose products with kb and kr (paired with 0) make the
// chroma.
CV_ALWAYS_INLINE void ycc_quarters(const v_int16& bg, const v_int16& r1, const YccVectors& k,
                                   v_int32& y, v_int32& cr, v_int32& cb) {
  y = v_dotprod(bg, k.bg, v_dotprod(r1, k.r1)) >> 14;
  cr = v_dotprod(v_reinterpret_as_s16(v_reinterpret_as_s32(r1) - y), k.kr, k.delta) >> 14;
  cb = v_dotprod(v_reinterpret_as_s16(v_reinterpret_as_s32(bg) - y), k.kb, k.delta) >> 14;
}

CV_ALWAYS_INLINE void ycc_half(const v_int16& b, const v_int16& g, const v_int16& r,
                               const YccVectors& k, v_int16& y, v_int16& cr, v_int16& cb) {
  v_int16 bg0, bg1, r10, r11;
  v_zip(b, g, bg0, bg1);
  v_zip(r, k.one, r10, r11);
  v_int32 y0, y1, cr0, cr1, cb0, cb1;
  ycc_quarters(bg0, r10, k, y0, cr0, cb0);
  ycc_quarters(bg1, r11, k, y1, cr1, cb1);
  y = v_pack(y0, y1);  // packs saturate: 0..255 stays, the rest is clamped below
  cr = v_pack(cr0, cr1);
  cb = v_pack(cb0, cb1);
}

CV_ALWAYS_INLINE void ycc_vectors(const v_uint8& b, const v_uint8& g, const v_uint8& r,
                                  const YccVectors& k, v_uint8& y, v_uint8& cr, v_uint8& cb) {
  v_uint16 b0, b1, g0, g1, r0, r1;
  v_expand(b, b0, b1);
  v_expand(g, g0, g1);
  v_expand(r, r0, r1);
  v_int16 y0, y1, cr0, cr1, cb0, cb1;
  ycc_half(v_reinterpret_as_s16(b0), v_reinterpret_as_s16(g0), v_reinterpret_as_s16(r0), k, y0, cr0,
           cb0);
  ycc_half(v_reinterpret_as_s16(b1), v_reinterpret_as_s16(g1), v_reinterpret_as_s16(r1), k, y1, cr1,
           cb1);
  y = v_pack_u(y0, y1);  // saturating: the clamp to 0..255
  cr = v_pack_u(cr0, cr1);
  cb = v_pack_u(cb0, cb1);
}

// The channels of a vector of pixels as the code orders them: y, cr, cb or
// (YUV) y, cb, cr.
template <int Blue, bool YuvOrder>
struct YccConvert {
  const YccVectors& k;
  CV_ALWAYS_INLINE void operator()(const v_uint8& p0, const v_uint8& p1, const v_uint8& p2,
                                   v_uint8& c0, v_uint8& c1, v_uint8& c2) const {
    v_uint8 cr, cb;
    ycc_vectors(Blue == 0 ? p0 : p2, p1, Blue == 0 ? p2 : p0, k, c0, cr, cb);
    c1 = YuvOrder ? cb : cr;
    c2 = YuvOrder ? cr : cb;
  }
};

template <int Blue, bool YuvOrder>
int ycc_mask_loop(const unsigned char* px, unsigned char* out, int n, const YccTest& t) {
  const YccVectors k(t);
  return converted_mask_loop(px, out, n, t.runs, YccConvert<Blue, YuvOrder>{k});
}

// The fused pass at this file's vector width.
inline int ycc_mask(const unsigned char* px, unsigned char* out, int n, const YccTest& t) {
  if (t.blue == 0)
    return t.yuv_order ? ycc_mask_loop<0, true>(px, out, n, t)
                       : ycc_mask_loop<0, false>(px, out, n, t);
  return t.yuv_order ? ycc_mask_loop<2, true>(px, out, n, t)
                     : ycc_mask_loop<2, false>(px, out, n, t);
}

template <int Blue, bool YuvOrder>
void ycc_convert_loop(const unsigned char* px, unsigned char* out, int n, const YccTest& t) {
  const YccVectors k(t);
  converted_values(px, out, n, YccConvert<Blue, YuvOrder>{k},
                   [&t](const unsigned char* p, int& c0, int& c1, int& c2) {
                     ycc_scalar(p[Blue], p[1], p[Blue ^ 2], t, c0, c1, c2);
                   });
}

// The converted pixels themselves, at this file's vector width and then one
// by one, as the build's check compares them with OpenCV's.
inline void ycc_convert(const unsigned char* px, unsigned char* out, int n, const YccTest& t) {
  if (t.blue == 0) {
    if (t.yuv_order)
      ycc_convert_loop<0, true>(px, out, n, t);
    else
      ycc_convert_loop<0, false>(px, out, n, t);
  } else if (t.yuv_order) {
    ycc_convert_loop<2, true>(px, out, n, t);
  } else {
    ycc_convert_loop<2, false>(px, out, n, t);
  }
}

}  // namespace
}  // namespace vision_detail

#endif
