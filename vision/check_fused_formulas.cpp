/* check_fused_formulas.cpp -- run by the build (vision/fused_proof.cmake)
 * against the OpenCV it links, once for each copy of the mask loops, built
 * with that copy's file and flags: do the copy's fused conversions (HSV,
 * YCrCb and YUV, XYZ) give OpenCV's own 8-bit values for every one of the
 * 2^24 colours, for BGR and RGB, for each code they serve? The copy is
 * BINBOT_CHECK_KERNELS (base_kernels, wide_kernels, widest_kernels); the
 * baseline one's check also takes every colour through the one-by-one steps
 * that all copies leave the pixels past their last vector to.
 *
 * Prints a line per pass; the exit status has bit 0 set if the HSV pass
 * differs, bit 1 if the YCrCb/YUV one does, bit 2 if the XYZ one does; it is
 * 8 if this CPU cannot run the copy. */
#include <cstdio>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "vision/mask_kernel.h"

#ifndef BINBOT_CHECK_KERNELS
#error "BINBOT_CHECK_KERNELS must name the copy of the loops to check"
#endif

namespace {

using vision_detail::Kernels;

const Kernels& checked = vision_detail::BINBOT_CHECK_KERNELS;

bool cpu_has(const Kernels& k) {
  for (const int feature : k.cpu_features) {
    if (feature == 0) break;
    if (!cv::checkHardwareSupport(feature)) return false;
  }
  return true;
}

// Compares convert (n pixels from px to out) with cvtColor(code) over all
// colours: rows of 4096 through the vector loop and, for the baseline copy,
// every pixel alone too; the rows spread over OpenCV's threads.
bool same_as_opencv(const cv::Mat& colours, int code, const char* name,
                    const std::function<void(const uchar*, uchar*, int)>& convert) {
  cv::Mat want, got(colours.size(), CV_8UC3);
  cv::cvtColor(colours, want, code);
  const bool base = &checked == &vision_detail::base_kernels;
  for (const int n : {4096, 1}) {
    if (n == 1 && !base) break;
    cv::parallel_for_(cv::Range(0, colours.rows), [&](const cv::Range& rows) {
      for (int y = rows.start; y < rows.end; ++y) {
        const uchar* px = colours.ptr<uchar>(y);
        uchar* out = got.ptr<uchar>(y);
        for (int x = 0; x < colours.cols; x += n) convert(px + 3 * x, out + 3 * x, n);
      }
    });
    if (std::memcmp(want.data, got.data, 3 * (size_t{1} << 24)) == 0) continue;
    for (int i = 0; i < 1 << 24; ++i) {
      const uchar* w = want.data + 3 * static_cast<size_t>(i);
      const uchar* g = got.data + 3 * static_cast<size_t>(i);
      if (std::memcmp(w, g, 3) != 0) {
        const uchar* p = colours.data + 3 * static_cast<size_t>(i);
        std::printf("%s: %s (%s): pixel %d,%d,%d gives %d,%d,%d, OpenCV %d,%d,%d\n", checked.name,
                    name, n > 1 ? "vectors" : "one by one", p[0], p[1], p[2], g[0], g[1], g[2],
                    w[0], w[1], w[2]);
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main() {
  if (!cpu_has(checked)) {
    std::printf("%s: this CPU cannot run it\n", checked.name);
    return 8;
  }
  cv::Mat colours(4096, 4096, CV_8UC3);
  for (int i = 0; i < 1 << 24; ++i) {
    uchar* p = colours.data + 3 * static_cast<size_t>(i);
    p[0] = static_cast<uchar>(i), p[1] = static_cast<uchar>(i >> 8),
    p[2] = static_cast<uchar>(i >> 16);
  }
  int status = 0;
  const auto report = [&status](int bit, const char* pass) {
    if (!(status & bit))
      std::printf("%s: %s: OpenCV %s's values for all 2^24 colours\n", checked.name, pass,
                  CV_VERSION);
  };

  const struct {
    int code, blue, hue_range;
    const char* name;
  } hsv[] = {{cv::COLOR_BGR2HSV, 0, 180, "COLOR_BGR2HSV"},
             {cv::COLOR_RGB2HSV, 2, 180, "COLOR_RGB2HSV"},
             {cv::COLOR_BGR2HSV_FULL, 0, 256, "COLOR_BGR2HSV_FULL"},
             {cv::COLOR_RGB2HSV_FULL, 2, 256, "COLOR_RGB2HSV_FULL"}};
  for (const auto& c : hsv)
    if (!same_as_opencv(colours, c.code, c.name, [&](const uchar* px, uchar* out, int n) {
          checked.hsv_convert(px, out, n, c.blue, c.hue_range);
        })) {
      status |= 1;
      break;
    }
  report(1, "HSV");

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
          checked.ycc_convert(px, out, n, c.test);
        })) {
      status |= 2;
      break;
    }
  report(2, "YCrCb and YUV");

  const struct {
    int code, blue;
    const char* name;
  } xyz[] = {{cv::COLOR_BGR2XYZ, 0, "COLOR_BGR2XYZ"}, {cv::COLOR_RGB2XYZ, 2, "COLOR_RGB2XYZ"}};
  for (const auto& c : xyz)
    if (!same_as_opencv(colours, c.code, c.name, [&](const uchar* px, uchar* out, int n) {
          checked.xyz_convert(px, out, n, c.blue);
        })) {
      status |= 4;
      break;
    }
  report(4, "XYZ");
  return status;
}
