/* Colour-range binarisation: the range rule at its edges, agreement with the
 * table-driven and the naive references on random images and bounds with
 * every copy of the loops, the destination fully written and nothing else,
 * bad calls refused through OpenCV's own error handling, and the copy of
 * the loops chosen as the environment asks. */
#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "tests/vision/reference_binarize.h"
#include "vision/color_binarize.h"
#include "vision/color_binarize_detail.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Puts OpenCV's thread count and optimisation switch, and the copy of the
// loops in use, back after a test.
class OpenCvSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    threads_ = cv::getNumThreads();
    optimized_ = cv::useOptimized();
  }
  void TearDown() override {
    vision_detail::force_copy(nullptr);
    cv::setNumThreads(threads_);
    cv::setUseOptimized(optimized_);
  }

 private:
  int threads_ = 1;
  bool optimized_ = true;
};

bool same(const cv::Mat& a, const cv::Mat& b) {
  return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0;
}

// ---- the range rule at its edges ----

struct BoundCase {
  const char* name;
  double lower, upper;
  std::vector<std::pair<int, int>> in;  // the values in range, as closed intervals
};

const BoundCase kBoundCases[] = {
    {"whole bounds 0..0", 0, 0, {{0, 0}}},
    {"whole bounds 77..77", 77, 77, {{77, 77}}},
    {"whole bounds 255..255", 255, 255, {{255, 255}}},
    {"equal fractional bounds", 10.5, 10.5, {}},
    {"fractional bounds", 10.5, 20.5, {{11, 20}}},
    {"the whole scale", 0, 255, {{0, 255}}},
    {"beyond the scale", -5, 300, {{0, 255}}},
    {"wrapped around", 170, 10, {{0, 10}, {170, 255}}},
    {"wrapped with fractional bounds", 250.5, 3.5, {{0, 3}, {251, 255}}},
    {"wrapped beyond the scale", 300, -1, {}},
};

bool expected_in(const BoundCase& bc, int v) {
  for (const auto& [lo, hi] : bc.in)
    if (lo <= v && v <= hi) return true;
  return false;
}

// A BGRA image (converted to BGR by dropping the alpha) in which channel c
// runs through every value many times, at every position of a vector, and
// the other channels hold other values: pixel (y, x) has value
// v = (x + 37y) mod 256 in channel c and unrelated ones elsewhere. Width 301
// leaves a tail after the vector loop; 40 rows make two stripes.
cv::Mat ramp(int c) {
  cv::Mat img(40, 301, CV_8UC4);
  for (int y = 0; y < img.rows; ++y)
    for (int x = 0; x < img.cols; ++x) {
      const int v = (x + 37 * y) % 256;
      cv::Vec4b& px = img.at<cv::Vec4b>(y, x);
      px[c] = static_cast<uchar>(v);
      px[(c + 1) % 3] = static_cast<uchar>((v * 7 + 3) % 256);
      px[(c + 2) % 3] = static_cast<uchar>((v * 13 + 5) % 256);
      px[3] = static_cast<uchar>(255 - v);
    }
  return img;
}

TEST(ColorBinarizeBounds, EachChannelTakesExactlyTheValuesOfItsRange) {
  // Component 3 of the bounds must change nothing, whatever it holds.
  const std::pair<double, double> fourth[] = {{0, 0}, {1000, -1000}, {kNaN, kNaN}, {-1e9, 300}};
  for (const BoundCase& bc : kBoundCases)
    for (int c = 0; c < 3; ++c) {
      const cv::Mat src = ramp(c);
      for (const auto& [l3, u3] : fourth) {
        cv::Scalar lower(0, 0, 0, l3), upper(255, 255, 255, u3);
        lower[c] = bc.lower;
        upper[c] = bc.upper;
        cv::Mat mask;
        color_binarize(src, mask, cv::COLOR_BGRA2BGR, lower, upper);
        ASSERT_EQ(mask.type(), CV_8UC1);
        int wrong = 0;
        std::vector<bool> seen_in(256, false);
        for (int y = 0; y < src.rows; ++y)
          for (int x = 0; x < src.cols; ++x) {
            const int v = src.at<cv::Vec4b>(y, x)[c];
            const uchar want = expected_in(bc, v) ? 255 : 0;
            if (mask.at<uchar>(y, x) != want) ++wrong;
            if (want) seen_in[v] = true;
          }
        EXPECT_EQ(wrong, 0) << bc.name << ", channel " << c << ", component 3 " << l3 << ".." << u3;
        if (bc.lower == 170 && bc.upper == 10) {
          EXPECT_EQ(std::count(seen_in.begin(), seen_in.end(), true), 97);
        }
      }
    }
}

