/* bench_color_binarize.cpp -- color_binarize against the two ways of getting
 * a red mask that it replaces, side by side:
 *   a  cvtColor to HSV alone (the floor for anything that converts first),
 *   b  the usual recipe for red: cvtColor, two inRange, bitwise_or,
 *   c  color_binarize with one wrapped hue range,
 * on BGR frames of three sizes, with OpenCV on 1 thread and on 4.
 *
 * Each iteration runs a, b and c once each, in turn (the order rotating), and
 * keeps each one's fastest time: on a machine shared with other work the
 * fastest of many runs is the least disturbed one, and running the three
 * interleaved exposes them to the same disturbances. The counters carry the
 * times in microseconds and the ratios c/a and c/b; a table of the ratios
 * follows the runs. Aims: c/a <= 1.10 and c/b <= 0.65 at every size. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>

#include "vision/color_binarize.h"

namespace {

// Red: hue 170..179 and 0..10 on OpenCV's 0..179 hue scale, fairly
// saturated, not too dark.
const cv::Scalar kLower(170, 80, 50), kUpper(10, 255, 255);
const cv::Scalar kLowLower(0, 80, 50), kLowUpper(10, 255, 255);
const cv::Scalar kHighLower(170, 80, 50), kHighUpper(180, 255, 255);

struct Size {
  int w, h;
};
const Size kSizes[] = {{320, 240}, {640, 480}, {1920, 1080}};
const int kThreads[] = {1, 4};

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
  cv::Mat hsv, low, high, mask;
  explicit Buffers(cv::Size s)
      : hsv(s, CV_8UC3), low(s, CV_8UC1), high(s, CV_8UC1), mask(s, CV_8UC1) {}
};

void run_a(const cv::Mat& src, Buffers& b) { cv::cvtColor(src, b.hsv, cv::COLOR_BGR2HSV); }

void run_b(const cv::Mat& src, Buffers& b) {
  cv::cvtColor(src, b.hsv, cv::COLOR_BGR2HSV);
  cv::inRange(b.hsv, kLowLower, kLowUpper, b.low);
  cv::inRange(b.hsv, kHighLower, kHighUpper, b.high);
  cv::bitwise_or(b.low, b.high, b.mask);
}

void run_c(const cv::Mat& src, Buffers& b) {
  color_binarize(src, b.mask, cv::COLOR_BGR2HSV, kLower, kUpper);
}

void BM_side_by_side(benchmark::State& state, Size s, int threads) {
  cv::setNumThreads(threads);
  const cv::Mat src = frame(s);
  Buffers buffers(src.size());
  void (*const variants[3])(const cv::Mat&, Buffers&) = {run_a, run_b, run_c};
  double best[3];
  std::fill(std::begin(best), std::end(best), std::numeric_limits<double>::infinity());
  int turn = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      const int v = (turn + k) % 3;
      const auto t0 = std::chrono::steady_clock::now();
      variants[v](src, buffers);
      benchmark::ClobberMemory();
      const auto t1 = std::chrono::steady_clock::now();
      best[v] = std::min(best[v], std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    turn = (turn + 1) % 3;
  }
  state.counters["a_us"] = best[0];
  state.counters["b_us"] = best[1];
  state.counters["c_us"] = best[2];
  state.counters["c/a"] = best[2] / best[0];
  state.counters["c/b"] = best[2] / best[1];
}

std::string case_name(Size s, int threads) {
  return std::to_string(s.w) + "x" + std::to_string(s.h) + "/threads:" + std::to_string(threads);
}

// Keeps the ratios of each case for the table after the runs.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, std::pair<double, double>> ratios;  // case -> c/a, c/b
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (!r.error_occurred && r.counters.count("c/a") && r.counters.count("c/b"))
        ratios[r.run_name.function_name] = {r.counters.at("c/a"), r.counters.at("c/b")};
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  // b and c must give the same mask, or comparing them means nothing.
  for (const Size& s : kSizes) {
    const cv::Mat src = frame(s);
    Buffers recipe(src.size()), ours(src.size());
    run_b(src, recipe);
    run_c(src, ours);
    if (cv::countNonZero(recipe.mask != ours.mask) != 0) {
      std::fprintf(stderr, "bench_color_binarize: color_binarize and the recipe disagree\n");
      return 1;
    }
  }

  for (const Size& s : kSizes)
    for (int t : kThreads)
      benchmark::RegisterBenchmark(("side_by_side/" + case_name(s, t)).c_str(), BM_side_by_side, s,
                                   t)
          ->MinTime(1.0);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();

  std::printf("\nbest times of a, b, c run in turn; aims c/a <= 1.10, c/b <= 0.65\n");
  std::printf("%-22s %6s %6s\n", "case", "c/a", "c/b");
  for (const Size& s : kSizes)
    for (int t : kThreads) {
      const std::string n = case_name(s, t);
      const auto it = collector.ratios.find("side_by_side/" + n);
      if (it == collector.ratios.end()) continue;  // filtered out on the command line
      const auto [ca, cb] = it->second;
      std::printf("%-22s %6.2f %6.2f%s\n", n.c_str(), ca, cb,
                  ca <= 1.10 && cb <= 0.65 ? "" : "   above aim");
    }
  return 0;
}
