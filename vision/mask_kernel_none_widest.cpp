/* mask_kernel_none_widest.cpp -- builds without the 512-bit copy of the mask
 * loops (CPUs other than x86-64, a compiler that cannot build it, or a copy
 * the build could not prove exact): color_binarize then uses the narrower
 * copies. */
#include "vision/mask_kernel.h"

namespace vision_detail {

const Kernels widest_kernels = {};

}  // namespace vision_detail
