/* mask_kernel_avx512.cpp -- the mask loops with 512-bit vectors, for x86-64
 * CPUs with AVX-512 F, BW, VL, DQ and VBMI (and FMA). Compiled with the
 * matching -m flags (see CMakeLists.txt) and called only where the CPU has
 * all of them (kernel_copy.cpp).
 *
 * As in mask_kernel_avx2.cpp, OpenCV's headers are asked for their AVX-512
 * intrinsics in a namespace of their own (cv::hal_AVX512_SKX); everything
 * inline that this file pulls in is built for AVX-512, so keep it to these
 * loops. OpenCV's own VBMI form of its 3-channel deinterleave (4.6) gives
 * wrong bytes, so its VBMI switch stays off here: the HSV pass has a
 * deinterleave of its own (hsv_kernel_avx512.h), the others use OpenCV's
 * AVX-512 BW one. */
// GCC 12's AVX-512 headers trip its own -Wmaybe-uninitialized on the
// undefined vectors some of their intrinsics start from.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#define CV_CPU_DISPATCH_MODE AVX512_SKX
#define CV_AVX 1
#define CV_AVX2 1
#define CV_FMA3 1
#define CV_AVX_512F 1
#define CV_AVX_512BW 1
#define CV_AVX_512VL 1
#define CV_AVX_512DQ 1
#define CV_AVX512_SKX 1
#include <opencv2/core/hal/intrin.hpp>

#include "vision/hsv_kernel.h"
#include "vision/hsv_kernel_avx512.h"
#include "vision/mask_kernel.h"
#include "vision/xyz_kernel.h"
#include "vision/ycc_kernel.h"

#if !CV_SIMD512
#error "mask_kernel_avx512.cpp must be compiled with AVX-512 enabled"
#endif

namespace vision_detail {

const Kernels widest_kernels = {"avx512",
                                {CV_CPU_AVX_512F, CV_CPU_AVX_512BW, CV_CPU_AVX_512VL,
                                 CV_CPU_AVX_512DQ, CV_CPU_AVX_512VBMI, CV_CPU_FMA3, 0},
                                mask_runs,
                                avx512::hsv_mask,
                                ycc_mask,
                                xyz_mask,
                                avx512::hsv_convert,
                                ycc_convert,
                                xyz_convert};

}  // namespace vision_detail
