/* hsv_kernel_avx512.h -- the fused HSV pass of color_binarize with 512-bit
 * vectors, private to mask_kernel_avx512.cpp (compiled for AVX-512 F, BW,
 * VL, DQ and VBMI): 64 pixels a step.
 *
 * The steps and arithmetic of hsv_kernel_avx2.h at twice the width, with
 * what AVX-512 adds: the channels taken out of the interleaved pixels by
 * byte permutes across the whole vector (VBMI: two for each channel),
 * comparisons into mask registers, blends and the final mask by those
 * registers; the saturation and the value tested by one comparison each
 * where their runs are floors. Include after hsv_kernel.h. */
#ifndef BINBOT_VISION_HSV_KERNEL_AVX512_H
#define BINBOT_VISION_HSV_KERNEL_AVX512_H

#include <immintrin.h>

#include <cstdint>

#include "vision/hsv_kernel.h"
#include "vision/hsv_pass.h"
#include "vision/mask_kernel.h"

namespace vision_detail {
namespace {
namespace avx512 {

struct HsvConstants {
  explicit HsvConstants(int hue_range)
      : magic(_mm512_set1_ps(kRoundMagic)),
        c255(_mm512_set1_ps(255.0f)),
        hue_scale(_mm512_set1_ps(static_cast<float>(hue_range) / kSatScale)),
        half(_mm512_set1_ps(0.5f)),
        hue_offset(_mm512_set1_ps(static_cast<float>(hue_range) + 0.5f)),
        hue_range16(_mm512_set1_epi16(static_cast<short>(hue_range))) {
    // Channel c of pixel i is byte 3 i + c of the 192: the first 128 bytes
    // come through a permute of the first two vectors, the rest through one
    // of the third.
    alignas(64) unsigned char first[3][64], third[3][64];
    for (int c = 0; c < 3; ++c) {
      std::uint64_t from_third = 0;
      for (int i = 0; i < 64; ++i) {
        const int p = 3 * i + c;
        first[c][i] = static_cast<unsigned char>(p & 127);
        third[c][i] = static_cast<unsigned char>((p - 128) & 63);
        if (p >= 128) from_third |= std::uint64_t{1} << i;
      }
      from_ab[c] = _mm512_load_si512(first[c]);
      from_c[c] = _mm512_load_si512(third[c]);
      in_c[c] = from_third;
    }
  }
  __m512 magic, c255, hue_scale, half, hue_offset;
  __m512i hue_range16;
  __m512i from_ab[3], from_c[3];
  __mmask64 in_c[3];
};

// Blue, green and red (or the reverse) of 64 pixels, in pixel order.
CV_ALWAYS_INLINE void load_deinterleave(const unsigned char* px, const HsvConstants& k,
                                        __m512i (&ch)[3]) {
  const __m512i a = _mm512_loadu_si512(px);
  const __m512i b = _mm512_loadu_si512(px + 64);
  const __m512i c = _mm512_loadu_si512(px + 128);
  for (int i = 0; i < 3; ++i)
    ch[i] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(a, k.from_ab[i], b), k.in_c[i],
                                         k.from_c[i], c);
}

// Saturation and hue + hr of 16 pixels from their value, spread and hue
// numerator (32-bit lanes); where the spread is 0, as in
// hsv_kernel_avx2.h.
CV_ALWAYS_INLINE void hsv_lanes(__m512i v, __m512i d, __m512i h0, const HsvConstants& k, __m512i& s,
                                __m512i& h) {
  const __m512 fv = _mm512_cvtepi32_ps(v), fd = _mm512_cvtepi32_ps(d);
  const __m512 q = _mm512_div_ps(k.c255, _mm512_mul_ps(fv, fd));  // 255 / (v d)
  const __m512 sdiv = _mm512_sub_ps(_mm512_fmadd_ps(fd, q, k.magic), k.magic);
  const __m512 hdiv =
      _mm512_sub_ps(_mm512_fmadd_ps(_mm512_mul_ps(k.hue_scale, fv), q, k.magic), k.magic);
  s = _mm512_cvttps_epi32(_mm512_fmadd_ps(fd, sdiv, k.half));
  h = _mm512_cvttps_epi32(_mm512_fmadd_ps(_mm512_cvtepi32_ps(h0), hdiv, k.hue_offset));
}

// Bytes 4q..4q+3 of each 128-bit lane as 32-bit lanes, as in
// hsv_kernel_avx2.h.
template <int q>
CV_ALWAYS_INLINE __m512i quarter32(__m512i x) {
  const __m512i pick = _mm512_broadcast_i32x4(_mm_setr_epi8(
      4 * q, -1, -1, -1, 4 * q + 1, -1, -1, -1, 4 * q + 2, -1, -1, -1, 4 * q + 3, -1, -1, -1));
  return _mm512_shuffle_epi8(x, pick);
}

// Saturation and hue of 32 pixels, quarters q0 and q0 + 1, from the value
// and spread (bytes) and the hue numerators (16-bit lanes).
template <int q0, int HueRange>
CV_ALWAYS_INLINE void hsv_half(__m512i v, __m512i d, __m512i h016, const HsvConstants& k,
                               __m512i& s16, __m512i& h16) {
  const __m512i sign = _mm512_srai_epi16(h016, 15);
  __m512i s_lo, s_hi, h_lo, h_hi;
  hsv_lanes(quarter32<q0>(v), quarter32<q0>(d), _mm512_unpacklo_epi16(h016, sign), k, s_lo, h_lo);
  hsv_lanes(quarter32<q0 + 1>(v), quarter32<q0 + 1>(d), _mm512_unpackhi_epi16(h016, sign), k, s_hi,
            h_hi);
  s16 = _mm512_packs_epi32(s_lo, s_hi);
  h16 = _mm512_packs_epi32(h_lo, h_hi);
  if (HueRange == 180)
    h16 = _mm512_min_epu16(h16, _mm512_sub_epi16(h16, k.hue_range16));
  else  // h + 256: the low byte is h
    h16 = _mm512_and_si512(h16, _mm512_set1_epi16(255));
}

// Hue, saturation and value of 64 pixels, in pixel order; the hue of a pixel
// of spread 0 exactly 0 only with Exact.
template <int Blue, int HueRange, bool Exact>
CV_ALWAYS_INLINE void hsv_pixels(const unsigned char* px, const HsvConstants& k, __m512i& hue,
                                 __m512i& sat, __m512i& val) {
  __m512i ch[3];
  load_deinterleave(px, k, ch);
  const __m512i b = ch[Blue], g = ch[1], r = ch[Blue ^ 2];
  val = _mm512_max_epu8(_mm512_max_epu8(b, g), r);
  const __m512i d = _mm512_sub_epi8(val, _mm512_min_epu8(_mm512_min_epu8(b, g), r));
  // h0 = (x + n d) - y, as in hsv_kernel_avx2.h.
  const __mmask64 is_r = _mm512_cmpeq_epi8_mask(val, r), is_g = _mm512_cmpeq_epi8_mask(val, g);
  const __m512i x = _mm512_mask_blend_epi8(is_r, _mm512_mask_blend_epi8(is_g, r, b), g);
  const __m512i y = _mm512_mask_blend_epi8(is_r, _mm512_mask_blend_epi8(is_g, g, r), b);
  const __m512i n = _mm512_maskz_mov_epi8(
      ~is_r, _mm512_mask_blend_epi8(is_g, _mm512_set1_epi8(4), _mm512_set1_epi8(2)));
  const __m512i zero = _mm512_setzero_si512(), one = _mm512_set1_epi8(1);
  const __m512i h0_lo = _mm512_sub_epi16(
      _mm512_maddubs_epi16(_mm512_unpacklo_epi8(x, d), _mm512_unpacklo_epi8(one, n)),
      _mm512_unpacklo_epi8(y, zero));
  const __m512i h0_hi = _mm512_sub_epi16(
      _mm512_maddubs_epi16(_mm512_unpackhi_epi8(x, d), _mm512_unpackhi_epi8(one, n)),
      _mm512_unpackhi_epi8(y, zero));
  __m512i s_lo, s_hi, h_lo, h_hi;
  hsv_half<0, HueRange>(val, d, h0_lo, k, s_lo, h_lo);
  hsv_half<2, HueRange>(val, d, h0_hi, k, s_hi, h_hi);
  sat = _mm512_packus_epi16(s_lo, s_hi);
  hue = _mm512_packus_epi16(h_lo, h_hi);
  // Where the spread is 0, as in hsv_kernel_avx2.h.
  if (Exact && HueRange == 180) hue = _mm512_maskz_mov_epi8(_mm512_test_epi8_mask(d, d), hue);
}

// The pass, for hsv_pass.h.
struct Pass {
  static constexpr int kLanes = 64;
  using Constants = HsvConstants;

