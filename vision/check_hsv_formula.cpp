/* check_hsv_formula.cpp -- run by the build (CMake's try_run) against the
 * OpenCV it links: do the fused pass's conversion (hsv_kernel.h), at the
 * baseline vector width and pixel by pixel, give OpenCV's own 8-bit HSV
 * values for every one of the 2^24 colours, for BGR and RGB, on both hue
 * scales? Exit status 0 if so; otherwise 1, naming the first difference. */
#include <cstdio>
#include <cstring>
#include <opencv2/core.hpp>
#include <climits>  // for OpenCV's scalar emulation of its vectors
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "vision/hsv_kernel.h"

int main() {
  cv::setNumThreads(1);
  cv::Mat colours(4096, 4096, CV_8UC3);
  for (int i = 0; i < 1 << 24; ++i) {
    uchar* p = colours.data + 3 * static_cast<size_t>(i);
    p[0] = static_cast<uchar>(i), p[1] = static_cast<uchar>(i >> 8), p[2] = static_cast<uchar>(i >> 16);
  }
  const struct {
    int code, blue, hue_range;
    const char* name;
  } codes[] = {{cv::COLOR_BGR2HSV, 0, 180, "COLOR_BGR2HSV"},
               {cv::COLOR_RGB2HSV, 2, 180, "COLOR_RGB2HSV"},
               {cv::COLOR_BGR2HSV_FULL, 0, 256, "COLOR_BGR2HSV_FULL"},
               {cv::COLOR_RGB2HSV_FULL, 2, 256, "COLOR_RGB2HSV_FULL"}};
  cv::Mat want, got(colours.size(), CV_8UC3);
  for (const auto& c : codes) {
    cv::cvtColor(colours, want, c.code);
    // Rows of 4096 pixels through the vector loop; then every pixel alone
    // (n = 1 leaves it all to the scalar steps).
    for (int pass = 0; pass < 2; ++pass) {
      const int n = pass == 0 ? 4096 : 1;
      for (int i = 0; i < (1 << 24) / n; ++i)
        vision_detail::hsv_convert(colours.data + 3 * static_cast<size_t>(i) * n,
                                   got.data + 3 * static_cast<size_t>(i) * n, n, c.blue,
                                   c.hue_range);
      if (std::memcmp(want.data, got.data, 3 * (size_t{1} << 24)) != 0) {
        for (int i = 0; i < 1 << 24; ++i) {
          const uchar* w = want.data + 3 * static_cast<size_t>(i);
          const uchar* g = got.data + 3 * static_cast<size_t>(i);
          if (std::memcmp(w, g, 3) != 0) {
            const uchar* p = colours.data + 3 * static_cast<size_t>(i);
            std::printf("%s (%s): pixel %d,%d,%d gives %d,%d,%d, OpenCV %d,%d,%d\n", c.name,
                        pass == 0 ? "vectors" : "one by one", p[0], p[1], p[2], g[0], g[1], g[2],
                        w[0], w[1], w[2]);
            return 1;
          }
        }
      }
    }
  }
  std::printf("gives OpenCV %s's values for all 2^24 colours\n", CV_VERSION);
  return 0;
}
