/* mask_kernel_none.cpp -- builds without a copy of the mask loops for a CPU
 * extension (CPUs other than x86-64 and 32-bit ARM, a compiler that cannot
 * build the copy, or a copy the build could not prove exact): color_binarize
 * then uses its baseline loops. */
#include "vision/mask_kernel.h"

namespace vision_detail {

const Kernels wide_kernels = {};

}  // namespace vision_detail
