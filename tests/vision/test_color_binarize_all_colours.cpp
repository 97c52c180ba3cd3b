/* The fused passes of color_binarize (HSV; YCrCb and YUV; XYZ) against
 * OpenCV's own conversion followed by the range rule, over every one of the
 * 2^24 colours (a 4096x4096 image of every colour once), for a table of
 * bounds, for each of the codes they serve; with every copy of their loops
 * this CPU runs, each forced in turn; and that they are what runs here, the
 * baseline copy with OpenCV's optimisations off. Under ThreadSanitizer and under an
 * emulator a spread-out sixteenth of the colours (see below). */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "tests/testkit/wall_clock.h"
#include "tests/vision/reference_binarize.h"
#include "vision/color_binarize.h"
#include "vision/color_binarize_detail.h"
#include "vision/hsv_kernel.h"
#include "vision/xyz_kernel.h"
#include "vision/ycc_kernel.h"

namespace {

using vision_detail::Route;

#if defined(__SANITIZE_THREAD__)
#define BINBOT_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BINBOT_UNDER_TSAN 1
#endif
#endif

// ThreadSanitizer checks every access of these loops and takes minutes over
// each code's 2^24 colours. What that build looks for, a race between the
// threads of a pass, shows as well on an image of a sixteenth of the size,
// still a hundred stripes and more spread over the threads: every 17th
// colour, so that each channel still takes all of its 256 values.
//
// Under an emulator (qemu-user runs a cross build's tests) the same: every
// code's 2^24 colours cost a minute or two there, and the build has already
// run each copy's conversions on every colour on that emulator (the proof
// of vision/fused_proof.cmake), so what is left to show here, the range rule
// and the masks, is shown on the spread sixteenth. Every other build checks
// every colour.
struct Sample {
  int side, step;
};

Sample colour_sample() {
#ifdef BINBOT_UNDER_TSAN
  const bool spread = true;
#else
  const bool spread = testkit::under_emulator();
#endif
  return spread ? Sample{1024, 17} : Sample{4096, 1};
}

const cv::Mat& all_colours() {
  static const cv::Mat img = [] {
    const Sample sample = colour_sample();
    cv::Mat m(sample.side, sample.side, CV_8UC3);
    for (int k = 0; k < sample.side * sample.side; ++k) {
      const int i = static_cast<int>((static_cast<unsigned>(k) * sample.step) & 0xffffffu);
      uchar* p = m.data + 3 * static_cast<size_t>(k);
      p[0] = static_cast<uchar>(i), p[1] = static_cast<uchar>(i >> 8);
      p[2] = static_cast<uchar>(i >> 16);
    }
    return m;
  }();
  return img;
}

// OpenCV's thread pool is a library built without ThreadSanitizer, which so
// cannot see that the workers start after the caller's writes and finish
// before cv::parallel_for_ returns; in that build these two tell it so, as
// color_binarize does for its own loops. Elsewhere the weak references stay
// null.
extern "C" void __tsan_acquire(void* addr) __attribute__((weak));
extern "C" void __tsan_release(void* addr) __attribute__((weak));

// body(range of rows) over rows 0..n-1, on OpenCV's threads.
template <class Body>
void parallel_rows(int n, const Body& body) {
  class Loop : public cv::ParallelLoopBody {
   public:
    explicit Loop(const Body& body) : body_(body) {}
    void operator()(const cv::Range& rows) const override {
      if (__tsan_acquire) __tsan_acquire(const_cast<char*>(&started_));
      body_(rows);
      if (__tsan_release) __tsan_release(const_cast<char*>(&finished_));
    }
    char* started() const { return const_cast<char*>(&started_); }
    char* finished() const { return const_cast<char*>(&finished_); }

   private:
    const Body& body_;
    char started_ = 0, finished_ = 0;
  };
  const Loop loop(body);
  if (__tsan_release) __tsan_release(loop.started());
  cv::parallel_for_(cv::Range(0, n), loop);
  if (__tsan_acquire) __tsan_acquire(loop.finished());
}

// The range rule on a converted image: spelt out again for the 256 values
// of each channel, then looked up for every pixel, over OpenCV's threads.
void rule_mask(const cv::Mat& converted, const cv::Scalar& lower, const cv::Scalar& upper,
               cv::Mat& mask) {
  uchar in[3][256];
  for (int c = 0; c < 3; ++c)
    for (int v = 0; v < 256; ++v) in[c][v] = reference::in_range(v, lower[c], upper[c]) ? 255 : 0;
  mask.create(converted.size(), CV_8UC1);
  parallel_rows(converted.rows, [&](const cv::Range& rows) {
    for (int y = rows.start; y < rows.end; ++y) {
      const uchar* px = converted.ptr<uchar>(y);
      uchar* out = mask.ptr<uchar>(y);
      for (int x = 0; x < converted.cols; ++x, px += 3)
        out[x] = in[0][px[0]] & in[1][px[1]] & in[2][px[2]];
    }
  });
}

// Mask pixels that differ (the big masks are compared without a third).
int differing(const cv::Mat& a, const cv::Mat& b) {
  return cv::norm(a, b, cv::NORM_INF) == 0 ? 0 : cv::countNonZero(a != b);
}

struct Bounds {
  const char* name;
  cv::Scalar lower, upper;
};

const Bounds kBounds[] = {
    {"red, hue wrapped", {170, 100, 100}, {10, 255, 255}},
    {"red on the full hue scale", {240, 100, 100}, {8, 255, 255}},
    {"everything", {0, 0, 0}, {255, 255, 255}},
    {"everything, bounds beyond the scale", {-5, -1e6, -0.5}, {300, 1e6, 255.5}},
    {"nothing: empty wrapped hue", {300, 0, 0}, {-1, 255, 255}},
    {"nothing: equal fractional saturation", {0, 10.5, 0}, {255, 10.5, 255}},
    {"a single hue", {30, 0, 0}, {30, 255, 255}},
    {"the top hue of each scale", {179, 1, 0}, {179, 255, 255}},
    {"a single saturation and value", {0, 255, 77}, {255, 255, 77}},
    {"fractional bounds", {10.5, 100.5, 50.5}, {20.5, 200.5, 250.5}},
    {"saturation and value wrapped", {0, 200, 240}, {255, 50, 20}},
    {"hue 0 alone", {0, 0, 0}, {0.5, 255, 255}},
};

struct Code {
  int code;
  const char* name;
};

void PrintTo(const Code& c, std::ostream* os) { *os << c.name; }

// The copies of the loops a call can take: each one this CPU runs, forced.
// OpenCV's optimisations off choose the baseline copy (FusedRoute checks
// that), the very loops forced here already, so they are not run over
// every colour a second time.
struct Choice {
  const vision_detail::Kernels* copy;
  std::string name;
};

std::vector<Choice> choices() {
  std::vector<Choice> c;
  for (const vision_detail::Kernels* k : vision_detail::copies())
    if (vision_detail::cpu_runs(*k)) c.push_back({k, std::string(k->name) + " copy"});
  return c;
}

// Makes a choice for the calls that follow, and checks that they take it.
void choose(const Choice& c) {
  vision_detail::force_copy(c.copy);
  ASSERT_EQ(&vision_detail::copy_in_use(), c.copy) << c.name;
}

class AllColours : public ::testing::TestWithParam<Code> {
 protected:
  void TearDown() override { vision_detail::force_copy(nullptr); }
};

TEST_P(AllColours, FusedPassEqualsOpenCvConversionAndTheRangeRule) {
  const cv::Mat& src = all_colours();
  ASSERT_EQ(vision_detail::route_of(GetParam().code, CV_8UC3), Route::kFused);
  cv::Mat converted;
  cv::cvtColor(src, converted, GetParam().code);
  cv::Mat want, got(src.size(), CV_8UC1);
  const std::vector<Choice> ways = choices();
  for (const Bounds& b : kBounds) {
    rule_mask(converted, b.lower, b.upper, want);
    for (const Choice& c : ways) {
      choose(c);
      color_binarize(src, got, GetParam().code, b.lower, b.upper);
      EXPECT_EQ(differing(got, want), 0) << b.name << ", " << c.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Codes, AllColours,
    ::testing::Values(Code{cv::COLOR_BGR2HSV, "BGR2HSV"}, Code{cv::COLOR_RGB2HSV, "RGB2HSV"},
                      Code{cv::COLOR_BGR2HSV_FULL, "BGR2HSV_FULL"},
                      Code{cv::COLOR_RGB2HSV_FULL, "RGB2HSV_FULL"},
                      Code{cv::COLOR_BGR2YCrCb, "BGR2YCrCb"},
                      Code{cv::COLOR_RGB2YCrCb, "RGB2YCrCb"}, Code{cv::COLOR_BGR2YUV, "BGR2YUV"},
                      Code{cv::COLOR_RGB2YUV, "RGB2YUV"}, Code{cv::COLOR_BGR2XYZ, "BGR2XYZ"},
                      Code{cv::COLOR_RGB2XYZ, "RGB2XYZ"}),
    [](const ::testing::TestParamInfo<Code>& p) { return p.param.name; });

// The pixels a vector loop leaves over go one by one through the scalar
// steps; those too must give OpenCV's values for every colour.
TEST(AllColoursOneByOne, ScalarStepsGiveOpenCvValues) {
  const cv::Mat& src = all_colours();
  const vision_detail::YccTest ycrcb = {0, 11682, 9241, false, {}},
                               yuv = {2, 14369, 8061, true, {}};
  const struct {
    int code;
    std::function<void(const uchar*, int&, int&, int&)> convert;
  } codes[] = {
      {cv::COLOR_BGR2HSV,
       [](const uchar* p, int& h, int& s, int& v) {
         vision_detail::hsv_scalar(p[0], p[1], p[2], 180, h, s, v);
       }},
      {cv::COLOR_RGB2HSV_FULL,
       [](const uchar* p, int& h, int& s, int& v) {
         vision_detail::hsv_scalar(p[2], p[1], p[0], 256, h, s, v);
       }},
      {cv::COLOR_BGR2YCrCb,
       [&](const uchar* p, int& a, int& b, int& c) {
         vision_detail::ycc_scalar(p[0], p[1], p[2], ycrcb, a, b, c);
       }},
      {cv::COLOR_RGB2YUV,
       [&](const uchar* p, int& a, int& b, int& c) {
         vision_detail::ycc_scalar(p[2], p[1], p[0], yuv, a, b, c);
       }},
      {cv::COLOR_BGR2XYZ, [](const uchar* p, int& x, int& y,
                             int& z) { vision_detail::xyz_scalar(p[0], p[1], p[2], x, y, z); }},
      {cv::COLOR_RGB2XYZ, [](const uchar* p, int& x, int& y,
                             int& z) { vision_detail::xyz_scalar(p[2], p[1], p[0], x, y, z); }},
  };
  for (const auto& c : codes) {
    cv::Mat want;
    cv::cvtColor(src, want, c.code);
    cv::Mat got(src.size(), CV_8UC3);
    parallel_rows(src.rows, [&](const cv::Range& rows) {
      for (int y = rows.start; y < rows.end; ++y) {
        const uchar* p = src.ptr<uchar>(y);
        uchar* out = got.ptr<uchar>(y);
        for (int x = 0; x < src.cols; ++x, p += 3, out += 3) {
          int c0, c1, c2;
          c.convert(p, c0, c1, c2);
          out[0] = static_cast<uchar>(c0), out[1] = static_cast<uchar>(c1);
          out[2] = static_cast<uchar>(c2);
        }
      }
    });
    EXPECT_EQ(std::memcmp(got.data, want.data, got.total() * 3), 0) << "code " << c.code;
  }
}

// The baseline pass skips a run of pixels none of which can reach the
// saturation's lower bound; here every run holds one value and spread only,
// so a skip that drops a pixel in range shows, for every value, spread and
// bound, whichever copy runs.
TEST(AllColoursSaturation, NoPixelInRangeIsSkipped) {
  constexpr int kCopies = 32;  // whole vectors of one pixel, at every width
  cv::Mat src(1, 256 * 257 / 2 * kCopies, CV_8UC3);
  int i = 0;
  for (int v = 0; v < 256; ++v)
    for (int d = 0; d <= v; ++d)
      for (int k = 0; k < kCopies; ++k, ++i)
        src.at<cv::Vec3b>(0, i) = cv::Vec3b(static_cast<uchar>(v - d), static_cast<uchar>(v),
                                            static_cast<uchar>(v - d / 2));
  src = src.reshape(3, 256 * 257 / 2);
  cv::Mat converted, sat;
  cv::cvtColor(src, converted, cv::COLOR_BGR2HSV);
  cv::extractChannel(converted, sat, 1);
  cv::Mat got(src.size(), CV_8UC1), want;
  for (const Choice& c : choices()) {
    choose(c);
    for (int lower = 1; lower < 256; ++lower) {
      const cv::Scalar lo(0, lower, 0), hi(255, 255, 255);
      color_binarize(src, got, cv::COLOR_BGR2HSV, lo, hi);
      cv::compare(sat, lower, want, cv::CMP_GE);  // the range rule, hue and value unbounded
      ASSERT_EQ(differing(got, want), 0) << "saturation from " << lower << ", " << c.name;
    }
  }
  vision_detail::force_copy(nullptr);
}

// A fallback to converting first would pass every exactness test; this one
// says which pass runs, and with which copy of the loops.
TEST(FusedRoute, TheFusedPassesRunForTheirCodesOnThisMachine) {
  const int codes[] = {cv::COLOR_BGR2HSV,      cv::COLOR_RGB2HSV,   cv::COLOR_BGR2HSV_FULL,
                       cv::COLOR_RGB2HSV_FULL, cv::COLOR_BGR2YCrCb, cv::COLOR_RGB2YCrCb,
                       cv::COLOR_BGR2YUV,      cv::COLOR_RGB2YUV,   cv::COLOR_BGR2XYZ,
                       cv::COLOR_RGB2XYZ};
  for (const int code : codes) {
    EXPECT_EQ(vision_detail::route_of(code, CV_8UC3), Route::kFused) << code;
    // Four channels, or other depths, are not the fused passes'.
    EXPECT_EQ(vision_detail::route_of(code, CV_8UC4), Route::kStripes) << code;
    EXPECT_EQ(vision_detail::route_of(code, CV_16UC3), Route::kStripes) << code;
  }
  EXPECT_EQ(vision_detail::route_of(cv::COLOR_BGR2Lab, CV_8UC3), Route::kStripes);
  EXPECT_EQ(vision_detail::route_of(cv::COLOR_BayerBG2BGR_VNG, CV_8UC1), Route::kWhole);
}

// The copies this build must hold where the CPU runs them; the widest of
// them in use unless something chose otherwise; the baseline one with
// OpenCV's optimisations off.
TEST(FusedRoute, TheWidestCopyThisCpuRunsIsInUse) {
  std::vector<std::string> names;
  for (const vision_detail::Kernels* k : vision_detail::copies()) names.emplace_back(k->name);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "base");
  std::vector<std::string> must;  // the copies for extensions this CPU has
#if defined(__x86_64__)
  if (cv::checkHardwareSupport(CV_CPU_AVX2) && cv::checkHardwareSupport(CV_CPU_FMA3))
    must.emplace_back("avx2");
  if (cv::checkHardwareSupport(CV_CPU_AVX_512BW) && cv::checkHardwareSupport(CV_CPU_AVX_512VL) &&
      cv::checkHardwareSupport(CV_CPU_AVX_512DQ) && cv::checkHardwareSupport(CV_CPU_AVX_512VBMI))
    must.emplace_back("avx512");
#elif defined(__arm__)
  if (cv::checkHardwareSupport(CV_CPU_NEON)) must.emplace_back("neon");
#else
  EXPECT_EQ(names.size(), 1u);
#endif
  for (const std::string& m : must)
    EXPECT_NE(std::find(names.begin(), names.end(), m), names.end()) << m;
  const vision_detail::Kernels* widest = nullptr;
  for (const vision_detail::Kernels* k : vision_detail::copies())
    if (!widest && vision_detail::cpu_runs(*k)) widest = k;
  ASSERT_NE(widest, nullptr);
  if (std::getenv("BINBOT_VISION_COPY") == nullptr) {
    EXPECT_EQ(&vision_detail::copy_in_use(), widest);
  }
  cv::setUseOptimized(false);
  EXPECT_EQ(&vision_detail::copy_in_use(), &vision_detail::base_kernels);
  cv::setUseOptimized(true);
}

}  // namespace
