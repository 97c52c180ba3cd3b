/* color_binarize.cpp -- colour-range binarisation.
 *
 * The mask is defined by the range rule alone, and the rule is evaluated
 * exactly once per value and channel: the 256 possible values of each channel
 * are classified into a table on every call, and the pixels are then tested
 * through what those tables say, never against the double bounds.
 *
 * Why it is faster than converting the whole frame and then thresholding it
 * with look-ups, splits and ANDs:
 *   - The frame is converted in stripes of rows into a small buffer that stays
 *     in cache, and each stripe is masked straight away: the converted frame
 *     never travels through memory.
 *   - The range rule gives each channel one run of values on the 0..255
 *     circle (a plain range is a run; a wrapped range is a run through 255
 *     and 0). Read off the table as its start s and length n, the run turns
 *     "v is in range" into uchar(v - s) <= n - 1, one subtraction and one
 *     comparison for 16 or 32 pixels at a time (mask_kernel.h). Whatever the
 *     vector loop leaves over at the end of a row goes through the tables.
 *   - The stripes are spread over OpenCV's threads (cv::parallel_for_).
 * Conversions whose output row does not depend on its own input row alone
 * (Bayer demosaicing, the YUV 4:2:0 layouts) are converted whole first and
 * then masked in parallel.
 *
 * The 8-bit HSV codes from three channels, the ones a camera searched for
 * red needs, go further: one pass converts and tests each pixel in
 * registers, and the converted image is never written at all
 * (hsv_kernel.h); so do the YCrCb, YUV and XYZ codes, whose integer
 * formulas are as easy (ycc_kernel.h, xyz_kernel.h). Each gives OpenCV's
 * own 8-bit conversion bit for bit; the build proves that against the
 * OpenCV it links, for each copy of the loops (BINBOT_FUSED_HSV,
 * BINBOT_FUSED_YCC, BINBOT_FUSED_XYZ), and leaves out a pass or a copy
 * where it cannot.
 */
#include "vision/color_binarize.h"

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>

#include "vision/color_binarize_detail.h"
#include "vision/hsv_kernel.h"
#include "vision/mask_kernel.h"
#include "vision/xyz_kernel.h"
#include "vision/ycc_kernel.h"

