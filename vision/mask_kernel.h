/* mask_kernel.h -- the inner loops of color_binarize, private to the vision
 * module: the mask of a run of converted pixels, each channel tested against
 * its range in the form of a run on the 0..255 circle; and the fused passes
 * that convert and test in one (HSV: hsv_kernel.h; YCrCb and YUV:
 * ycc_kernel.h; XYZ: xyz_kernel.h).
 *
 * The loops are built in files of their own, one copy per kind of vector:
 * 128 bits for every CPU that OpenCV supports (mask_kernel_base.cpp); and
 * copies for CPU extensions that the build's baseline lacks, each used only
 * where the CPU has what it needs (kernel_copy.cpp): 512 bits with AVX-512
 * on x86-64 (mask_kernel_avx512.cpp), 256 bits with AVX2 on x86-64
 * (mask_kernel_avx2.cpp), 128 bits with NEON on 32-bit ARM, whose Debian
 * baseline has none (mask_kernel_neon.cpp). Most loops are written once, with
 * OpenCV's universal intrinsics; the HSV pass, the one a camera searched for
 * red needs, has x86 copies of its own (hsv_kernel_avx2.h,
 * hsv_kernel_avx512.h). OpenCV's installed headers give user code its
 * baseline vectors only; the copies ask for more (see their files). */
#ifndef BINBOT_VISION_MASK_KERNEL_H
#define BINBOT_VISION_MASK_KERNEL_H

namespace vision_detail {

// Channel c of a converted pixel is in range iff uchar(v - start[c]) <=
// last[c]; keep is 0 when some channel has no value in range (the mask is
// then all 0), else 255.
struct ChannelRuns {
  unsigned char start[3];
  unsigned char last[3];
  unsigned char keep;
};

// What the fused HSV pass needs of a call: the source's layout and hue
// scale, and the runs of the hue, saturation and value in range (the hue's
// as hsv_test_runs gives it).
struct HsvTest {
  int blue;       // index of blue in a source pixel: 0 (BGR) or 2 (RGB)
  int hue_range;  // 180 (COLOR_BGR2HSV, COLOR_RGB2HSV) or 256 (the _FULL codes)
  ChannelRuns runs;
};

// The runs r as the fused HSV loops test them. On the 0..179 scale the x86
// loops leave the hue of a pixel of spread 0 (hue 0) at 255, a value no
// other pixel's hue takes: the hue's run is changed so that it holds 255
// exactly when it holds 0, and holds 0..179 as before.
inline ChannelRuns hsv_test_runs(ChannelRuns r, int hue_range) {
  if (hue_range != 180) return r;
  const auto in = [&r](int h) { return static_cast<unsigned char>(h - r.start[0]) <= r.last[0]; };
  int count = 0, first = -1;  // the hues in range, and where their arc on 0..179 begins
  for (int h = 0; h < 180; ++h) {
    count += in(h);
    if (first < 0 && in(h) && !in((h + 179) % 180)) first = h;
  }
  if (count == 0) {  // none: a run of one value no pixel has
    r.start[0] = 200, r.last[0] = 0;
  } else if (count == 180) {  // all
    r.start[0] = 0, r.last[0] = 255;
  } else {
    const int last_hue = (first + count - 1) % 180;
    const int start = in(0) && first == 0 ? 255 : first;  // through 255 where 0 is in
    r.start[0] = static_cast<unsigned char>(start);
    r.last[0] = static_cast<unsigned char>((last_hue - start + 256) % 256);
  }
  return r;
}

// What the fused YCrCb and YUV pass needs of a call (ycc_kernel.h).
struct YccTest {
  int blue;         // index of blue in a source pixel: 0 (BGR) or 2 (RGB)
  int red_factor;   // of r - y, and
  int blue_factor;  // of b - y, in 14-bit fixed point
  bool yuv_order;   // channels y, cb, cr (YUV) rather than y, cr, cb (YCrCb)
  ChannelRuns runs;
};

// What the fused XYZ pass needs of a call (xyz_kernel.h).
struct XyzTest {
  int blue;  // index of blue in a source pixel: 0 (BGR) or 2 (RGB)
  ChannelRuns runs;
};

// Each writes the mask of the first pixels of px (3 interleaved channels)
// to out and returns how many it did: a multiple of its vector width, at
// most n. MaskKernel tests converted pixels; the others convert BGR or RGB
// pixels on the way.
using MaskKernel = int (*)(const unsigned char* px, unsigned char* out, int n,
                           const ChannelRuns& runs);
using HsvMaskKernel = int (*)(const unsigned char* px, unsigned char* out, int n,
                              const HsvTest& test);
using YccMaskKernel = int (*)(const unsigned char* px, unsigned char* out, int n,
                              const YccTest& test);
using XyzMaskKernel = int (*)(const unsigned char* px, unsigned char* out, int n,
                              const XyzTest& test);

// The fused passes' conversions themselves, for the build's proof that they
// give OpenCV's values: n pixels of px to n converted triples in out, at the
// copy's vector width and then one by one.
using HsvConvert = void (*)(const unsigned char* px, unsigned char* out, int n, int blue,
                            int hue_range);
using YccConvert = void (*)(const unsigned char* px, unsigned char* out, int n,
                            const YccTest& test);
using XyzConvert = void (*)(const unsigned char* px, unsigned char* out, int n, int blue);

// One copy of the loops.
struct Kernels {
  const char* name;     // what BINBOT_VISION_COPY calls it; null where this build has no such copy
  int cpu_features[8];  // what OpenCV's CPU check must find (CV_CPU_AVX2, ...), 0-terminated
  MaskKernel mask;
  HsvMaskKernel hsv;
  YccMaskKernel ycc;
  XyzMaskKernel xyz;
  HsvConvert hsv_convert;
  YccConvert ycc_convert;
  XyzConvert xyz_convert;
};

// The 128-bit loops, for every CPU.
extern const Kernels base_kernels;
// The copy for a CPU extension (AVX2, NEON); a null name where this build
// has none.
extern const Kernels wide_kernels;
// The copy for a wider one still (AVX-512); a null name where this build
// has none.
extern const Kernels widest_kernels;

}  // namespace vision_detail

