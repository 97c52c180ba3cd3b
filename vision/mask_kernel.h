/* mask_kernel.h -- the inner loops of color_binarize, private to the vision
 * module: the mask of a run of converted pixels, each channel tested against
 * its range in the form of a run on the 0..255 circle; and (hsv_kernel.h)
 * the fused pass that converts to HSV and tests in one.
 *
 * The loops are written once, with OpenCV's universal intrinsics, and built
 * in files of their own, one per kind of vector: 128 bits for every CPU
 * that OpenCV supports (mask_kernel_base.cpp); and a copy for a CPU
 * extension that the build's baseline lacks, used only where OpenCV's CPU
 * check finds it: 256 bits with AVX2 on x86-64 (mask_kernel_avx2.cpp),
 * 128 bits with NEON on 32-bit ARM, whose Debian baseline has none
 * (mask_kernel_neon.cpp). OpenCV's installed headers give user code its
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
// scale, and the runs of the hue, saturation and value in range.
struct HsvTest {
  int blue;       // index of blue in a source pixel: 0 (BGR) or 2 (RGB)
  int hue_range;  // 180 (COLOR_BGR2HSV, COLOR_RGB2HSV) or 256 (the _FULL codes)
  ChannelRuns runs;
};

// What the fused YCrCb and YUV pass needs of a call (ycc_kernel.h).
struct YccTest {
  int blue;         // index of blue in a source pixel: 0 (BGR) or 2 (RGB)
  int red_factor;   // of r - y, and
  int blue_factor;  // of b - y, in 14-bit fixed point
  bool yuv_order;   // channels y, cb, cr (YUV) rather than y, cr, cb (YCrCb)
  ChannelRuns runs;
};

// Each writes the mask of the first pixels of px (3 interleaved channels)
// to out and returns how many it did: a multiple of its vector width, at
// most n. MaskKernel tests converted pixels; HsvMaskKernel and
// YccMaskKernel convert BGR or RGB pixels on the way.
using MaskKernel = int (*)(const unsigned char* px, unsigned char* out, int n,
                           const ChannelRuns& runs);
using HsvMaskKernel = int (*)(const unsigned char* px, unsigned char* out, int n,
                              const HsvTest& test);
using YccMaskKernel = int (*)(const unsigned char* px, unsigned char* out, int n,
                              const YccTest& test);

struct Kernels {
  int cpu_feature;  // what OpenCV's CPU check must find (CV_CPU_AVX2, CV_CPU_NEON); 0: none
  MaskKernel mask;
  HsvMaskKernel hsv;
  YccMaskKernel ycc;
};

// The 128-bit loops, for every CPU.
extern const Kernels base_kernels;
// The copy for a CPU extension; null loops where this build has none.
extern const Kernels wide_kernels;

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