namespace {

bool in_range(double v, double lower, double upper) {
  return lower <= upper ? (lower <= v && v <= upper) : (v >= lower || v <= upper);
}

using vision_detail::base_kernels;
using vision_detail::Kernels;

// The ranges of the three channels: for each, the table of the 256 values
// and the run on the 0..255 circle that the table forms.
struct RangeTest {
  uchar table[3][256];  // 255 in range, 0 not
  vision_detail::ChannelRuns runs;
  const Kernels* kernels;  // the copy of the loops this call uses
};

RangeTest make_test(const cv::Scalar& lower, const cv::Scalar& upper) {
  RangeTest t;
  t.runs.keep = 255;
  for (int c = 0; c < 3; ++c) {
    uchar* table = t.table[c];
    int count = 0;
    for (int i = 0; i < 256; ++i) {
      table[i] = in_range(i, lower[c], upper[c]) ? 255 : 0;
      count += table[i] ? 1 : 0;
    }
    // The run starts at the value in range whose predecessor on the circle
    // is not; with every value in range it starts anywhere, say at 0.
    int start = 0;
    if (count > 0 && count < 256)
      while (!(table[start] && !table[(start + 255) & 255])) ++start;
    t.runs.start[c] = static_cast<uchar>(start);
    t.runs.last[c] = static_cast<uchar>(count > 0 ? count - 1 : 0);
    if (count == 0) t.runs.keep = 0;
  }
  t.kernels = &vision_detail::copy_in_use();
  return t;
}

// Mask of n converted pixels (3 interleaved channels): as many as possible
// a whole vector of the call's copy at a time, then 16 at a time, the rest
// through the tables.
void mask_pixels(const uchar* px, uchar* out, int n, const RangeTest& t) {
  int x = t.kernels->mask(px, out, n, t.runs);
  if (t.kernels != &base_kernels) x += base_kernels.mask(px + 3 * x, out + x, n - x, t.runs);
  const uchar* t0 = t.table[0];
  const uchar* t1 = t.table[1];
  const uchar* t2 = t.table[2];
  for (; x < n; ++x) out[x] = t0[px[3 * x]] & t1[px[3 * x + 1]] & t2[px[3 * x + 2]];
}

// The YUV 4:2:2 layouts to colour (UYVY, VYUY, YUY2, YVYU), with or without
// alpha: two pixels share their chroma, so the width must be even.
bool paired_layout(int code) {
  return code >= cv::COLOR_YUV2RGB_UYVY && code <= cv::COLOR_YUV2BGRA_YVYU;
}

// Conversions in which every output row depends on its own input row only,
// so that converting a stripe of rows gives exactly the rows that converting
// the whole image gives: per-pixel conversions, and the 4:2:2 YUV layouts
// (whose pixels come in pairs within a row). Everything else, Bayer
// demosaicing above all (each pixel made from the rows above and below it),
// is converted whole; so is any code this list does not know, which is
// never wrong, only slower.
bool converts_row_by_row(int code) {
  switch (code) {
    case cv::COLOR_BGR2BGRA:  // rearrangements and gray to colour
    case cv::COLOR_BGRA2BGR:
    case cv::COLOR_BGR2RGBA:
    case cv::COLOR_RGBA2BGR:
    case cv::COLOR_BGR2RGB:
    case cv::COLOR_BGRA2RGBA:
    case cv::COLOR_GRAY2BGR:
    case cv::COLOR_GRAY2BGRA:
    case cv::COLOR_BGR5652BGR:  // packed 16-bit pixels
    case cv::COLOR_BGR5652RGB:
    case cv::COLOR_BGR5652BGRA:
    case cv::COLOR_BGR5652RGBA:
    case cv::COLOR_BGR5552BGR:
    case cv::COLOR_BGR5552RGB:
    case cv::COLOR_BGR5552BGRA:
    case cv::COLOR_BGR5552RGBA:
      return true;
    default:
      break;
  }
  // XYZ, YCrCb and HSV from colour (32..41); Lab (44, 45); Luv, HLS and the
  // ways back (50..61); the _FULL and linear-RGB variants and YUV 4:4:4
  // (66..85). The Bayer codes between them (46..49, 62..65) are left out.
  if (code >= cv::COLOR_BGR2XYZ && code <= cv::COLOR_RGB2HSV) return true;
  if (code == cv::COLOR_BGR2Lab || code == cv::COLOR_RGB2Lab) return true;
  if (code >= cv::COLOR_BGR2Luv && code <= cv::COLOR_HLS2RGB) return true;
  if (code >= cv::COLOR_BGR2HSV_FULL && code <= cv::COLOR_YUV2RGB) return true;
  // YUV 4:2:2 to colour (UYVY, VYUY, YUY2, YVYU), with or without alpha.
  if (paired_layout(code)) return true;
  return false;
}

// The fused pass's view of a code: blue's place and the hue scale; false
// for the codes it does not do.
bool fused_hsv(int code, int& blue, int& hue_range) {
  switch (code) {
    case cv::COLOR_BGR2HSV:
      blue = 0, hue_range = 180;
      return true;
    case cv::COLOR_RGB2HSV:
      blue = 2, hue_range = 180;
      return true;
    case cv::COLOR_BGR2HSV_FULL:
      blue = 0, hue_range = 256;
      return true;
    case cv::COLOR_RGB2HSV_FULL:
      blue = 2, hue_range = 256;
      return true;
    default:
      return false;
  }
}

// The same for the fused XYZ pass.
bool fused_xyz(int code, vision_detail::XyzTest& t) {
  switch (code) {
    case cv::COLOR_BGR2XYZ:
      t.blue = 0;
      return true;
    case cv::COLOR_RGB2XYZ:
      t.blue = 2;
      return true;
    default:
      return false;
  }
}

// The same for the fused YCrCb and YUV pass.
bool fused_ycc(int code, vision_detail::YccTest& t) {
  switch (code) {
    case cv::COLOR_BGR2YCrCb:
      t.blue = 0, t.red_factor = 11682, t.blue_factor = 9241, t.yuv_order = false;
      return true;
    case cv::COLOR_RGB2YCrCb:
      t.blue = 2, t.red_factor = 11682, t.blue_factor = 9241, t.yuv_order = false;
      return true;
    case cv::COLOR_BGR2YUV:
      t.blue = 0, t.red_factor = 14369, t.blue_factor = 8061, t.yuv_order = true;
      return true;
    case cv::COLOR_RGB2YUV:
      t.blue = 2, t.red_factor = 14369, t.blue_factor = 8061, t.yuv_order = true;
      return true;
    default:
      return false;
  }
}

// Mask of n BGR or RGB pixels converted on the way: the vector loops
// first, the rest one by one through the tables. convert(p, c0, c1, c2)
// gives one pixel's three channels in the target space.
template <auto Kernels::*kernel, class Test, class Convert>
void converted_mask_pixels(const uchar* px, uchar* out, int n, const Test& ct, const RangeTest& t,
                           Convert convert) {
  int x = (t.kernels->*kernel)(px, out, n, ct);
  if (t.kernels != &base_kernels) x += (base_kernels.*kernel)(px + 3 * x, out + x, n - x, ct);
  for (; x < n; ++x) {
    int c0, c1, c2;
    convert(px + 3 * x, c0, c1, c2);
    out[x] = t.table[0][c0] & t.table[1][c1] & t.table[2][c2];
  }
}

// ... to YCrCb or YUV.
void ycc_mask_pixels(const uchar* px, uchar* out, int n, const vision_detail::YccTest& yt,
                     const RangeTest& t) {
  converted_mask_pixels<&Kernels::ycc>(
      px, out, n, yt, t, [&yt](const uchar* p, int& c0, int& c1, int& c2) {
        vision_detail::ycc_scalar(p[yt.blue], p[1], p[yt.blue ^ 2], yt, c0, c1, c2);
      });
}

// ... to XYZ.
void xyz_mask_pixels(const uchar* px, uchar* out, int n, const vision_detail::XyzTest& xt,
                     const RangeTest& t) {
  converted_mask_pixels<&Kernels::xyz>(
      px, out, n, xt, t, [&xt](const uchar* p, int& c0, int& c1, int& c2) {
        vision_detail::xyz_scalar(p[xt.blue], p[1], p[xt.blue ^ 2], c0, c1, c2);
      });
}

// ... to HSV.
void hsv_mask_pixels(const uchar* px, uchar* out, int n, const vision_detail::HsvTest& ht,
                     const RangeTest& t) {
  converted_mask_pixels<&Kernels::hsv>(
      px, out, n, ht, t, [&ht](const uchar* p, int& h, int& s, int& v) {
        vision_detail::hsv_scalar(p[ht.blue], p[1], p[ht.blue ^ 2], ht.hue_range, h, s, v);
      });
}

void check_converted(const cv::Mat& converted, cv::Size size) {
  CV_CheckTypeEQ(converted.type(), CV_8UC3, "the conversion must give three 8-bit channels");
  CV_Check(converted.size(), converted.size() == size,
           "the conversion must keep the source's width and height");
}

// Rows y0..y1 of dst from the rows of converted starting at c0; in one run
// where both hold their rows without gaps.
void mask_rows(const cv::Mat& converted, int c0, cv::Mat& dst, int y0, int y1, const RangeTest& t) {
  const int width = dst.cols;
  if (dst.step[0] == static_cast<size_t>(width) &&
      converted.step[0] == 3 * static_cast<size_t>(width)) {
    mask_pixels(converted.ptr<uchar>(c0), dst.ptr<uchar>(y0), width * (y1 - y0), t);
    return;
  }
  for (int y = y0; y < y1; ++y)
    mask_pixels(converted.ptr<uchar>(c0 + y - y0), dst.ptr<uchar>(y), width, t);
}

#ifdef BINBOT_FUSED_HSV
constexpr bool kFusedHsv = true;
#else
constexpr bool kFusedHsv = false;
#endif
#ifdef BINBOT_FUSED_YCC
constexpr bool kFusedYcc = true;
#else
constexpr bool kFusedYcc = false;
#endif
#ifdef BINBOT_FUSED_XYZ
constexpr bool kFusedXyz = true;
#else
constexpr bool kFusedXyz = false;
#endif

constexpr int kStripePixels = 8192;  // a converted stripe of 24 KB: fits a first-level cache
// Fewer stripes than this are done on the caller's thread alone: before the
// other threads would have woken up, it has finished them.
constexpr int kMinParallelStripes = 4;

// ThreadSanitizer cannot see inside OpenCV's thread pool (a library built
// without it) that the workers start after the caller's writes and finish
// before cv::parallel_for_ returns. In a ThreadSanitizer build these two
// tell it so; elsewhere the weak references stay null.
extern "C" void __tsan_acquire(void* addr) __attribute__((weak));
extern "C" void __tsan_release(void* addr) __attribute__((weak));

void sanitizer_acquire(const void* addr) {
  if (__tsan_acquire) __tsan_acquire(const_cast<void*>(addr));
}
void sanitizer_release(const void* addr) {
  if (__tsan_release) __tsan_release(const_cast<void*>(addr));
}

// The loop body handed to OpenCV's threads: its first act in a worker is to
// take up what the caller wrote, its last to hand over what it wrote.
template <class Body>
class StripeLoop : public cv::ParallelLoopBody {
 public:
  explicit StripeLoop(const Body& body) : body_(body) {}
  void operator()(const cv::Range& range) const override {
    sanitizer_acquire(&started_);
    body_(range);
    sanitizer_release(&finished_);
  }
  const void* started() const { return &started_; }
  const void* finished() const { return &finished_; }

