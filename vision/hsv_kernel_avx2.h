/* hsv_kernel_avx2.h -- the fused HSV pass of color_binarize with 256-bit
 * vectors, private to mask_kernel_avx2.cpp (compiled for AVX2 and FMA):
 * 32 pixels a step.
 *
 * The arithmetic is hsv_kernel.h's, rearranged to take fewer steps; the
 * build's proof holds it to OpenCV's values like the rest. The one
 * reciprocal is q = 255 / (v d), so that sdiv / 4096 = round(d q) needs no
 * further product (hdiv / 4096 = round((hr / 1530) v q) one); the products
 * that are rounded next are fused with the rounding's addition (FMA), which
 * rounds once where a multiply and an add round twice; and a spread of 0 is
 * not guarded against before the division: on the 0..179 scale it leaves a
 * hue of 255 that the mask's runs take for 0 (hsv_test_runs).
 *
 * The pass is bound by how many vector instructions it issues, so it is
 * written with AVX2's own intrinsics and counts them: every widening and
 * narrowing stays within the 128-bit halves (shuffles, unpacks and packs
 * work per half), so that the lanes come back in their order with no
 * permute; the value and the spread go from bytes to 32-bit lanes in one
 * shuffle each; the hue numerator x - y + n d comes from one multiply-add of
 * byte pairs (x with d, 1 with n) less y; the hue comes out of the float
 * conversion already offset by the hue scale hr, so that one unsigned
 * minimum of h + hr and h + hr - hr wraps the negative hues up by hr (on the
 * 0..255 scale the low byte is the hue); and the mask is the test that
 * (x - start) less last, saturated at 0, is 0 for every channel, OR-ed
 * (start less x where the run is a floor). The runs' keep is not
 * looked at: color_binarize writes the mask of a call with an empty range
 * itself. Include after hsv_kernel.h. */
#ifndef BINBOT_VISION_HSV_KERNEL_AVX2_H
#define BINBOT_VISION_HSV_KERNEL_AVX2_H

#include <immintrin.h>

#include "vision/hsv_kernel.h"
#include "vision/hsv_pass.h"
#include "vision/mask_kernel.h"

namespace vision_detail {
namespace {
namespace avx2 {

struct HsvConstants {
  explicit HsvConstants(int hue_range)
      : magic(_mm256_set1_ps(kRoundMagic)),
        c255(_mm256_set1_ps(255.0f)),
        hue_scale(_mm256_set1_ps(static_cast<float>(hue_range) / kSatScale)),
        half(_mm256_set1_ps(0.5f)),
        hue_offset(_mm256_set1_ps(static_cast<float>(hue_range) + 0.5f)),
        hue_range16(_mm256_set1_epi16(static_cast<short>(hue_range))) {}
  __m256 magic, c255, hue_scale, half, hue_offset;
  __m256i hue_range16;
};

// Blue, green and red (or the reverse) of 32 pixels, each in pixel order:
// pixels 0..15 in the low half, 16..31 in the high one.
CV_ALWAYS_INLINE void load_deinterleave(const unsigned char* px, __m256i& c0, __m256i& c1,
                                        __m256i& c2) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
  const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + 32));
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + 64));
  // Each half gets the 48 bytes of its 16 pixels, as three 16-byte chunks.
  const __m256i k0 = _mm256_blend_epi32(a, b, 0xf0);
  const __m256i k1 = _mm256_permute2x128_si256(a, c, 0x21);
  const __m256i k2 = _mm256_blend_epi32(b, c, 0xf0);
  // Byte p of chunk k holds channel (k + p) % 3: channel c's bytes, one per
  // position, come from chunk (c - p) % 3; a shuffle then puts them in
  // pixel order, pixel i at position (3 i + c) % 16.
  const __m256i p1 = _mm256_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, -1, 0,
                                      0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
  const __m256i p2 = _mm256_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, 0, -1,
                                      0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
  const __m256i t0 = _mm256_blendv_epi8(_mm256_blendv_epi8(k0, k2, p1), k1, p2);
  const __m256i t1 = _mm256_blendv_epi8(_mm256_blendv_epi8(k1, k0, p1), k2, p2);
  const __m256i t2 = _mm256_blendv_epi8(_mm256_blendv_epi8(k2, k1, p1), k0, p2);
  c0 = _mm256_shuffle_epi8(
      t0, _mm256_setr_epi8(0, 3, 6, 9, 12, 15, 2, 5, 8, 11, 14, 1, 4, 7, 10, 13, 0, 3, 6, 9, 12, 15,
                           2, 5, 8, 11, 14, 1, 4, 7, 10, 13));
  c1 = _mm256_shuffle_epi8(
      t1, _mm256_setr_epi8(1, 4, 7, 10, 13, 0, 3, 6, 9, 12, 15, 2, 5, 8, 11, 14, 1, 4, 7, 10, 13, 0,
                           3, 6, 9, 12, 15, 2, 5, 8, 11, 14));
  c2 = _mm256_shuffle_epi8(
      t2, _mm256_setr_epi8(2, 5, 8, 11, 14, 1, 4, 7, 10, 13, 0, 3, 6, 9, 12, 15, 2, 5, 8, 11, 14, 1,
                           4, 7, 10, 13, 0, 3, 6, 9, 12, 15));
}

