/* mask_kernel_avx2.cpp -- the mask loops with 256-bit vectors, for x86-64
 * CPUs with AVX2. Compiled with -mavx2 (see CMakeLists.txt) and called only
 * after OpenCV's CPU check has found AVX2.
 *
 * OpenCV's installed headers enable only SSE2 in code outside OpenCV's own
 * build; the settings below ask them for their AVX2 intrinsics too, in a
 * namespace of their own (cv::hal_AVX2) so that nothing compiled here is
 * mistaken at link time for the SSE2 versions the rest of the program uses.
 * Keep this file to these loops: everything inline that it pulls in is built
 * for AVX2. */
#include <immintrin.h>

#define CV_CPU_DISPATCH_MODE AVX2
#define CV_AVX 1
#define CV_AVX2 1
#include <opencv2/core/hal/intrin.hpp>

#include "vision/hsv_kernel.h"
#include "vision/mask_kernel.h"
#include "vision/ycc_kernel.h"

namespace vision_detail {

const Kernels wide_kernels = {CV_CPU_AVX2, mask_runs, hsv_mask, ycc_mask};

}  // namespace vision_detail
