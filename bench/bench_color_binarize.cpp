/* bench_color_binarize.cpp -- color_binarize against what a user would use
 * instead, side by side:
 *   a  cv::cvtColor alone (the floor for anything that converts first),
 *   b  the usual recipe for a red mask: cvtColor, two inRange, bitwise_or
 *      (HSV only; its two ranges are the wrapped hue range split in two),
 *   c  color_binarize,
 *   f  a plain read of the frame writing a mask (b | g | r per pixel): how
 *      close to memory speed a pass can come,
 * on BGR frames of 320x240 to 1920x1080, with OpenCV on 1 thread (the kernel
 * itself) and on 4 (the thread scaling: OpenCV does not split cvtColor below
 * about 130,000 pixels and never splits inRange), with OpenCV's optimisations
 * on (AVX2 where the CPU has it) and off (the 128-bit baseline loops).
 *
 * Each iteration runs the variants once each, in turn (the order rotating),
 * and keeps each one's fastest time: on a machine shared with other work the
 * fastest of many runs is the least disturbed one, and running them
 * interleaved exposes them to the same disturbances. A table of ratios
 * follows the runs; a row above its aim makes the program exit with 1. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/console_colour.h"
#include "vision/color_binarize.h"

namespace {

struct Bounds {
  const char* name;
  cv::Scalar lower, upper;
};
// The usual red: hue 170..179 and 0..10 on OpenCV's 0..179 scale, S and V
// 100..255; and the simulator's own, fairly saturated, not too dark.
const Bounds kUsualRed = {"red", cv::Scalar(170, 100, 100), cv::Scalar(10, 255, 255)};
const Bounds kSimRed = {"simred", cv::Scalar(170, 80, 50), cv::Scalar(10, 255, 255)};

struct Size {
  int w, h;
};
const Size kSizes[] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};

struct Code {
  int code;
  const char* name;
  bool fused;  // served by the fused HSV pass
};
const Code kHsv = {cv::COLOR_BGR2HSV, "HSV", true};
// The conversions that compute, convert-then-test.
const Code kOthers[] = {{cv::COLOR_BGR2YCrCb, "YCrCb", false}, {cv::COLOR_BGR2Lab, "Lab", false},
                        {cv::COLOR_BGR2Luv, "Luv", false},     {cv::COLOR_BGR2HLS, "HLS", false},
                        {cv::COLOR_BGR2XYZ, "XYZ", false},     {cv::COLOR_BGR2YUV, "YUV", false}};

// A grey room with red blobs and sensor noise, so that every branch of the
// conversion and both outcomes of the test occur.
cv::Mat frame(Size s) {
  cv::Mat img(s.h, s.w, CV_8UC3, cv::Scalar(120, 120, 120));
  cv::RNG rng(12345);
  for (int i = 0; i < 12; ++i) {
    const cv::Point c(rng.uniform(0, s.w), rng.uniform(0, s.h));
    const int r = rng.uniform(s.h / 20, s.h / 6);
    cv::circle(img, c, r, cv::Scalar(rng.uniform(0, 60), rng.uniform(0, 60), rng.uniform(150, 256)),
               cv::FILLED);
  }
  cv::Mat noise(img.size(), CV_8SC3);
  rng.fill(noise, cv::RNG::NORMAL, 0, 12);
  cv::add(img, noise, img, cv::noArray(), CV_8UC3);
  return img;
}

struct Buffers {
  cv::Mat converted, low, high, mask;
  explicit Buffers(cv::Size s)
      : converted(s, CV_8UC3), low(s, CV_8UC1), high(s, CV_8UC1), mask(s, CV_8UC1) {}
};

struct Case {
  Size size;
  int threads;
  bool optimized;
  Code code;
  Bounds bounds;
};

void run_a(const cv::Mat& src, Buffers& b, const Case& c) {
  cv::cvtColor(src, b.converted, c.code.code);
}

void run_b(const cv::Mat& src, Buffers& b, const Case& c) {
  cv::cvtColor(src, b.converted, c.code.code);
  // The wrapped hue range lower..upper as 0..upper and lower..180.
  const cv::Scalar& lo = c.bounds.lower;
  const cv::Scalar& hi = c.bounds.upper;
  cv::inRange(b.converted, cv::Scalar(0, lo[1], lo[2]), hi, b.low);
  cv::inRange(b.converted, lo, cv::Scalar(180, hi[1], hi[2]), b.high);
  cv::bitwise_or(b.low, b.high, b.mask);
}

void run_c(const cv::Mat& src, Buffers& b, const Case& c) {
  color_binarize(src, b.mask, c.code.code, c.bounds.lower, c.bounds.upper);
}

void run_f(const cv::Mat& src, Buffers& b, const Case&) {
  const int n = static_cast<int>(src.total());
  const uchar* px = src.data;
  uchar* out = b.mask.data;
  int x = 0;
  for (; x + 16 <= n; x += 16) {
    cv::v_uint8x16 p, q, r;
    cv::v_load_deinterleave(px + 3 * x, p, q, r);
    cv::v_store(out + x, p | q | r);
  }
  for (; x < n; ++x) out[x] = px[3 * x] | px[3 * x + 1] | px[3 * x + 2];
}

using Variant = void (*)(const cv::Mat&, Buffers&, const Case&);

void BM_side_by_side(benchmark::State& state, Case c) {
  cv::setNumThreads(c.threads);
  cv::setUseOptimized(c.optimized);
  const cv::Mat src = frame(c.size);
  Buffers buffers(src.size());
  std::vector<Variant> variants = {run_a, run_c, run_f};
  if (c.code.fused) variants.push_back(run_b);
  std::vector<double> best(variants.size(), std::numeric_limits<double>::infinity());
  size_t turn = 0;
  for (auto _ : state) {
    for (size_t k = 0; k < variants.size(); ++k) {
      const size_t v = (turn + k) % variants.size();
      const auto t0 = std::chrono::steady_clock::now();
      variants[v](src, buffers, c);
      benchmark::ClobberMemory();
      const auto t1 = std::chrono::steady_clock::now();
      best[v] = std::min(best[v], std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    turn = (turn + 1) % variants.size();
  }
  cv::setUseOptimized(true);
  state.counters["a_us"] = best[0];
  state.counters["c_us"] = best[1];
  state.counters["f_us"] = best[2];
  state.counters["c/a"] = best[1] / best[0];
  state.counters["c/f"] = best[1] / best[2];
  if (c.code.fused) {
    state.counters["b_us"] = best[3];
    state.counters["c/b"] = best[1] / best[3];
  }
}

std::string case_name(const Case& c) {
  return std::string(c.code.name) + "/" + c.bounds.name + "/" + std::to_string(c.size.w) + "x" +
         std::to_string(c.size.h) + "/threads:" + std::to_string(c.threads) +
         (c.optimized ? "/widest" : "/baseline");
}

// The aim for c/a in a case; none (0) for the thread scaling.
double aim_ca(const Case& c) {
  if (c.threads != 1) return 0;
  if (c.code.fused) return c.optimized ? 0.50 : 0.80;
  return 1.10;
}

struct Ratios {
  double ca = 0, cb = 0, cf = 0;
  bool has_b = false;
};

// Keeps the ratios of each case for the table after the runs.
class Collector : public benchmark::ConsoleReporter {
 public:
  explicit Collector(OutputOptions options) : ConsoleReporter(options) {}
  std::map<std::string, Ratios> ratios;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.error_occurred || !r.counters.count("c/a")) continue;
      Ratios& x = ratios[r.run_name.function_name];
      x.ca = r.counters.at("c/a");
      x.cf = r.counters.at("c/f");
      if (r.counters.count("c/b")) x.cb = r.counters.at("c/b"), x.has_b = true;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // b and c must give the same mask, or comparing them means nothing.
  for (const Size& s : kSizes)
    for (const Bounds& bounds : {kUsualRed, kSimRed}) {
      const cv::Mat src = frame(s);
      Buffers recipe(src.size()), ours(src.size());
      const Case c{s, 1, true, kHsv, bounds};
      run_b(src, recipe, c);
      run_c(src, ours, c);
      if (cv::countNonZero(recipe.mask != ours.mask) != 0) {
        std::fprintf(stderr, "bench_color_binarize: color_binarize and the recipe disagree\n");
        return 1;
      }
    }

  std::vector<Case> cases;
  for (const bool optimized : {true, false})
    for (const Bounds& bounds : {kUsualRed, kSimRed})
      for (const Size& s : kSizes)
        for (const int t : {1, 4}) cases.push_back({s, t, optimized, kHsv, bounds});
  for (const bool optimized : {true, false})
    for (const Code& code : kOthers) cases.push_back({{640, 480}, 1, optimized, code, kUsualRed});
  for (const Case& c : cases)
    benchmark::RegisterBenchmark(("side_by_side/" + case_name(c)).c_str(), BM_side_by_side, c)
        ->MinTime(0.5);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector(bench::console_options(STDOUT_FILENO));
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  std::printf(
      "\nratios of best times, variants run in turn:\n"
      "  c/a  color_binarize / cvtColor alone\n"
      "  c/b  color_binarize / cvtColor + 2 inRange + bitwise_or (HSV only)\n"
      "  c/f  color_binarize / a plain read of the frame writing a mask\n"
      "  aim  for c/a on one thread: fused HSV 0.50 (widest vectors), 0.80 (baseline);\n"
      "       other conversions 1.10; none for 4 threads (thread scaling)\n"
      "  widest: OpenCV's optimisations on (AVX2 where the CPU has it); baseline: off\n");
  std::printf("%-44s %6s %6s %6s %6s\n", "case", "c/a", "c/b", "c/f", "aim");
  bool above = false;
  for (const Case& c : cases) {
    const std::string n = case_name(c);
    const auto it = collector.ratios.find("side_by_side/" + n);
    if (it == collector.ratios.end()) continue;  // filtered out on the command line
    const Ratios& r = it->second;
    const double aim = aim_ca(c);
    const bool over = aim > 0 && r.ca > aim;
    above = above || over;
    char cb[16] = "-", am[16] = "-";
    if (r.has_b) std::snprintf(cb, sizeof cb, "%.2f", r.cb);
    if (aim > 0) std::snprintf(am, sizeof am, "%.2f", aim);
    std::printf("%-44s %6.2f %6s %6.2f %6s%s\n", n.c_str(), r.ca, cb, r.cf, am,
                over ? "   above aim" : "");
  }
  return above ? 1 : 0;
}
