/* xyz_kernel.h -- the fused pass of color_binarize for the 8-bit XYZ codes,
 * private to the vision module: from BGR or RGB pixels straight to the
 * mask, X, Y and Z held in registers only.
 *
 * OpenCV's 8-bit conversion is the sRGB-to-XYZ (D65) matrix in 12-bit fixed
 * point, each channel clamped to 0..255 (only Z can exceed it):
 *   X = (1689 r + 1465 g +  739 b + 2^11) >> 12
 *   Y = ( 871 r + 2929 g +  296 b + 2^11) >> 12
 *   Z = (  79 r +  488 g + 3892 b + 2^11) >> 12
 * An implementation detail of a library version, like the other fused
 * passes' formulas: the build checks it against the linked OpenCV over all
 * 2^24 colours. Each sum goes through pairs of 16-bit values multiplied and
 * added into 32 bits in one step (b with g, r with the rounding term).
 * Include after opencv2/core/hal/intrin.hpp. */
#ifndef BINBOT_VISION_XYZ_KERNEL_H
#define BINBOT_VISION_XYZ_KERNEL_H

#include <algorithm>

#include "vision/mask_kernel.h"

namespace vision_detail {
namespace {

using namespace cv;  // the universal intrinsics of the including file's width

// Rows X, Y, Z; columns r, g, b.
constexpr int kXyz[3][3] = {{1689, 1465, 739}, {871, 2929, 296}, {79, 488, 3892}};
constexpr int kXyzHalf = 1 << 11;

inline void xyz_scalar(int b, int g, int r, int& x, int& y, int& z) {
  int* out[3] = {&x, &y, &z};
  for (int c = 0; c < 3; ++c)
    *out[c] = std::min(255, (kXyz[c][0] * r + kXyz[c][1] * g + kXyz[c][2] * b + kXyzHalf) >> 12);
}

// Each row's coefficients in pairs of 16-bit lanes: (b, g) and (r, rounding).
struct XyzVectors {
  XyzVectors() : one(vx_setall_s16(1)) {
    for (int c = 0; c < 3; ++c) {
      bg[c] = v_reinterpret_as_s16(vx_setall_s32((kXyz[c][1] << 16) | kXyz[c][2]));
      r1[c] = v_reinterpret_as_s16(vx_setall_s32((kXyzHalf << 16) | kXyz[c][0]));
    }
  }
  v_int16 bg[3], r1[3], one;
};

// X, Y, Z (unclamped) of half a vector of pixels, whose blue, green and red
// are widened to 16 bits.
CV_ALWAYS_INLINE void xyz_half(const v_int16& b, const v_int16& g, const v_int16& r,
                               const XyzVectors& k, v_int16 (&xyz)[3]) {
  v_int16 bg0, bg1, r10, r11;
  v_zip(b, g, bg0, bg1);
  v_zip(r, k.one, r10, r11);
  for (int c = 0; c < 3; ++c)
    xyz[c] = v_pack(v_dotprod(bg0, k.bg[c], v_dotprod(r10, k.r1[c])) >> 12,
                    v_dotprod(bg1, k.bg[c], v_dotprod(r11, k.r1[c])) >> 12);
}

CV_ALWAYS_INLINE void xyz_vectors(const v_uint8& b, const v_uint8& g, const v_uint8& r,
                                  const XyzVectors& k, v_uint8& x, v_uint8& y, v_uint8& z) {
  v_uint16 b0, b1, g0, g1, r0, r1;
  v_expand(b, b0, b1);
  v_expand(g, g0, g1);
  v_expand(r, r0, r1);
  v_int16 lo[3], hi[3];
  xyz_half(v_reinterpret_as_s16(b0), v_reinterpret_as_s16(g0), v_reinterpret_as_s16(r0), k, lo);
  xyz_half(v_reinterpret_as_s16(b1), v_reinterpret_as_s16(g1), v_reinterpret_as_s16(r1), k, hi);
  x = v_pack_u(lo[0], hi[0]);  // saturating: the clamp to 255
  y = v_pack_u(lo[1], hi[1]);
  z = v_pack_u(lo[2], hi[2]);
}

// X, Y and Z of a vector of pixels.
template <int Blue>
struct XyzConvert {
  const XyzVectors& k;
  CV_ALWAYS_INLINE void operator()(const v_uint8& p0, const v_uint8& p1, const v_uint8& p2,
                                   v_uint8& x, v_uint8& y, v_uint8& z) const {
    xyz_vectors(Blue == 0 ? p0 : p2, p1, Blue == 0 ? p2 : p0, k, x, y, z);
  }
};

// The fused pass at this file's vector width.
inline int xyz_mask(const unsigned char* px, unsigned char* out, int n, const XyzTest& t) {
  const XyzVectors k;
  return t.blue == 0 ? converted_mask_loop(px, out, n, t.runs, XyzConvert<0>{k})
                     : converted_mask_loop(px, out, n, t.runs, XyzConvert<2>{k});
}

// The converted pixels themselves, at this file's vector width and then one
// by one, as the build's check compares them with OpenCV's.
inline void xyz_convert(const unsigned char* px, unsigned char* out, int n, int blue) {
  const XyzVectors k;
  const auto scalar = [blue](const unsigned char* p, int& c0, int& c1, int& c2) {
    xyz_scalar(p[blue], p[1], p[blue ^ 2], c0, c1, c2);
  };
  if (blue == 0)
    converted_values(px, out, n, XyzConvert<0>{k}, scalar);
  else
    converted_values(px, out, n, XyzConvert<2>{k}, scalar);
}

}  // namespace
}  // namespace vision_detail

#endif
