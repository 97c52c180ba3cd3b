/* mask_kernel.h -- the inner loop of color_binarize, private to the vision
 * module: the mask of a run of converted pixels, each channel tested against
 * its range in the form of a run on the 0..255 circle.
 *
 * The loop is written once, with OpenCV's universal intrinsics, and built for
 * two vector widths: 128 bits (every CPU that OpenCV supports) and, on x86-64,
 * 256 bits in a file of its own compiled for AVX2 and used only where the CPU
 * has it (OpenCV's installed headers give user code 128-bit vectors only).
 * Include this header after opencv2/core/hal/intrin.hpp. */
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

// Writes the mask of the first pixels of px (3 interleaved channels) to out
// and returns how many it did: a multiple of its vector width, at most n.
using MaskKernel = int (*)(const unsigned char* px, unsigned char* out, int n,
                           const ChannelRuns& runs);

// The 256-bit build of the loop; null where this build has none. Call it
// only if cv::checkHardwareSupport(CV_CPU_AVX2).
extern const MaskKernel mask_kernel_256;

namespace {

// V: a vector of unsigned 8-bit lanes; all(x): V with every lane x.
template <class V, class All>
int mask_runs(const unsigned char* px, unsigned char* out, int n, const ChannelRuns& r, All all) {
  constexpr int lanes = static_cast<int>(sizeof(V));
  const V s0 = all(r.start[0]), l0 = all(r.last[0]);
  const V s1 = all(r.start[1]), l1 = all(r.last[1]);
  const V s2 = all(r.start[2]), l2 = all(r.last[2]);
  const V keep = all(r.keep);
  int x = 0;
  for (; x + lanes <= n; x += lanes) {
    V a, b, c;
    v_load_deinterleave(px + 3 * x, a, b, c);
    const V m =
        (v_sub_wrap(a, s0) <= l0) & (v_sub_wrap(b, s1) <= l1) & (v_sub_wrap(c, s2) <= l2) & keep;
    v_store(out + x, m);
  }
  return x;
}

}  // namespace
}  // namespace vision_detail

#endif