// Saturation and hue + hr of 8 pixels from their value, spread and hue
// numerator (32-bit lanes). Where the spread is 0 the reciprocal is
// infinite and both come out as the integer of a NaN, 0x80000000: the
// packs below saturate the saturation to 0, as it should be, and leave the
// hue at 255 on the 0..179 scale, at 0 on the 0..255 one.
CV_ALWAYS_INLINE void hsv_lanes(__m256i v, __m256i d, __m256i h0, const HsvConstants& k, __m256i& s,
                                __m256i& h) {
  const __m256 fv = _mm256_cvtepi32_ps(v), fd = _mm256_cvtepi32_ps(d);
  const __m256 q = _mm256_div_ps(k.c255, _mm256_mul_ps(fv, fd));  // 255 / (v d)
  const __m256 sdiv = _mm256_sub_ps(_mm256_fmadd_ps(fd, q, k.magic), k.magic);
  const __m256 hdiv =
      _mm256_sub_ps(_mm256_fmadd_ps(_mm256_mul_ps(k.hue_scale, fv), q, k.magic), k.magic);
  s = _mm256_cvttps_epi32(_mm256_fmadd_ps(fd, sdiv, k.half));
  h = _mm256_cvttps_epi32(_mm256_fmadd_ps(_mm256_cvtepi32_ps(h0), hdiv, k.hue_offset));
}

// Bytes 4q..4q+3 of each 128-bit half as 32-bit lanes: quarter q of the
// pixels, in the order in which the unpacks of the hue numerator give it.
template <int q>
CV_ALWAYS_INLINE __m256i quarter32(__m256i x) {
  const __m256i pick = _mm256_setr_epi8(4 * q, -1, -1, -1, 4 * q + 1, -1, -1, -1, 4 * q + 2, -1, -1,
                                        -1, 4 * q + 3, -1, -1, -1, 4 * q, -1, -1, -1, 4 * q + 1, -1,
                                        -1, -1, 4 * q + 2, -1, -1, -1, 4 * q + 3, -1, -1, -1);
  return _mm256_shuffle_epi8(x, pick);
}

// Saturation and hue of 16 pixels, quarters q0 and q0 + 1, from the value
// and spread (bytes) and the hue numerators (16-bit lanes).
template <int q0, int HueRange>
CV_ALWAYS_INLINE void hsv_half(__m256i v, __m256i d, __m256i h016, const HsvConstants& k,
                               __m256i& s16, __m256i& h16) {
  const __m256i sign = _mm256_srai_epi16(h016, 15);
  __m256i s_lo, s_hi, h_lo, h_hi;
  hsv_lanes(quarter32<q0>(v), quarter32<q0>(d), _mm256_unpacklo_epi16(h016, sign), k, s_lo, h_lo);
  hsv_lanes(quarter32<q0 + 1>(v), quarter32<q0 + 1>(d), _mm256_unpackhi_epi16(h016, sign), k, s_hi,
            h_hi);
  s16 = _mm256_packs_epi32(s_lo, s_hi);
  h16 = _mm256_packs_epi32(h_lo, h_hi);
  if (HueRange == 180)
    h16 = _mm256_min_epu16(h16, _mm256_sub_epi16(h16, k.hue_range16));
  else  // h + 256: the low byte is h
    h16 = _mm256_and_si256(h16, _mm256_set1_epi16(255));
}

