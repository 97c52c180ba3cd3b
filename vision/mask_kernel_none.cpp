/* mask_kernel_none.cpp -- builds without a copy of the mask loops for a CPU
 * extension (CPUs other than x86-64 and 32-bit ARM, or a compiler that
 * cannot build the copy): color_binarize then uses its baseline loops. */
#include "vision/mask_kernel.h"

namespace vision_detail {

const Kernels wide_kernels = {0, nullptr, nullptr, nullptr};

}  // namespace vision_detail