  template <int Blue, int HueRange, bool Floors>
  static int mask(const unsigned char* px, unsigned char* out, int n, const HsvTest& t) {
    const HsvConstants k(t.hue_range);
    // Copied before the loop, as in hsv_kernel_avx2.h.
    const ChannelRuns& r = t.runs;
    const __m512i s0 = _mm512_set1_epi8(static_cast<char>(r.start[0]));
    const __m512i l0 = _mm512_set1_epi8(static_cast<char>(r.last[0]));
    const __m512i s1 = _mm512_set1_epi8(static_cast<char>(r.start[1]));
    const __m512i l1 = _mm512_set1_epi8(static_cast<char>(r.last[1]));
    const __m512i s2 = _mm512_set1_epi8(static_cast<char>(r.start[2]));
    const __m512i l2 = _mm512_set1_epi8(static_cast<char>(r.last[2]));
    int x = 0;
    for (; x + 64 <= n; x += 64) {
      __m512i hue, sat, val;
      hsv_pixels<Blue, HueRange, false>(px + 3 * x, k, hue, sat, val);
      const __mmask64 sat_in = Floors ? _mm512_cmpge_epu8_mask(sat, s1)
                                      : _mm512_cmple_epu8_mask(_mm512_sub_epi8(sat, s1), l1);
      const __mmask64 val_in = Floors ? _mm512_cmpge_epu8_mask(val, s2)
                                      : _mm512_cmple_epu8_mask(_mm512_sub_epi8(val, s2), l2);
      const __mmask64 in =
          _mm512_mask_cmple_epu8_mask(sat_in & val_in, _mm512_sub_epi8(hue, s0), l0);
      _mm512_storeu_si512(out + x, _mm512_movm_epi8(in));
    }
    return x;
  }

  template <int Blue, int HueRange>
  static void values(const unsigned char* px, const Constants& k, unsigned char* h,
                     unsigned char* s, unsigned char* v) {
    __m512i hue, sat, val;
    hsv_pixels<Blue, HueRange, true>(px, k, hue, sat, val);
    _mm512_store_si512(h, hue);
    _mm512_store_si512(s, sat);
    _mm512_store_si512(v, val);
  }
};

inline int hsv_mask(const unsigned char* px, unsigned char* out, int n, const HsvTest& t) {
  return pass_mask<Pass>(px, out, n, t);
}

inline void hsv_convert(const unsigned char* px, unsigned char* out, int n, int blue,
                        int hue_range) {
  pass_convert<Pass>(px, out, n, blue, hue_range);
}

}  // namespace avx512
}  // namespace
}  // namespace vision_detail

#endif