#ifdef CV_SIMD  // included after opencv2/core/hal/intrin.hpp: the loop itself
namespace vision_detail {
namespace {

using namespace cv;  // the universal intrinsics of the including file's width

// The runs of a ChannelRuns in vectors, set up once per call, and the test
// of a vector of pixels against them: 255 where all three channels are in
// range.
struct RunVectors {
  explicit RunVectors(const ChannelRuns& r)
      : s0(vx_setall_u8(r.start[0])),
        l0(vx_setall_u8(r.last[0])),
        s1(vx_setall_u8(r.start[1])),
        l1(vx_setall_u8(r.last[1])),
        s2(vx_setall_u8(r.start[2])),
        l2(vx_setall_u8(r.last[2])),
        keep(vx_setall_u8(r.keep)) {}

  CV_ALWAYS_INLINE v_uint8 mask(const v_uint8& a, const v_uint8& b, const v_uint8& c) const {
    return (v_sub_wrap(a, s0) <= l0) & (v_sub_wrap(b, s1) <= l1) & (v_sub_wrap(c, s2) <= l2) & keep;
  }

  v_uint8 s0, l0, s1, l1, s2, l2, keep;
};

// The converted pixels past the last whole vector, one by one:
// convert(p, c0, c1, c2) gives the three channels of the pixel at p.
template <class Convert>
void convert_rest(const unsigned char* px, unsigned char* out, int x, int n, Convert convert) {
  for (; x < n; ++x) {
    int c0, c1, c2;
    convert(px + 3 * x, c0, c1, c2);
    out[3 * x] = static_cast<unsigned char>(c0);
    out[3 * x + 1] = static_cast<unsigned char>(c1);
    out[3 * x + 2] = static_cast<unsigned char>(c2);
  }
}

// The loops of a fused pass that converts with convert(p0, p1, p2, c0, c1,
// c2): from a vector of pixels' three channels as they lie to the three
// converted channels in the order the runs test them. The mask of n pixels
// of px to out (as many as whole vectors hold; returns how many), and the
// converted pixels themselves, the ones past the last whole vector through
// scalar(p, c0, c1, c2) one by one.
template <class Convert>
int converted_mask_loop(const unsigned char* px, unsigned char* out, int n, const ChannelRuns& r,
                        Convert convert) {
  constexpr int lanes = v_uint8::nlanes;
  const RunVectors runs(r);
  int x = 0;
  for (; x + lanes <= n; x += lanes) {
    v_uint8 p0, p1, p2, c0, c1, c2;
    v_load_deinterleave(px + 3 * x, p0, p1, p2);
    convert(p0, p1, p2, c0, c1, c2);
    v_store(out + x, runs.mask(c0, c1, c2));
  }
  return x;
}

template <class Convert, class Scalar>
void converted_values(const unsigned char* px, unsigned char* out, int n, Convert convert,
                      Scalar scalar) {
  constexpr int lanes = v_uint8::nlanes;
  int x = 0;
  for (; x + lanes <= n; x += lanes) {
    v_uint8 p0, p1, p2, c0, c1, c2;
    v_load_deinterleave(px + 3 * x, p0, p1, p2);
    convert(p0, p1, p2, c0, c1, c2);
    v_store_interleave(out + 3 * x, c0, c1, c2);
  }
  convert_rest(px, out, x, n, scalar);
}

inline int mask_runs(const unsigned char* px, unsigned char* out, int n, const ChannelRuns& r) {
  constexpr int lanes = v_uint8::nlanes;
  const RunVectors runs(r);
  int x = 0;
  for (; x + lanes <= n; x += lanes) {
    v_uint8 a, b, c;
    v_load_deinterleave(px + 3 * x, a, b, c);
    v_store(out + x, runs.mask(a, b, c));
  }
  return x;
}

}  // namespace
}  // namespace vision_detail
#endif

#endif
