/* hsv_kernel.h -- the fused pass of color_binarize for the 8-bit HSV codes,
 * private to the vision module: from BGR or RGB pixels straight to the mask,
 * with the hue, saturation and value of each pixel held in registers only.
 *
 * The pass must give exactly the values of OpenCV's own 8-bit conversion.
 * That conversion is fixed-point: with v = max(b, g, r), d = v - min(b, g, r)
 * and hr = 180 or 256,
 *   s = (d * sdiv[v] + 2048) >> 12,   sdiv[v] = round(255 * 4096 / v)
 *   h = (h0 * hdiv[d] + 2048) >> 12,  hdiv[d] = round(hr * 4096 / (6 d))
 *   h0 = g - b if v == r, else b - r + 2d if v == g, else r - g + 4d,
 * plus hr where h comes out negative (sdiv[0] = hdiv[0] = 0). Its tables
 * are per-process state of the library; here the two constants are worked
 * out afresh for every pixel, from one single-precision reciprocal
 * q = 1 / (6 v d) for both:
 *   sdiv[v] = round(6 * 255 * 4096 * d * q),  hdiv[d] = round(hr * 4096 * v * q).
 * The products of integers here are exact in single precision (all below
 * 2^24 times a power of two), q and each product with it are correctly
 * rounded, so each quotient is within 2^-23 of its true value relative; the
 * true quotients 255*4096/v and hr*4096/(6d) lie at least 2^-21 (relative)
 * from the nearest half-integer for every v and d in 1..255, so rounding to
 * the nearest integer finds the table's value. What follows the rounding is
 * integer arithmetic below 2^24 carried in floats, exact. Build and tests
 * check this against the linked OpenCV over all 2^24 colours.
 *
 * Written once with OpenCV's universal intrinsics and built for each vector
 * width in a file of its own (see mask_kernel.h); compile those files
 * without contraction of multiply-adds (-ffp-contract=off), so that every
 * width rounds the same way. Include after opencv2/core/hal/intrin.hpp. */
#ifndef BINBOT_VISION_HSV_KERNEL_H
#define BINBOT_VISION_HSV_KERNEL_H

#include <algorithm>

#include "vision/mask_kernel.h"