// Hue, saturation and value of 32 pixels, in pixel order; the hue of a pixel
// of spread 0 exactly 0 only with Exact.
template <int Blue, int HueRange, bool Exact>
CV_ALWAYS_INLINE void hsv_pixels(const unsigned char* px, const HsvConstants& k, __m256i& hue,
                                 __m256i& sat, __m256i& val) {
  __m256i c0, c1, c2;
  load_deinterleave(px, c0, c1, c2);
  const __m256i b = Blue == 0 ? c0 : c2, g = c1, r = Blue == 0 ? c2 : c0;
  val = _mm256_max_epu8(_mm256_max_epu8(b, g), r);
  const __m256i d = _mm256_sub_epi8(val, _mm256_min_epu8(_mm256_min_epu8(b, g), r));
  const __m256i is_r = _mm256_cmpeq_epi8(val, r), is_g = _mm256_cmpeq_epi8(val, g);
  const __m256i x = _mm256_blendv_epi8(_mm256_blendv_epi8(r, b, is_g), g, is_r);
  const __m256i y = _mm256_blendv_epi8(_mm256_blendv_epi8(g, r, is_g), b, is_r);
  const __m256i n =
      _mm256_blendv_epi8(_mm256_blendv_epi8(_mm256_set1_epi8(4), _mm256_set1_epi8(2), is_g),
                         _mm256_setzero_si256(), is_r);
  const __m256i zero = _mm256_setzero_si256(), one = _mm256_set1_epi8(1);
  // h0 = (x + n d) - y: x with d and 1 with n in pairs of bytes.
  const __m256i h0_lo = _mm256_sub_epi16(
      _mm256_maddubs_epi16(_mm256_unpacklo_epi8(x, d), _mm256_unpacklo_epi8(one, n)),
      _mm256_unpacklo_epi8(y, zero));
  const __m256i h0_hi = _mm256_sub_epi16(
      _mm256_maddubs_epi16(_mm256_unpackhi_epi8(x, d), _mm256_unpackhi_epi8(one, n)),
      _mm256_unpackhi_epi8(y, zero));
  __m256i s_lo, s_hi, h_lo, h_hi;
  hsv_half<0, HueRange>(val, d, h0_lo, k, s_lo, h_lo);
  hsv_half<2, HueRange>(val, d, h0_hi, k, s_hi, h_hi);
  sat = _mm256_packus_epi16(s_lo, s_hi);
  hue = _mm256_packus_epi16(h_lo, h_hi);
  // Where the spread is 0 the hue is 255 on the 0..179 scale (0 on the other):
  // the mask's runs stand it for 0 (hsv_test_runs), the values are made 0.
  if (Exact && HueRange == 180) hue = _mm256_andnot_si256(_mm256_cmpeq_epi8(d, zero), hue);
}

// The pass, for hsv_pass.h.
struct Pass {
  static constexpr int kLanes = 32;
  using Constants = HsvConstants;

  template <int Blue, int HueRange, bool Floors>
  static int mask(const unsigned char* px, unsigned char* out, int n, const HsvTest& t) {
    const HsvConstants k(t.hue_range);
    // The runs copied to vectors before the loop: read from t inside it, they
    // would be loaded again after every store (out may alias t).
    const ChannelRuns& r = t.runs;
    const __m256i s0 = _mm256_set1_epi8(static_cast<char>(r.start[0]));
    const __m256i l0 = _mm256_set1_epi8(static_cast<char>(r.last[0]));
    const __m256i s1 = _mm256_set1_epi8(static_cast<char>(r.start[1]));
    const __m256i l1 = _mm256_set1_epi8(static_cast<char>(r.last[1]));
    const __m256i s2 = _mm256_set1_epi8(static_cast<char>(r.start[2]));
    const __m256i l2 = _mm256_set1_epi8(static_cast<char>(r.last[2]));
    int x = 0;
    for (; x + 32 <= n; x += 32) {
      __m256i hue, sat, val;
      hsv_pixels<Blue, HueRange, false>(px + 3 * x, k, hue, sat, val);
      // Non-zero where a channel is out of its run.
      const __m256i hue_miss = _mm256_subs_epu8(_mm256_sub_epi8(hue, s0), l0);
      const __m256i sat_miss =
          Floors ? _mm256_subs_epu8(s1, sat) : _mm256_subs_epu8(_mm256_sub_epi8(sat, s1), l1);
      const __m256i val_miss =
          Floors ? _mm256_subs_epu8(s2, val) : _mm256_subs_epu8(_mm256_sub_epi8(val, s2), l2);
      const __m256i miss = _mm256_or_si256(_mm256_or_si256(hue_miss, sat_miss), val_miss);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x),
                          _mm256_cmpeq_epi8(miss, _mm256_setzero_si256()));
    }
    return x;
  }

  template <int Blue, int HueRange>
  static void values(const unsigned char* px, const Constants& k, unsigned char* h,
                     unsigned char* s, unsigned char* v) {
    __m256i hue, sat, val;
    hsv_pixels<Blue, HueRange, true>(px, k, hue, sat, val);
    _mm256_store_si256(reinterpret_cast<__m256i*>(h), hue);
    _mm256_store_si256(reinterpret_cast<__m256i*>(s), sat);
    _mm256_store_si256(reinterpret_cast<__m256i*>(v), val);
  }
};

inline int hsv_mask(const unsigned char* px, unsigned char* out, int n, const HsvTest& t) {
  return pass_mask<Pass>(px, out, n, t);
}

inline void hsv_convert(const unsigned char* px, unsigned char* out, int n, int blue,
                        int hue_range) {
  pass_convert<Pass>(px, out, n, blue, hue_range);
}

}  // namespace avx2
}  // namespace
}  // namespace vision_detail

#endif
