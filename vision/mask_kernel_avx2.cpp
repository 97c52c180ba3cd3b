/* mask_kernel_avx2.cpp -- the mask loops with 256-bit vectors, for x86-64
 * CPUs with AVX2 and FMA. Compiled with -mavx2 -mfma (see CMakeLists.txt)
 * and called only where the CPU has both (kernel_copy.cpp).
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
#define CV_FMA3 1
#include <opencv2/core/hal/intrin.hpp>

#include "vision/hsv_kernel.h"
#include "vision/hsv_kernel_avx2.h"
#include "vision/mask_kernel.h"
#include "vision/xyz_kernel.h"
#include "vision/ycc_kernel.h"

namespace vision_detail {

const Kernels wide_kernels = {"avx2",
                              {CV_CPU_AVX2, CV_CPU_FMA3, 0},
                              mask_runs,
                              avx2::hsv_mask,
                              ycc_mask,
                              xyz_mask,
                              avx2::hsv_convert,
                              ycc_convert,
                              xyz_convert};

}  // namespace vision_detail
