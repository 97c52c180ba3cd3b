/* mask_kernel_base.cpp -- the mask loops with the vectors of the build's
 * baseline: 128 bits (SSE2 on x86-64, NEON on arm64), or OpenCV's scalar
 * emulation of them where the baseline has none (32-bit ARM without NEON). */
#include <opencv2/core.hpp>  // what OpenCV's scalar emulation of its vectors uses
#include <opencv2/core/hal/intrin.hpp>

#include "vision/hsv_kernel.h"
#include "vision/mask_kernel.h"
#include "vision/xyz_kernel.h"
#include "vision/ycc_kernel.h"

namespace vision_detail {

const Kernels base_kernels = {"base",   {0},         mask_runs,   hsv_mask,   ycc_mask,
                              xyz_mask, hsv_convert, ycc_convert, xyz_convert};

}  // namespace vision_detail