 private:
  const Body& body_;
  char started_ = 0, finished_ = 0;
};

// body(range of stripe numbers) over stripes 0..n-1.
template <class Body>
void for_stripes(int n, const Body& body) {
  if (n < kMinParallelStripes) {
    body(cv::Range(0, n));
    return;
  }
  const StripeLoop<Body> loop(body);
  sanitizer_release(loop.started());
  cv::parallel_for_(cv::Range(0, n), loop, n);
  sanitizer_acquire(loop.finished());
}

void binarize(const cv::Mat& src, cv::Mat& dst, int code, const cv::Scalar& lower,
              const cv::Scalar& upper) {
  CV_Assert(!src.empty());
  CV_CheckDepthEQ(src.depth(), CV_8U, "the source must be 8-bit");
  CV_CheckTypeEQ(dst.type(), CV_8UC1, "the destination must be single-channel 8-bit");
  CV_Check(dst.size(), dst.size() == src.size(),
           "the destination must have the source's width and height");
  // OpenCV converts an odd-width 4:2:2 image, pairing each row's last pixel
  // with whatever follows it, differently from run to run when it spreads
  // the work over threads: no mask of it would mean anything.
  CV_Check(src.cols, !paired_layout(code) || src.cols % 2 == 0,
           "a 4:2:2 image must have an even width");

  const RangeTest test = make_test(lower, upper);
  const int width = src.cols, height = src.rows;
  const int stripe_rows = std::min(vision_detail::stripe_rows(width), height);
  const int stripes = (height + stripe_rows - 1) / stripe_rows;

  const vision_detail::Route route = vision_detail::route_of(code, src.type());
  if (route == vision_detail::Route::kFused) {
    // A channel with no value in range leaves nothing to convert.
    if (!test.runs.keep) {
      dst.setTo(0);
      return;
    }
    vision_detail::HsvTest hsv_test;
    vision_detail::YccTest ycc_test;
    vision_detail::XyzTest xyz_test;
    const bool hsv = fused_hsv(code, hsv_test.blue, hsv_test.hue_range);
    const bool xyz = !hsv && fused_xyz(code, xyz_test);
    if (!hsv && !xyz) fused_ycc(code, ycc_test);
    // hue_range is set for the HSV codes only.
    if (hsv) hsv_test.runs = vision_detail::hsv_test_runs(test.runs, hsv_test.hue_range);
    ycc_test.runs = xyz_test.runs = test.runs;
    const auto pixels = [&](const uchar* px, uchar* out, int n) {
      if (hsv)
        hsv_mask_pixels(px, out, n, hsv_test, test);
      else if (xyz)
        xyz_mask_pixels(px, out, n, xyz_test, test);
      else
        ycc_mask_pixels(px, out, n, ycc_test, test);
    };
    const bool contiguous = src.isContinuous() && dst.isContinuous();
    for_stripes(stripes, [&](const cv::Range& range) {
      const int y0 = range.start * stripe_rows, y1 = std::min(height, range.end * stripe_rows);
      if (contiguous) {
        pixels(src.ptr<uchar>(y0), dst.ptr<uchar>(y0), width * (y1 - y0));
        return;
      }
      for (int y = y0; y < y1; ++y) pixels(src.ptr<uchar>(y), dst.ptr<uchar>(y), width);
    });
    return;
  }

  if (route == vision_detail::Route::kWhole) {
    cv::Mat converted;
    cv::cvtColor(src, converted, code, 3);
    check_converted(converted, src.size());
    for_stripes(stripes, [&](const cv::Range& range) {
      const int y0 = range.start * stripe_rows, y1 = std::min(height, range.end * stripe_rows);
      mask_rows(converted, y0, dst, y0, y1, test);
    });
    return;
  }

  // Let cvtColor judge the code and the source on one row before any worker
  // starts: a bad call fails here, on the caller's thread, before a write
  // (with some of OpenCV's thread back-ends, an exception thrown in a worker
  // would end the program).
  {
    cv::Mat probe;
    cv::cvtColor(src.rowRange(0, 1), probe, code, 3);
    check_converted(probe, cv::Size(width, 1));
  }

  for_stripes(stripes, [&](const cv::Range& range) {
    cv::Mat buffer(stripe_rows, width, CV_8UC3);
    for (int i = range.start; i < range.end; ++i) {
      const int y0 = i * stripe_rows, y1 = std::min(height, y0 + stripe_rows);
      cv::Mat converted = buffer.rowRange(0, y1 - y0);
      cv::cvtColor(src.rowRange(y0, y1), converted, code, 3);
      mask_rows(converted, 0, dst, y0, y1, test);
    }
  });
}

}  // namespace

