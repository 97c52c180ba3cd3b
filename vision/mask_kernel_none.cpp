/* mask_kernel_none.cpp -- builds without a 256-bit mask loop (CPUs other
 * than x86-64, or a compiler without -mavx2): color_binarize then uses its
 * 128-bit loop alone. */
#include "vision/mask_kernel.h"

namespace vision_detail {

const MaskKernel mask_kernel_256 = nullptr;

}  // namespace vision_detail
