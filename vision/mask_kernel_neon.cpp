/* mask_kernel_neon.cpp -- the mask loops with NEON, for 32-bit ARM CPUs
 * that have it. Debian's 32-bit ARM baseline (ARMv7 with VFP) has no NEON,
 * so the rest of the build gets OpenCV's scalar emulation of its vectors;
 * this file alone is compiled with -mfpu=neon (see CMakeLists.txt), and its
 * loops are called only after OpenCV's CPU check has found NEON.
 *
 * The dispatch mode puts OpenCV's NEON intrinsics in a namespace of their
 * own (cv::hal_NEON), so that nothing compiled here is mistaken at link time
 * for the emulated versions the rest of the program uses. Keep this file to
 * these loops: everything inline that it pulls in is built for NEON. */
#include <climits>  // for OpenCV's headers

#define CV_CPU_DISPATCH_MODE NEON
#include <opencv2/core/hal/intrin.hpp>

#include "vision/hsv_kernel.h"
#include "vision/mask_kernel.h"
#include "vision/xyz_kernel.h"
#include "vision/ycc_kernel.h"

#if !CV_NEON
#error "mask_kernel_neon.cpp must be compiled with NEON enabled (-mfpu=neon)"
#endif

namespace vision_detail {

const Kernels wide_kernels = {"neon",   {CV_CPU_NEON, 0}, mask_runs,   hsv_mask,   ycc_mask,
                              xyz_mask, hsv_convert,      ycc_convert, xyz_convert};

}  // namespace vision_detail