vision_detail::Route vision_detail::route_of(int code, int source_type) {
  int blue, hue_range;
  vision_detail::YccTest ycc;
  vision_detail::XyzTest xyz;
  if (CV_MAT_DEPTH(source_type) == CV_8U && CV_MAT_CN(source_type) == 3 &&
      ((kFusedHsv && fused_hsv(code, blue, hue_range)) || (kFusedYcc && fused_ycc(code, ycc)) ||
       (kFusedXyz && fused_xyz(code, xyz))))
    return Route::kFused;
  return converts_row_by_row(code) ? Route::kStripes : Route::kWhole;
}

int vision_detail::stripe_rows(int width) {
  return std::max(1, kStripePixels / std::max(1, width));
}

extern "C" void color_binarize(IplImage* source, CvArr* destination, int code, CvScalar lower,
                               CvScalar upper) {
  CV_Assert(source != nullptr && destination != nullptr);
  const cv::Mat src = cv::cvarrToMat(source);
  cv::Mat dst = cv::cvarrToMat(destination);
  binarize(src, dst, code, cv::Scalar(lower), cv::Scalar(upper));
}

void color_binarize(const cv::Mat& source, cv::Mat& destination, int code, const cv::Scalar& lower,
                    const cv::Scalar& upper) {
  if (destination.empty()) destination.create(source.size(), CV_8UC1);
  binarize(source, destination, code, lower, upper);
}
