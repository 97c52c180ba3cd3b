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
 * the linked OpenCV over all 2^24 colours, as for the HSV pass. Include
 * after opencv2/core/hal/intrin.hpp. */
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

// y, cr, cb of 8 (or 4, 16) pixels as 32-bit integers (cr, cb unclamped).
CV_ALWAYS_INLINE void ycc_lanes(const v_int32& b, const v_int32& g, const v_int32& r,
                                const v_int32& kr, const v_int32& kb, v_int32& y, v_int32& cr,
                                v_int32& cb) {
  y = (b * vx_setall_s32(1868) + g * vx_setall_s32(9617) + r * vx_setall_s32(4899) +
       vx_setall_s32(kYccHalf)) >>
      14;
  cr = ((r - y) * kr + vx_setall_s32(kYccDelta)) >> 14;
  cb = ((b - y) * kb + vx_setall_s32(kYccDelta)) >> 14;
}

// Half the pixels of a vector of bytes, widened to 16 bits: y, cr, cb
// clamped to 0..255 as 16-bit values.
CV_ALWAYS_INLINE void ycc_half(const v_uint16& b16, const v_uint16& g16, const v_uint16& r16,
                               const v_int32& kr, const v_int32& kb, v_int16& y, v_int16& cr,
                               v_int16& cb) {
  v_uint32 b0, b1, g0, g1, r0, r1;
  v_expand(b16, b0, b1);
  v_expand(g16, g0, g1);
  v_expand(r16, r0, r1);
  v_int32 y0, y1, cr0, cr1, cb0, cb1;
  ycc_lanes(v_reinterpret_as_s32(b0), v_reinterpret_as_s32(g0), v_reinterpret_as_s32(r0), kr, kb,
            y0, cr0, cb0);
  ycc_lanes(v_reinterpret_as_s32(b1), v_reinterpret_as_s32(g1), v_reinterpret_as_s32(r1), kr, kb,
            y1, cr1, cb1);
  y = v_pack(y0, y1);  // packs saturate: 0..255 stays, the rest is clamped below
  cr = v_pack(cr0, cr1);
  cb = v_pack(cb0, cb1);
}

CV_ALWAYS_INLINE void ycc_vectors(const v_uint8& b, const v_uint8& g, const v_uint8& r,
                                  const v_int32& kr, const v_int32& kb, v_uint8& y, v_uint8& cr,
                                  v_uint8& cb) {
  v_uint16 b0, b1, g0, g1, r0, r1;
  v_expand(b, b0, b1);
  v_expand(g, g0, g1);
  v_expand(r, r0, r1);
  v_int16 y0, y1, cr0, cr1, cb0, cb1;
  ycc_half(b0, g0, r0, kr, kb, y0, cr0, cb0);
  ycc_half(b1, g1, r1, kr, kb, y1, cr1, cb1);
  y = v_pack_u(y0, y1);  // saturating: the clamp to 0..255
  cr = v_pack_u(cr0, cr1);
  cb = v_pack_u(cb0, cb1);
}

template <int Blue, bool YuvOrder>
int ycc_mask_loop(const unsigned char* px, unsigned char* out, int n, const YccTest& t) {
  constexpr int lanes = v_uint8::nlanes;
  const RunVectors runs(t.runs);
  const v_int32 kr = vx_setall_s32(t.red_factor), kb = vx_setall_s32(t.blue_factor);
  int x = 0;
  for (; x + lanes <= n; x += lanes) {
    v_uint8 p0, p1, p2, y, cr, cb;
    v_load_deinterleave(px + 3 * x, p0, p1, p2);
    if (Blue == 0)
      ycc_vectors(p0, p1, p2, kr, kb, y, cr, cb);
    else
      ycc_vectors(p2, p1, p0, kr, kb, y, cr, cb);
    const v_uint8 c1 = YuvOrder ? cb : cr, c2 = YuvOrder ? cr : cb;
    v_store(out + x, runs.mask(y, c1, c2));
  }
  return x;
}

// The fused pass at this file's vector width.
inline int ycc_mask(const unsigned char* px, unsigned char* out, int n, const YccTest& t) {
  if (t.blue == 0)
    return t.yuv_order ? ycc_mask_loop<0, true>(px, out, n, t)
                       : ycc_mask_loop<0, false>(px, out, n, t);
  return t.yuv_order ? ycc_mask_loop<2, true>(px, out, n, t)
                     : ycc_mask_loop<2, false>(px, out, n, t);
}

// The converted pixels themselves, at this file's vector width and then one
// by one, as the build's check compares them with OpenCV's.
inline void ycc_convert(const unsigned char* px, unsigned char* out, int n, const YccTest& t) {
  constexpr int lanes = v_uint8::nlanes;
  const v_int32 kr = vx_setall_s32(t.red_factor), kb = vx_setall_s32(t.blue_factor);
  int x = 0;
  for (; x + lanes <= n; x += lanes) {
    v_uint8 p0, p1, p2, y, cr, cb;
    v_load_deinterleave(px + 3 * x, p0, p1, p2);
    if (t.blue == 0)
      ycc_vectors(p0, p1, p2, kr, kb, y, cr, cb);
    else
      ycc_vectors(p2, p1, p0, kr, kb, y, cr, cb);
    if (t.yuv_order)
      v_store_interleave(out + 3 * x, y, cb, cr);
    else
      v_store_interleave(out + 3 * x, y, cr, cb);
  }
  convert_rest(px, out, x, n, [&t](const unsigned char* p, int& c0, int& c1, int& c2) {
    ycc_scalar(p[t.blue], p[1], p[t.blue ^ 2], t, c0, c1, c2);
  });
}

}  // namespace
}  // namespace vision_detail

#endif
