/* bench_camera_detect.cpp -- the whole detection of a frame (map onto the
 * report image, binarise, open, regions, moments) beside the binarisation
 * alone of the same frame, on one thread.
 *
 * Frames as a camera gives them: a ring of 16 different frames of a room,
 * each with its own sensor noise and the red target somewhere else (or, in
 * the "empty" rows, nowhere), so that neither variant is timed on a frame
 * the caches and the branch predictor have learnt. Each iteration takes the
 * next frame of the ring and runs both variants on it in turn (the order
 * alternating); the ratio is that of their summed times, so that both meet
 * the same disturbances of a shared machine. The binarisation is of the
 * frame as it comes (at 320x240, the report image itself: the same pixels
 * the detection binarises). A table of ratios and frames per second follows
 * the runs; the 320x240 rows above their aim make the program exit with 1. */
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/console_colour.h"
#include "camera/detect.h"
#include "tests/camera/frames.h"
#include "vision/color_binarize.h"

namespace {

constexpr int kRing = 16;
constexpr double kAim = 2.0;  // detection / binarisation at 320x240

struct Case {
  int w, h;
  bool target;
};
const Case kCases[] = {
    {320, 240, true}, {320, 240, false}, {640, 480, true}, {1280, 720, true}, {1920, 1080, true}};

std::string case_name(const Case& c) {
  return std::to_string(c.w) + "x" + std::to_string(c.h) + (c.target ? "/target" : "/empty");
}

std::vector<cv::Mat> ring(const Case& c) {
  std::vector<cv::Mat> frames;
  cv::RNG rng(2027);
  for (int i = 0; i < kRing; ++i) {
    cv::Mat f = frames::room(c.w, c.h);
    if (c.target) {
      const cv::Point centre(rng.uniform(c.w / 8, c.w * 7 / 8), rng.uniform(c.h / 2, c.h * 7 / 8));
      cv::circle(f, centre, rng.uniform(c.h / 24, c.h / 4), frames::kRed, cv::FILLED, cv::LINE_AA);
    }
    frames.push_back(frames::noisy(f, 6, 100 + i));
  }
  return frames;
}

struct Result {
  double ratio = 0, fps = 0, binarise_us = 0, detect_us = 0;
};

void BM_detect_vs_binarise(benchmark::State& state, Case c, std::map<std::string, Result>* out) {
  cv::setNumThreads(1);
  const std::vector<cv::Mat> frames = ring(c);
  const camera::Ranges red;
  camera::Detector detector;
  cv::Mat mask(c.h, c.w, CV_8UC1);
  double t_bin = 0, t_det = 0;
  long n = 0;
  bool bin_first = true;
  for (auto _ : state) {
    const cv::Mat& f = frames[n % kRing];
    for (int k = 0; k < 2; ++k) {
      const auto t0 = std::chrono::steady_clock::now();
      if ((k == 0) == bin_first) {
        color_binarize(f, mask, cv::COLOR_BGR2HSV, red.lower, red.upper);
        benchmark::DoNotOptimize(mask.data);
      } else {
        const camera::Detection d = detector.detect(f);
        benchmark::DoNotOptimize(d);
      }
      benchmark::ClobberMemory();
      const double us =
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      ((k == 0) == bin_first ? t_bin : t_det) += us;
    }
    bin_first = !bin_first;
    ++n;
  }
  Result r;
  r.binarise_us = t_bin / n;
  r.detect_us = t_det / n;
  r.ratio = t_det / t_bin;
  r.fps = 1e6 / r.detect_us;
  state.counters["binarise_us"] = r.binarise_us;
  state.counters["detect_us"] = r.detect_us;
  state.counters["detect/binarise"] = r.ratio;
  state.counters["detect_fps"] = r.fps;
  (*out)[case_name(c)] = r;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, Result> results;
  for (const Case& c : kCases)
    benchmark::RegisterBenchmark(("detect_vs_binarise/" + case_name(c)).c_str(),
                                 BM_detect_vs_binarise, c, &results)
        ->MinTime(0.5);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::ConsoleReporter reporter(bench::console_options(STDOUT_FILENO));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf(
      "\none thread, a ring of %d different noisy frames, the two run in turn:\n"
      "  ratio  the whole detection / color_binarize alone of the same frame\n"
      "  fps    frames the detection takes a second on one core\n"
      "  aim    at most %.1f at 320x240 (the report image itself)\n",
      kRing, kAim);
  std::printf("%-22s %8s %10s %10s %6s\n", "frames", "ratio", "fps", "bin_us", "aim");
  bool above = false;
  for (const Case& c : kCases) {
    const auto it = results.find(case_name(c));
    if (it == results.end()) continue;  // filtered out on the command line
    const bool aimed = c.w == camera::kReportColumns && c.h == camera::kReportRows;
    const bool over = aimed && it->second.ratio > kAim;
    above = above || over;
    std::printf("%-22s %8.2f %10.0f %10.1f %6s%s\n", case_name(c).c_str(), it->second.ratio,
                it->second.fps, it->second.binarise_us, aimed ? "2.0" : "-",
                over ? "   above aim" : "");
  }
  return above ? 1 : 0;
}
