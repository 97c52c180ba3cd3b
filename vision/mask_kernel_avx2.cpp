/* mask_kernel_avx2.cpp -- the mask loop with 256-bit vectors, for x86-64
 * CPUs with AVX2. Compiled with -mavx2 (see CMakeLists.txt) and called only
 * after OpenCV's CPU check has found AVX2.
 *
 * OpenCV's installed headers enable only SSE2 in code outside OpenCV's own
 * build; the settings below ask them for their AVX2 intrinsics too, in a
 * namespace of their own (cv::hal_AVX2) so that nothing compiled here is
 * mistaken at link time for the SSE2 versions the rest of the program uses.
 * Keep this file to this loop: everything inline that it pulls in is built
 * for AVX2. */
#include <immintrin.h>

#define CV_CPU_DISPATCH_MODE AVX2
#define CV_AVX 1
#define CV_AVX2 1
#include <opencv2/core/hal/intrin.hpp>

#include "vision/mask_kernel.h"

namespace vision_detail {

namespace {

int mask_avx2(const unsigned char* px, unsigned char* out, int n, const ChannelRuns& runs) {
  return mask_runs<cv::v_uint8x32>(px, out, n, runs,
                                   [](unsigned char v) { return cv::v256_setall_u8(v); });
}

}  // namespace

const MaskKernel mask_kernel_256 = mask_avx2;

}  // namespace vision_detail