namespace vision_detail {

namespace {

// The two constants come out divided by 4096 (exact: a power of two), as
// round(x * 4096) / 4096 for x = 255 / v and hr / (6 d): adding and taking
// away 1.5 * 2^11 rounds to a multiple of 2^-12 any x in 0..1024.
constexpr float kSatScale = 6.0f * 255.0f;  // sdiv[v] / 4096 = round(kSatScale * d * q)
constexpr float kRoundMagic = 3072.0f;

// The conversion of one pixel, by the same steps in scalar arithmetic.
inline void hsv_scalar(int b, int g, int r, int hue_range, int& h, int& s, int& v) {
  v = std::max({b, g, r});
  const int d = v - std::min({b, g, r});
  const int h0 = v == r ? g - b : v == g ? b - r + 2 * d : r - g + 4 * d;
  const float fd = static_cast<float>(d), fv = static_cast<float>(v);
  const float q = 1.0f / std::max(6.0f * fv * fd, 1.0f);
  const float sdiv = (kSatScale * fd * q + kRoundMagic) - kRoundMagic;
  const float hdiv = (static_cast<float>(hue_range) * fv * q + kRoundMagic) - kRoundMagic;
  s = static_cast<int>(fd * sdiv + 0.5f);
  // (h0 * hdiv[d] + 2048) >> 12 rounds down; 64 keeps it positive, so that
  // truncation is rounding down.
  h = static_cast<int>(static_cast<float>(h0) * hdiv + 64.5f) - 64;
  if (h < 0) h += hue_range;
}

// The hue (before its wrap-around) and saturation of 8 (or 4, 16) pixels,
// from their value v, their spread d and the hue's numerator h0, as 32-bit
// integers.
CV_ALWAYS_INLINE void hsv_lanes(const v_int32& v, const v_int32& d, const v_int32& h0,
                                const v_float32& hue_scale, v_int32& h, v_int32& s) {
  const v_float32 fv = v_cvt_f32(v), fd = v_cvt_f32(d);
  const v_float32 one = vx_setall_f32(1.0f), magic = vx_setall_f32(kRoundMagic);
  const v_float32 q = one / v_max(vx_setall_f32(6.0f) * fv * fd, one);
  const v_float32 sdiv = (vx_setall_f32(kSatScale) * fd * q + magic) - magic;
  const v_float32 hdiv = (hue_scale * fv * q + magic) - magic;
  s = v_trunc(fd * sdiv + vx_setall_f32(0.5f));
  h = v_trunc(v_cvt_f32(h0) * hdiv + vx_setall_f32(64.5f)) - vx_setall_s32(64);
}

// Hue and saturation of half the pixels of a vector of bytes, from their
// blue, green, red, value and spread widened to 16 bits.
CV_ALWAYS_INLINE void hsv_half(const v_uint16& b16, const v_uint16& g16, const v_uint16& r16,
                               const v_uint16& v16, const v_uint16& d16, const v_float32& hue_scale,
                               const v_int16& hue_range, v_int16& h, v_int16& s) {
  const v_int16 bs = v_reinterpret_as_s16(b16), gs = v_reinterpret_as_s16(g16);
  const v_int16 rs = v_reinterpret_as_s16(r16), vs = v_reinterpret_as_s16(v16);
  const v_int16 ds = v_reinterpret_as_s16(d16);
  const v_int16 h0 =
      v_select(vs == rs, gs - bs, v_select(vs == gs, bs - rs + ds + ds, rs - gs + (ds << 2)));
  v_uint32 v32a, v32b, d32a, d32b;
  v_int32 h0a, h0b, ha, hb, sa, sb;
  v_expand(v16, v32a, v32b);
  v_expand(d16, d32a, d32b);
  v_expand(h0, h0a, h0b);
  hsv_lanes(v_reinterpret_as_s32(v32a), v_reinterpret_as_s32(d32a), h0a, hue_scale, ha, sa);
  hsv_lanes(v_reinterpret_as_s32(v32b), v_reinterpret_as_s32(d32b), h0b, hue_scale, hb, sb);
  h = v_pack(ha, hb);
  h += hue_range & (h < vx_setzero_s16());
  s = v_pack(sa, sb);
}

// Hue, saturation and value of the pixels whose blue, green and red are in
// b, g, r (one vector of bytes each).
CV_ALWAYS_INLINE void hsv_vectors(const v_uint8& b, const v_uint8& g, const v_uint8& r,
                                  const v_float32& hue_scale, const v_int16& hue_range,
                                  v_uint8& hue, v_uint8& sat, v_uint8& val) {
  val = v_max(v_max(b, g), r);
  const v_uint8 d8 = val - v_min(v_min(b, g), r);
  v_uint16 b0, b1, g0, g1, r0, r1, v0, v1, d0, d1;
  v_expand(b, b0, b1);
  v_expand(g, g0, g1);
  v_expand(r, r0, r1);
  v_expand(val, v0, v1);
  v_expand(d8, d0, d1);
  v_int16 h0, h1, s0, s1;
  hsv_half(b0, g0, r0, v0, d0, hue_scale, hue_range, h0, s0);
  hsv_half(b1, g1, r1, v1, d1, hue_scale, hue_range, h1, s1);
  hue = v_pack_u(h0, h1);
  sat = v_pack_u(s0, s1);
}

// Whether any of the pixels of value v and spread d (16 bits each) may
// have a saturation above floor; false only if none can. From
// s = (d sdiv[v] + 2048) >> 12 with sdiv[v] <= 255 * 4096 / v + 1/2:
// s >= floor + 1 implies (floor + 1) v <= 255 d + d v / 8192 + v / 2,
// and with d v / 8192 < 8, floor v < 255 d + 8 (d, v <= 255: no term
// exceeds 16 bits).
CV_ALWAYS_INLINE bool may_be_saturated(const v_uint16& v, const v_uint16& d, const v_uint16& factor,
                                       const v_uint16& c255, const v_uint16& c8) {
  return v_check_any(v_reinterpret_as_s16(v_mul_wrap(v, factor) < v_mul_wrap(d, c255) + c8));
}

template <int Blue>
int hsv_mask_loop(const unsigned char* px, unsigned char* out, int n, const HsvTest& t) {
  constexpr int lanes = v_uint8::nlanes;
  const ChannelRuns& r = t.runs;
  const RunVectors runs(r);
  const v_float32 hue_scale = vx_setall_f32(static_cast<float>(t.hue_range));
  const v_int16 hue_range = vx_setall_s16(static_cast<short>(t.hue_range));
  // Where the saturation's range is plain and starts at 2 or above, a run
  // of pixels none of which can reach it is all 0 without converting it:
  // most of a camera's picture is far from saturated.
  const int sat_start = r.start[1], sat_end = r.start[1] + r.last[1];
  const int floor = sat_start >= 2 && sat_end <= 255 && r.keep ? sat_start - 1 : 0;
  const v_uint16 factor = vx_setall_u16(static_cast<unsigned short>(floor));
  const v_uint16 c255 = vx_setall_u16(255), c8 = vx_setall_u16(8);
  int x = 0;
  for (; x + lanes <= n; x += lanes) {
    v_uint8 c0, c1, c2, hue, sat, val;
    v_load_deinterleave(px + 3 * x, c0, c1, c2);
    if (floor > 0) {
      const v_uint8 v8 = v_max(v_max(c0, c1), c2);
      const v_uint8 d8 = v8 - v_min(v_min(c0, c1), c2);
      v_uint16 v16a, v16b, d16a, d16b;
      v_expand(v8, v16a, v16b);
      v_expand(d8, d16a, d16b);
      if (!may_be_saturated(v16a, d16a, factor, c255, c8) &&
          !may_be_saturated(v16b, d16b, factor, c255, c8)) {
        v_store(out + x, vx_setzero_u8());
        continue;
      }
    }
    if (Blue == 0)
      hsv_vectors(c0, c1, c2, hue_scale, hue_range, hue, sat, val);
    else
      hsv_vectors(c2, c1, c0, hue_scale, hue_range, hue, sat, val);
    v_store(out + x, runs.mask(hue, sat, val));
  }
  return x;
}

// The fused pass at this file's vector width.
inline int hsv_mask(const unsigned char* px, unsigned char* out, int n, const HsvTest& t) {
  return t.blue == 0 ? hsv_mask_loop<0>(px, out, n, t) : hsv_mask_loop<2>(px, out, n, t);
}

// The converted pixels themselves, at this file's vector width and then one
// by one, as the build's check compares them with OpenCV's: n pixels of px
// (3 channels) to n hue, saturation, value triples in hsv.
inline void hsv_convert(const unsigned char* px, unsigned char* hsv, int n, int blue,
                        int hue_range) {
  constexpr int lanes = v_uint8::nlanes;
  const v_float32 hue_scale = vx_setall_f32(static_cast<float>(hue_range));
  const v_int16 range16 = vx_setall_s16(static_cast<short>(hue_range));
  int x = 0;
  for (; x + lanes <= n; x += lanes) {
    v_uint8 c0, c1, c2, hue, sat, val;
    v_load_deinterleave(px + 3 * x, c0, c1, c2);
    if (blue == 0)
      hsv_vectors(c0, c1, c2, hue_scale, range16, hue, sat, val);
    else
      hsv_vectors(c2, c1, c0, hue_scale, range16, hue, sat, val);
    v_store_interleave(hsv + 3 * x, hue, sat, val);
  }
  convert_rest(px, hsv, x, n, [blue, hue_range](const unsigned char* p, int& h, int& s, int& v) {
    hsv_scalar(p[blue], p[1], p[blue ^ 2], hue_range, h, s, v);
  });
}

}  // namespace
}  // namespace vision_detail

#endif