TEST(ColorBinarizeBounds, EachChannelChoosesItsOwnKindOfRange) {
  // Channel 0 wraps, channel 1 is plain, channel 2 wraps with whole bounds.
  const cv::Scalar lower(200, 30.5, 250), upper(20.5, 180, 5);
  const cv::Mat src = [] {
    cv::Mat img(64, 64, CV_8UC3);
    cv::randu(img, 0, 256);
    return img;
  }();
  cv::Mat mask;
  color_binarize(src, mask, cv::COLOR_BGR2RGB, lower, upper);
  int wrong = 0, in = 0;
  for (int y = 0; y < src.rows; ++y)
    for (int x = 0; x < src.cols; ++x) {
      const cv::Vec3b px = src.at<cv::Vec3b>(y, x);  // converted = r, g, b
      const bool want = (px[2] >= 200 || px[2] <= 20) && (px[1] >= 31 && px[1] <= 180) &&
                        (px[0] >= 250 || px[0] <= 5);
      in += want;
      if (mask.at<uchar>(y, x) != (want ? 255 : 0)) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(in, 0) << "the image should hold some pixels in range";
}

// ---- random images and bounds against both references ----

struct CodeCase {
  int code;
  int channels;    // of the source
  int width_step;  // the width must be a multiple of this
  const char* name;
};

const CodeCase kCodes[] = {
    {cv::COLOR_BGR2HSV, 3, 1, "BGR2HSV"},           {cv::COLOR_RGB2HSV, 3, 1, "RGB2HSV"},
    {cv::COLOR_BGR2HSV_FULL, 3, 1, "BGR2HSV_FULL"}, {cv::COLOR_BGRA2BGR, 4, 1, "BGRA2BGR"},
    {cv::COLOR_RGB2HLS, 3, 1, "RGB2HLS"},           {cv::COLOR_BGR2Lab, 3, 1, "BGR2Lab"},
    {cv::COLOR_BGR2YCrCb, 3, 1, "BGR2YCrCb"},       {cv::COLOR_HSV2BGR, 3, 1, "HSV2BGR"},
    {cv::COLOR_RGB2HSV_FULL, 3, 1, "RGB2HSV_FULL"}, {cv::COLOR_RGB2YUV, 3, 1, "RGB2YUV"},
    {cv::COLOR_BGR2XYZ, 3, 1, "BGR2XYZ"},           {cv::COLOR_RGB2XYZ, 3, 1, "RGB2XYZ"},
    {cv::COLOR_GRAY2BGR, 1, 1, "GRAY2BGR"},         {cv::COLOR_BGR5652BGR, 2, 1, "BGR5652BGR"},
    {cv::COLOR_BayerBG2BGR, 1, 1, "BayerBG2BGR"},    // each pixel from its neighbours
    {cv::COLOR_YUV2BGR_YUY2, 2, 2, "YUV2BGR_YUY2"},  // pixels in pairs
};

double random_bound(std::mt19937& rng) {
  switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
    case 0:  // whole, on the scale or just off it
      return std::uniform_int_distribution<int>(-3, 258)(rng);
    case 1:  // halfway between two values
      return std::uniform_int_distribution<int>(-3, 258)(rng) + 0.5;
    case 2:  // anywhere, fraction and all
      return std::uniform_real_distribution<double>(-2, 258)(rng);
    case 3:  // far beyond the scale
      return std::uniform_int_distribution<int>(0, 1)(rng) ? -1e6 : 1e6;
    case 4:  // the ends of the scale
      return std::uniform_int_distribution<int>(0, 1)(rng) ? 0 : 255;
    default: {  // no number at all, or an infinite one: the rule still decides
      const double odd[] = {kNaN, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity()};
      return odd[std::uniform_int_distribution<int>(0, 2)(rng)];
    }
  }
}

