/* check_fused_formulas.cpp -- run by the build (CMake's try_run) against the
 * OpenCV it links: do the fused passes' conversions (hsv_kernel.h,
 * ycc_kernel.h), at the baseline vector width and pixel by pixel, give
 * OpenCV's own 8-bit values for every one of the 2^24 colours, for BGR and
 * RGB, for each code they serve? Prints a line per pass; the exit status
 * has bit 0 set if the HSV pass differs, bit 1 if the YCrCb/YUV one does. */
#include <cstdio>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "vision/hsv_kernel.h"
#include "vision/ycc_kernel.h"

namespace {

// Compares convert (n pixels from px to out) with cvtColor(code) over all
// colours, rows of 4096 through the vector loop, then every pixel alone.
bool same_as_opencv(const cv::Mat& colours, int code, const char* name,
                    const std::function<void(const uchar*, uchar*, int)>& convert) {
  cv::Mat want, got(colours.size(), CV_8UC3);
  cv::cvtColor(colours, want, code);
  for (const int n : {4096, 1}) {
    for (int i = 0; i < (1 << 24) / n; ++i)
      convert(colours.data + 3 * static_cast<size_t>(i) * n,
              got.data + 3 * static_cast<size_t>(i) * n, n);
    if (std::memcmp(want.data, got.data, 3 * (size_t{1} << 24)) == 0) continue;
    for (int i = 0; i < 1 << 24; ++i) {
      const uchar* w = want.data + 3 * static_cast<size_t>(i);
      const uchar* g = got.data + 3 * static_cast<size_t>(i);
      if (std::memcmp(w, g, 3) != 0) {
        const uchar* p = colours.data + 3 * static_cast<size_t>(i);
        std::printf("%s (%s): pixel %d,%d,%d gives %d,%d,%d, OpenCV %d,%d,%d\n", name,
                    n > 1 ? "vectors" : "one by one", p[0], p[1], p[2], g[0], g[1], g[2], w[0],
                    w[1], w[2]);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main() {
  cv::setNumThreads(1);
  cv::Mat colours(4096, 4096, CV_8UC3);
  for (int i = 0; i < 1 << 24; ++i) {
    uchar* p = colours.data + 3 * static_cast<size_t>(i);
    p[0] = static_cast<uchar>(i), p[1] = static_cast<uchar>(i >> 8),
    p[2] = static_cast<uchar>(i >> 16);
  }
  int status = 0;

  const struct {
    int code, blue, hue_range;
    const char* name;
  } hsv[] = {{cv::COLOR_BGR2HSV, 0, 180, "COLOR_BGR2HSV"},
             {cv::COLOR_RGB2HSV, 2, 180, "COLOR_RGB2HSV"},
             {cv::COLOR_BGR2HSV_FULL, 0, 256, "COLOR_BGR2HSV_FULL"},
             {cv::COLOR_RGB2HSV_FULL, 2, 256, "COLOR_RGB2HSV_FULL"}};
  for (const auto& c : hsv)
    if (!same_as_opencv(colours, c.code, c.name, [&](const uchar* px, uchar* out, int n) {
          vision_detail::hsv_convert(px, out, n, c.blue, c.hue_range);
        })) {
      status |= 1;
      break;
    }
  if (!(status & 1)) std::printf("HSV: OpenCV %s's values for all 2^24 colours\n", CV_VERSION);

  const struct {
    int code;
    vision_detail::YccTest test;
    const char* name;
  } ycc[] = {{cv::COLOR_BGR2YCrCb, {0, 11682, 9241, false, {}}, "COLOR_BGR2YCrCb"},
             {cv::COLOR_RGB2YCrCb, {2, 11682, 9241, false, {}}, "COLOR_RGB2YCrCb"},
             {cv::COLOR_BGR2YUV, {0, 14369, 8061, true, {}}, "COLOR_BGR2YUV"},
             {cv::COLOR_RGB2YUV, {2, 14369, 8061, true, {}}, "COLOR_RGB2YUV"}};
  for (const auto& c : ycc)
    if (!same_as_opencv(colours, c.code, c.name, [&](const uchar* px, uchar* out, int n) {
          vision_detail::ycc_convert(px, out, n, c.test);
        })) {
      status |= 2;
      break;
    }
  if (!(status & 2))
    std::printf("YCrCb and YUV: OpenCV %s's values for all 2^24 colours\n", CV_VERSION);
  return status;
}