// A random w x h image of the given channel count: a view into a bigger one
// (so rows are not contiguous) when inset is set.
cv::Mat random_image(std::mt19937& rng, int w, int h, int type, bool inset) {
  cv::Mat whole(h + (inset ? 3 : 0), w + (inset ? 5 : 0), type);
  cv::RNG(rng()).fill(whole, cv::RNG::UNIFORM, 0, 256);
  return inset ? whole(cv::Rect(2, 1, w, h)) : whole;
}

struct Mode {
  // The copy of the loops forced, by name; nullptr: the default (the widest
  // this CPU runs); "off": OpenCV's optimisations off.
  const char* copy;
  int threads;
};

void PrintTo(const Mode& m, std::ostream* os) {
  *os << (m.copy ? m.copy : "default") << " copy, " << m.threads << " threads";
}

// The copy of that name this build holds, or nullptr.
const vision_detail::Kernels* built_copy(const char* name) {
  for (const vision_detail::Kernels* k : vision_detail::copies())
    if (std::strcmp(k->name, name) == 0) return k;
  return nullptr;
}

class ColorBinarizeRandom : public OpenCvSettings, public ::testing::WithParamInterface<Mode> {};

TEST_P(ColorBinarizeRandom, MatchesBothReferencesBitForBit) {
  const char* name = GetParam().copy;
  if (name != nullptr && std::strcmp(name, "off") == 0) {
    cv::setUseOptimized(false);
  } else if (name != nullptr) {
    const vision_detail::Kernels* k = built_copy(name);
    if (k == nullptr || !vision_detail::cpu_runs(*k))
      GTEST_SKIP() << "this build or CPU has no " << name << " copy";
    vision_detail::force_copy(k);
    ASSERT_EQ(&vision_detail::copy_in_use(), k);
  }
  cv::setNumThreads(GetParam().threads);
  std::mt19937 rng(20240607 + GetParam().threads + (name ? name[0] + name[1] : 0));
  const int widths[] = {1, 2, 15, 16, 17, 31, 32, 33, 64, 65, 100, 255, 320, 333};
  for (int round = 0; round < 150; ++round) {
    const CodeCase& cc = kCodes[round % std::size(kCodes)];
    int w = widths[std::uniform_int_distribution<size_t>(0, std::size(widths) - 1)(rng)];
    w = std::max(cc.width_step, w / cc.width_step * cc.width_step);
    const int h = std::uniform_int_distribution<int>(1, 90)(rng);
    const bool inset = rng() % 2;
    const cv::Mat src = random_image(rng, w, h, CV_MAKETYPE(CV_8U, cc.channels), inset);
    const cv::Mat original = src.clone();
    cv::Scalar lower, upper;
    for (int c = 0; c < 4; ++c) {
      lower[c] = random_bound(rng);
      upper[c] = random_bound(rng);
    }
    const std::string what = std::string(cc.name) + " " + std::to_string(w) + "x" +
                             std::to_string(h) + (inset ? " (views)" : "") + ", bounds " +
                             cv::format("%g..%g %g..%g %g..%g", lower[0], upper[0], lower[1],
                                        upper[1], lower[2], upper[2]);

    const cv::Mat naive = reference::naive(src, cc.code, lower, upper);
    const cv::Mat table = reference::table_driven(src, cc.code, lower, upper);
    ASSERT_TRUE(same(naive, table)) << "the references disagree: " << what;

    // The C++ interface, into a destination full of leftovers.
    cv::Mat dst = random_image(rng, w, h, CV_8UC1, inset);
    color_binarize(src, dst, cc.code, lower, upper);
    ASSERT_TRUE(same(dst, naive)) << "C++ interface: " << what;

    // The C interface, with a matrix header as destination.
    cv::Mat src_copy = src.clone();
    IplImage src_header = cvIplImage(src_copy);
    cv::Mat dst2 = random_image(rng, w, h, CV_8UC1, inset);
    CvMat dst_header = cvMat(dst2);
    color_binarize(&src_header, &dst_header, cc.code, cvScalar(lower), cvScalar(upper));
    ASSERT_TRUE(same(dst2, naive)) << "C interface: " << what;

    ASSERT_TRUE(same(src, original)) << "source written: " << what;
    ASSERT_TRUE(same(src_copy, original)) << "source written (C interface): " << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ColorBinarizeRandom,
                         ::testing::Values(Mode{nullptr, 4}, Mode{nullptr, 1}, Mode{"avx512", 1},
                                           Mode{"avx2", 1}, Mode{"neon", 1}, Mode{"base", 4},
                                           Mode{"off", 4}),
                         [](const ::testing::TestParamInfo<Mode>& p) {
                           return std::string(p.param.copy ? p.param.copy : "default") + "Copy" +
                                  std::to_string(p.param.threads) + "Threads";
                         });

// ---- the hue's run as the fused HSV loops test it ----

// On the 0..179 scale the x86 loops leave the hue of a pixel of spread 0 at
// 255 (hsv_kernel_avx2.h): for every run, the run they are given must hold
// 0..179 as the call's run does, and 255 exactly when that holds 0; on the
// 0..255 scale the run stays as it is.
TEST(ColorBinarizeHueRuns, ZeroSpreadHueStandsForHueZero) {
  int wrong = 0;
  for (int start = 0; start < 256; ++start)
    for (int last = 0; last < 256; ++last) {
      vision_detail::ChannelRuns r{};
      r.start[0] = static_cast<unsigned char>(start), r.last[0] = static_cast<unsigned char>(last);
      const auto in = [](const vision_detail::ChannelRuns& runs, int h) {
        return static_cast<unsigned char>(h - runs.start[0]) <= runs.last[0];
      };
      const vision_detail::ChannelRuns small = vision_detail::hsv_test_runs(r, 180);
      for (int h = 0; h < 180; ++h) wrong += in(small, h) != in(r, h);
      wrong += in(small, 255) != in(r, 0);
      const vision_detail::ChannelRuns full = vision_detail::hsv_test_runs(r, 256);
      wrong += full.start[0] != start || full.last[0] != last;
    }
  EXPECT_EQ(wrong, 0);
}

// ---- the copy of the loops ----

// BINBOT_VISION_COPY as the first call reads it: a copy this build holds
// and this CPU runs, by name; anything else left aside with one line on
// stderr.
class ColorBinarizeCopies : public OpenCvSettings {
 protected:
  void SetUp() override {
    OpenCvSettings::SetUp();
    const char* v = std::getenv(kVariable);
    saved_ = v ? std::optional<std::string>(v) : std::nullopt;
  }
  void TearDown() override {
    if (saved_)
      setenv(kVariable, saved_->c_str(), 1);
    else
      unsetenv(kVariable);
    OpenCvSettings::TearDown();
  }
  // What environment_copy gives for the variable at value (nullptr:
  // unset), and what it says on stderr.
  static const vision_detail::Kernels* read(const char* value, std::string& said) {
    if (value)
      setenv(kVariable, value, 1);
    else
      unsetenv(kVariable);
    ::testing::internal::CaptureStderr();
    const vision_detail::Kernels* k = vision_detail::environment_copy();
    said = ::testing::internal::GetCapturedStderr();
    return k;
  }
  static constexpr const char* kVariable = "BINBOT_VISION_COPY";

 private:
  std::optional<std::string> saved_;
};

TEST_F(ColorBinarizeCopies, TheEnvironmentNamesACopyThisCpuRuns) {
  std::string names;
  for (const vision_detail::Kernels* k : vision_detail::copies()) {
    names += (names.empty() ? "" : ", ") + std::string(k->name);
    std::string said;
    if (vision_detail::cpu_runs(*k)) {
      EXPECT_EQ(read(k->name, said), k) << k->name;
      EXPECT_EQ(said, "") << k->name;
    }
  }
  const struct {
    const char* value;
    std::string said;
  } refused[] = {
      {nullptr, ""},
      {"", ""},
      {"avx9", "color_binarize: BINBOT_VISION_COPY=avx9 names no copy of this build (" + names +
                   "); using the widest copy this CPU runs\n"},
      {"BASE", "color_binarize: BINBOT_VISION_COPY=BASE names no copy of this build (" + names +
                   "); using the widest copy this CPU runs\n"},
  };
  for (const auto& r : refused) {
    std::string said;
    EXPECT_EQ(read(r.value, said), nullptr) << (r.value ? r.value : "unset");
    EXPECT_EQ(said, r.said) << (r.value ? r.value : "unset");
  }
}

// With OpenCV's optimisations off no copy beyond the baseline runs: one
// asked for by name is refused, as on a CPU without its extension, and
// cannot be forced either.
TEST_F(ColorBinarizeCopies, ACopyTheCpuCannotRunIsRefused) {
  const vision_detail::Kernels* wider = vision_detail::copies().front();
  if (wider == &vision_detail::base_kernels) GTEST_SKIP() << "this build holds the baseline only";
  cv::setUseOptimized(false);
  std::string said;
  EXPECT_EQ(read(wider->name, said), nullptr);
  EXPECT_EQ(said, "color_binarize: BINBOT_VISION_COPY=" + std::string(wider->name) +
                      ": this CPU cannot run that copy; using the widest copy this CPU runs\n");
  EXPECT_THROW(vision_detail::force_copy(wider), cv::Exception);
  EXPECT_EQ(read("base", said), &vision_detail::base_kernels);
}

// ---- every conversion code ----

// Every code OpenCV knows (and a few beyond), for 8-bit sources of every
// channel count, at an even and an odd size: where converting whole gives
// three 8-bit channels of the source's size, color_binarize must give the
// mask of that whole conversion; everywhere else it must refuse, as OpenCV
// does, and write nothing. The images span several stripes, so that a
// conversion that looks at neighbouring rows (Bayer demosaicing) cannot be
// converted stripe by stripe unnoticed.
TEST(ColorBinarizeCodes, EveryCodeGivingThreeChannelsMatchesConvertingWhole) {
  std::mt19937 rng(77);
  int accepted = 0;
  for (int code = 0; code < cv::COLOR_COLORCVT_MAX + 8; ++code)
    for (int channels = 1; channels <= 4; ++channels)
      for (const bool odd : {false, true}) {
        const int w = 96 + odd;
        const int h = 5 * vision_detail::stripe_rows(w) / 2 + odd;
        const cv::Mat src = random_image(rng, w, h, CV_MAKETYPE(CV_8U, channels), false);
        const std::string what = "code " + std::to_string(code) + ", " + std::to_string(channels) +
                                 " channels, " + std::to_string(w) + "x" + std::to_string(h);
        cv::Mat converted;
        bool converts = true;
        try {
          cv::cvtColor(src, converted, code, 3);
        } catch (const cv::Exception&) {
          converts = false;
        }
        const bool paired = code >= cv::COLOR_YUV2RGB_UYVY && code <= cv::COLOR_YUV2BGRA_YVYU;
        if (!converts || converted.type() != CV_8UC3 || converted.size() != src.size() ||
            (paired && w % 2 != 0)) {
          cv::Mat dst(src.size(), CV_8UC1, cv::Scalar(7));
          EXPECT_THROW(color_binarize(src, dst, code, cv::Scalar::all(0), cv::Scalar::all(255)),
                       cv::Exception)
              << what;
          EXPECT_EQ(cv::countNonZero(dst != 7), 0) << "written though refused: " << what;
          continue;
        }
        ++accepted;
        // A wrong pixel here and there (a stripe's edge) must change the
        // mask: several random ranges of about half the scale per channel.
        for (int k = 0; k < 6; ++k) {
          cv::Scalar lower, upper;
          for (int c = 0; c < 3; ++c) {
            lower[c] = std::uniform_int_distribution<int>(0, 255)(rng);
            upper[c] = static_cast<int>(lower[c] + 160) % 256;
          }
          const cv::Mat want = reference::naive(src, code, lower, upper);
          cv::Mat dst = random_image(rng, w, h, CV_8UC1, false);
          color_binarize(src, dst, code, lower, upper);
          EXPECT_TRUE(same(dst, want)) << what << ": " << cv::countNonZero(dst != want) << " of "
                                       << w * h << " mask pixels differ";
        }
      }
  // The codes of colour spaces, Bayer patterns and YUV layouts that take or
  // give three channels: well over a hundred combinations with a channel
  // count, or the loop above did not reach them.
  EXPECT_GT(accepted, 150);
}

// The 4:2:2 layouts share chroma between two pixels. At an odd width
// OpenCV pairs the last pixel of a row with what follows it, and a big image
// comes out differently from one run to the next when its threads split the
// work: color_binarize refuses such an image (and writes nothing); at an
// even width it gives the mask of the whole conversion.
TEST(ColorBinarizeCodes, PairedLayoutsNeedAnEvenWidth) {
  std::mt19937 rng(78);
  for (const int code : {cv::COLOR_YUV2BGR_UYVY, cv::COLOR_YUV2RGB_YUY2, cv::COLOR_YUV2BGRA_YVYU}) {
    const cv::Mat odd = random_image(rng, 101, 1011, CV_8UC2, false);
    cv::Mat dst(odd.size(), CV_8UC1, cv::Scalar(7));
    EXPECT_THROW(color_binarize(odd, dst, code, cv::Scalar::all(0), cv::Scalar::all(255)),
                 cv::Exception)
        << code;
    EXPECT_EQ(cv::countNonZero(dst != 7), 0) << "written though refused: " << code;

    const cv::Mat even = random_image(rng, 100, 1011, CV_8UC2, false);
    const cv::Scalar lower(40, 200, 10), upper(200, 100, 170);
    cv::Mat mask;
    color_binarize(even, mask, code, lower, upper);
    EXPECT_TRUE(same(mask, reference::naive(even, code, lower, upper))) << code;
  }
}

// ---- what is written ----

TEST(ColorBinarizeDestination, EveryElementIsWrittenAndNothingBeyondIt) {
  const cv::Mat src = [] {
    cv::Mat img(50, 70, CV_8UC3);
    cv::randu(img, 0, 256);
    return img;
  }();
  struct {
    cv::Scalar lower, upper;
    uchar want;
  } const cases[] = {
      {cv::Scalar(0, 0, 0), cv::Scalar(255, 255, 255), 255},
      {cv::Scalar(-5, 0, 0), cv::Scalar(300, 255, 255), 255},
      {cv::Scalar(0, 10.5, 0), cv::Scalar(255, 10.5, 255), 0},
      {cv::Scalar(0, 0, 300), cv::Scalar(255, 255, -1), 0},
  };
  for (const auto& c : cases) {
    // The destination is a view into a bigger image full of 1..254; the
    // frame around the view must keep its values.
    cv::Mat big(src.rows + 4, src.cols + 6, CV_8UC1);
    cv::randu(big, 1, 255);
    const cv::Mat before = big.clone();
    const cv::Rect inner(3, 2, src.cols, src.rows);
    cv::Mat view = big(inner);
    color_binarize(src, view, cv::COLOR_BGR2HSV, c.lower, c.upper);
    EXPECT_EQ(cv::countNonZero(view != c.want), 0) << "C++ interface, want " << int(c.want);

    cv::Mat frame_now = big.clone(), frame_before = before.clone();
    frame_now(inner).setTo(0);
    frame_before(inner).setTo(0);
    EXPECT_TRUE(same(frame_now, frame_before)) << "written outside the destination";

    // The same through the C interface, into an image header.
    cv::randu(big, 1, 255);
    cv::Mat src_copy = src.clone();
    IplImage src_header = cvIplImage(src_copy);
    IplImage dst_header = cvIplImage(view);
    color_binarize(&src_header, &dst_header, cv::COLOR_BGR2HSV, cvScalar(c.lower),
                   cvScalar(c.upper));
    EXPECT_EQ(cv::countNonZero(view != c.want), 0) << "C interface, want " << int(c.want);
  }
}

TEST(ColorBinarizeDestination, AnEmptyMatIsAllocated) {
  cv::Mat src(7, 9, CV_8UC3, cv::Scalar(0, 0, 200));  // pure red
  cv::Mat mask;
  color_binarize(src, mask, cv::COLOR_BGR2HSV, cv::Scalar(170, 80, 50), cv::Scalar(10, 255, 255));
  ASSERT_EQ(mask.size(), src.size());
  ASSERT_EQ(mask.type(), CV_8UC1);
  EXPECT_EQ(cv::countNonZero(mask), 7 * 9);
}

TEST(ColorBinarizeDestination, AnIplImageRegionOfInterestIsHonoured) {
  // The C interface reads the source's region of interest only, as OpenCV's
  // own C functions do, and the reference does the same.
  cv::Mat whole(40, 60, CV_8UC3);
  cv::randu(whole, 0, 256);
  IplImage* src = cvCreateImage(cvSize(60, 40), IPL_DEPTH_8U, 3);
  cv::Mat src_pixels = cv::cvarrToMat(src);
  whole.copyTo(src_pixels);
  cvSetImageROI(src, cvRect(5, 7, 33, 21));
  IplImage* got = cvCreateImage(cvSize(33, 21), IPL_DEPTH_8U, 1);
  IplImage* want = cvCreateImage(cvSize(33, 21), IPL_DEPTH_8U, 1);
  const CvScalar lower = cvScalar(100, 20.5, 40), upper = cvScalar(30, 230, 250);
  color_binarize(src, got, cv::COLOR_BGR2HSV, lower, upper);
  reference::table_driven(src, want, cv::COLOR_BGR2HSV, lower, upper);
  EXPECT_TRUE(same(cv::cvarrToMat(got), cv::cvarrToMat(want)));
  EXPECT_GT(cv::countNonZero(cv::cvarrToMat(want)), 0);
  cvReleaseImage(&src);
  cvReleaseImage(&got);
  cvReleaseImage(&want);
}

// ---- bad calls ----

struct BadCall {
  const char* name;
  std::function<void(cv::Mat& dst)> call;  // dst: a 20x30 CV_8UC1 to leave alone
};

TEST(ColorBinarizeErrors, BadCallsRaiseCvExceptionAndWriteNothing) {
  const cv::Scalar lo(0, 0, 0), hi(255, 255, 255);
  const cv::Mat bgr = [] {
    cv::Mat img(20, 30, CV_8UC3);
    cv::randu(img, 0, 256);
    return img;
  }();
  const BadCall calls[] = {
      {"destination narrower",
       [&](cv::Mat& d) {
         cv::Mat v = d.colRange(0, 29);
         color_binarize(bgr, v, cv::COLOR_BGR2HSV, lo, hi);
       }},
      {"destination shorter",
       [&](cv::Mat& d) {
         cv::Mat v = d.rowRange(0, 19);
         color_binarize(bgr, v, cv::COLOR_BGR2HSV, lo, hi);
       }},
      {"destination of three channels",
       [&](cv::Mat&) {
         cv::Mat d3(20, 30, CV_8UC3);
         color_binarize(bgr, d3, cv::COLOR_BGR2HSV, lo, hi);
       }},
      {"destination of 16 bits",
       [&](cv::Mat&) {
         cv::Mat d16(20, 30, CV_16UC1);
         color_binarize(bgr, d16, cv::COLOR_BGR2HSV, lo, hi);
       }},
      {"source of 16 bits",
       [&](cv::Mat& d) {
         cv::Mat s16(20, 30, CV_16UC3, cv::Scalar::all(1000));
         color_binarize(s16, d, cv::COLOR_BGR2RGB, lo, hi);
       }},
      {"source of floats",
       [&](cv::Mat& d) {
         cv::Mat sf(20, 30, CV_32FC3, cv::Scalar::all(0.5));
         color_binarize(sf, d, cv::COLOR_BGR2HSV, lo, hi);
       }},
      {"empty source",
       [&](cv::Mat& d) { color_binarize(cv::Mat(), d, cv::COLOR_BGR2HSV, lo, hi); }},
      {"code giving one channel",
       [&](cv::Mat& d) { color_binarize(bgr, d, cv::COLOR_BGR2GRAY, lo, hi); }},
      {"code giving two channels",
       [&](cv::Mat& d) { color_binarize(bgr, d, cv::COLOR_BGR2BGR565, lo, hi); }},
      {"code giving four channels",
       [&](cv::Mat& d) {
         cv::Mat rgba(20, 30, CV_8UC4, cv::Scalar::all(100));
         color_binarize(rgba, d, cv::COLOR_RGBA2mRGBA, lo, hi);
       }},
      {"unknown code", [&](cv::Mat& d) { color_binarize(bgr, d, 9999, lo, hi); }},
      {"negative code", [&](cv::Mat& d) { color_binarize(bgr, d, -1, lo, hi); }},
      {"code for another channel count",
       [&](cv::Mat& d) {
         cv::Mat gray(20, 30, CV_8UC1, cv::Scalar(9));
         color_binarize(gray, d, cv::COLOR_BGR2HSV, lo, hi);
       }},
      {"code that changes the size",
       [&](cv::Mat&) {
         cv::Mat yuv(30, 30, CV_8UC1, cv::Scalar(128));  // NV12: 20 rows of pixels
         cv::Mat d30(30, 30, CV_8UC1);
         color_binarize(yuv, d30, cv::COLOR_YUV2BGR_NV12, lo, hi);
       }},
      {"no source (C interface)",
       [&](cv::Mat& d) {
         CvMat h = cvMat(d);
         color_binarize(nullptr, &h, cv::COLOR_BGR2HSV, cvScalar(lo), cvScalar(hi));
       }},
      {"no destination (C interface)",
       [&](cv::Mat&) {
         cv::Mat s = bgr.clone();
         IplImage h = cvIplImage(s);
         color_binarize(&h, nullptr, cv::COLOR_BGR2HSV, cvScalar(lo), cvScalar(hi));
       }},
      {"destination of the wrong size (C interface)",
       [&](cv::Mat&) {
         cv::Mat s = bgr.clone();
         IplImage h = cvIplImage(s);
         cv::Mat small(10, 10, CV_8UC1);
         CvMat dh = cvMat(small);
         color_binarize(&h, &dh, cv::COLOR_BGR2HSV, cvScalar(lo), cvScalar(hi));
       }},
      {"bad code (C interface)",
       [&](cv::Mat& d) {
         cv::Mat s = bgr.clone();
         IplImage h = cvIplImage(s);
         CvMat dh = cvMat(d);
         color_binarize(&h, &dh, cv::COLOR_BGR2GRAY, cvScalar(lo), cvScalar(hi));
       }},
  };
  for (const BadCall& bc : calls) {
    cv::Mat dst(20, 30, CV_8UC1);
    cv::randu(dst, 1, 255);
    const cv::Mat before = dst.clone();
    EXPECT_THROW(bc.call(dst), cv::Exception) << bc.name;
    EXPECT_TRUE(same(dst, before)) << "destination written: " << bc.name;
  }
}

}  // namespace
