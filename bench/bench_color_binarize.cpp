/* bench_color_binarize.cpp -- color_binarize against what a user would use
 * instead, side by side, on the frames a camera gives:
 *   a  cv::cvtColor alone (the floor for anything that converts first),
 *   b  the usual recipe for a red mask: cvtColor, two inRange, bitwise_or
 *      (HSV only; its two ranges are the wrapped hue range split in two),
 *   c  color_binarize,
 *   f  a plain read of the frame writing a mask (b | g | r per pixel): how
 *      close to memory speed a pass can come.
 *
 * The frames: a ring of eight of one photo-like room (walls and floor under
 * a light that falls off, furniture of many colours, red targets, texture,
 * the blur of a lens), each with sensor noise of its own, a different one at
 * every call, as a camera gives them: the branch predictor cannot learn a
 * frame, nor the caches keep one. Rows marked "repeated" give one frame
 * again and again, as a reference only. Sizes 320x240 to 1920x1080.
 *
 * The bounds: the usual red (hue 170..10 on OpenCV's 0..179 scale, S and V
 * from 100) and the simulator's (sim/world/render_camera.cpp: S from 100,
 * V from 60); on the 0..255 hue scale of the _FULL codes the same hues
 * scaled, 242..14.
 *
 * The copies: color_binarize with each copy of its loops this CPU runs,
 * forced in turn (avx512, avx2, base). cvtColor and the recipe run with
 * OpenCV's optimisations on (its widest loops) beside the wider copies, and
 * off beside the baseline copy: each row compares like with like, the
 * baseline rows a CPU with 128-bit vectors alone. BINBOT_VISION_COPY set
 * leaves the other copies out. OpenCV on one thread (the kernel itself),
 * and on four for a few rows (the thread scaling).
 *
 * Each iteration runs the variants once each on the same frame, in turn
 * (the order rotating), and keeps each one's fastest time: on a machine
 * shared with other work the fastest of many runs is the least disturbed
 * one, and running them interleaved exposes them to the same disturbances.
 * A table of ratios follows the runs; a row above its aim is measured again
 * (twice at most) before the program exits with 1. */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/core/hal/intrin.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/console_colour.h"
#include "vision/color_binarize.h"
#include "vision/color_binarize_detail.h"

namespace {

using vision_detail::Kernels;

struct Bounds {
  const char* name;
  cv::Scalar lower, upper;  // on the 0..179 hue scale
};
const Bounds kRed = {"red", cv::Scalar(170, 100, 100), cv::Scalar(10, 255, 255)};
const Bounds kSim = {"sim", cv::Scalar(170, 100, 60), cv::Scalar(10, 255, 255)};

struct Size {
  int w, h;
};
const Size kSizes[] = {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};

struct Code {
  int code;
  const char* name;
  int hue_range;  // HSV codes: 180 or 256; 0 for the others
};
const Code kHsvCodes[] = {{cv::COLOR_BGR2HSV, "BGR2HSV", 180},
                          {cv::COLOR_RGB2HSV, "RGB2HSV", 180},
                          {cv::COLOR_BGR2HSV_FULL, "BGR2HSV_FULL", 256},
                          {cv::COLOR_RGB2HSV_FULL, "RGB2HSV_FULL", 256}};
const Code kOthers[] = {{cv::COLOR_BGR2YCrCb, "BGR2YCrCb", 0}, {cv::COLOR_BGR2XYZ, "BGR2XYZ", 0},
                        {cv::COLOR_BGR2YUV, "BGR2YUV", 0},     {cv::COLOR_BGR2Lab, "BGR2Lab", 0},
                        {cv::COLOR_BGR2Luv, "BGR2Luv", 0},     {cv::COLOR_BGR2HLS, "BGR2HLS", 0}};

constexpr int kRing = 8;

// The bounds of b for code c: hues scaled to the code's scale.
void bounds_for(const Code& c, const Bounds& b, cv::Scalar& lower, cv::Scalar& upper) {
  lower = b.lower, upper = b.upper;
  if (c.hue_range == 256) {
    lower[0] = std::round(b.lower[0] * 256 / 180);
    upper[0] = std::round(b.upper[0] * 256 / 180);
  }
}

// ---- the frames ----

// A colour of hue h (0..179), saturation s and value v (0..255) in BGR.
cv::Vec3f bgr_of(double h, double s, double v) {
  cv::Mat px(1, 1, CV_8UC3, cv::Scalar(h, s, v)), bgr;
  cv::cvtColor(px, bgr, cv::COLOR_HSV2BGR);
  const cv::Vec3b p = bgr.at<cv::Vec3b>(0, 0);
  return cv::Vec3f(p[0], p[1], p[2]);
}

// Smooth random variation about 1: a coarse field of the given cells
// across, scaled up.
cv::Mat texture(cv::RNG& rng, cv::Size size, int cells, double depth) {
  cv::Mat coarse(std::max(2, cells * size.height / size.width), cells, CV_32FC1);
  rng.fill(coarse, cv::RNG::NORMAL, 1.0, depth);
  cv::Mat t;
  cv::resize(coarse, t, size, 0, 0, cv::INTER_CUBIC);
  return t;
}

// The room, without noise: floats 0..255, 3 channels.
cv::Mat room(Size s) {
  cv::RNG rng(20240701);
  const float w = static_cast<float>(s.w), h = static_cast<float>(s.h);
  cv::Mat img(s.h, s.w, CV_32FC3);
  const int horizon = static_cast<int>(0.58f * h);
  img.rowRange(0, horizon).setTo(cv::Scalar(bgr_of(20, 40, 200)));     // a warm off-white wall
  img.rowRange(horizon, s.h).setTo(cv::Scalar(bgr_of(14, 120, 130)));  // a wooden floor
  // Furniture and things about the room, of every hue, most of them dull.
  for (int i = 0; i < 18; ++i) {
    const cv::Vec3f colour =
        bgr_of(rng.uniform(0, 180), rng.uniform(20, 220), rng.uniform(40, 230));
    const cv::Point c(rng.uniform(0, s.w), rng.uniform(0, s.h));
    const cv::Size axes(rng.uniform(s.w / 30, s.w / 6), rng.uniform(s.h / 30, s.h / 5));
    if (i % 2)
      cv::rectangle(img, c - cv::Point(axes), c + cv::Point(axes), cv::Scalar(colour), cv::FILLED);
    else
      cv::ellipse(img, c, axes, rng.uniform(0, 180), 0, 360, cv::Scalar(colour), cv::FILLED);
  }
  // Red targets of several shades and sizes, one of them in shadow.
  for (int i = 0; i < 3; ++i) {
    const double hue = i == 1 ? 176 : rng.uniform(0, 7);
    const cv::Vec3f colour =
        bgr_of(hue, rng.uniform(150, 256), i == 2 ? 90 : rng.uniform(150, 250));
    cv::circle(img, cv::Point(rng.uniform(0, s.w), rng.uniform(s.h / 3, s.h)),
               rng.uniform(s.h / 25, s.h / 8), cv::Scalar(colour), cv::FILLED);
  }
  // The light: falling off from the top left, with shading and grain.
  cv::Mat light(s.h, s.w, CV_32FC1);
  for (int y = 0; y < s.h; ++y)
    for (int x = 0; x < s.w; ++x) {
      const float dx = x / w - 0.3f, dy = y / h - 0.2f;
      light.at<float>(y, x) = 1.15f - 0.7f * (dx * dx + dy * dy);
    }
  light = light.mul(texture(rng, light.size(), 8, 0.08)).mul(texture(rng, light.size(), 60, 0.03));
  cv::Mat lights[] = {light, light, light}, light3;
  cv::merge(lights, 3, light3);
  img = img.mul(light3);
  cv::GaussianBlur(img, img, cv::Size(), std::max(0.6, s.w / 640.0));  // the lens
  return img;
}

// The ring of noisy frames of size s (one, repeated, for the reference
// rows), made once.
const std::vector<cv::Mat>& frames(Size s, int ring) {
  static std::map<std::pair<int, int>, std::vector<cv::Mat>> made;
  std::vector<cv::Mat>& f = made[{s.w, s.h}];
  if (f.empty()) {
    const cv::Mat clean = room(s);
    cv::RNG rng(7);
    for (int i = 0; i < kRing; ++i) {
      // Sensor noise: a floor plus a part that grows with the signal.
      cv::Mat noise(clean.size(), CV_32FC3), sigma, frame;
      rng.fill(noise, cv::RNG::NORMAL, 0, 1);
      clean.convertTo(sigma, CV_32FC3, 0.025, 2.0);
      cv::Mat(clean + noise.mul(sigma)).convertTo(frame, CV_8UC3);
      f.push_back(frame);
    }
  }
  static std::map<std::pair<int, int>, std::vector<cv::Mat>> single;
  if (ring == 1) {
    std::vector<cv::Mat>& one = single[{s.w, s.h}];
    if (one.empty()) one.push_back(f.front());
    return one;
  }
  return f;
}

// ---- the variants ----

struct Case {
  Code code;
  Bounds bounds;
  Size size;
  const Kernels* copy;
  int threads;
  int ring;  // kRing, or 1: one frame repeated
};

struct Buffers {
  cv::Mat converted, low, high, mask;
  explicit Buffers(cv::Size s)
      : converted(s, CV_8UC3), low(s, CV_8UC1), high(s, CV_8UC1), mask(s, CV_8UC1) {}
};

void run_a(const cv::Mat& src, Buffers& b, const Case& c) {
  cv::cvtColor(src, b.converted, c.code.code);
}

void run_b(const cv::Mat& src, Buffers& b, const Case& c) {
  cv::Scalar lo, hi;
  bounds_for(c.code, c.bounds, lo, hi);
  cv::cvtColor(src, b.converted, c.code.code);
  // The wrapped hue range lower..upper as 0..upper and lower..the top.
  cv::inRange(b.converted, cv::Scalar(0, lo[1], lo[2]), hi, b.low);
  cv::inRange(b.converted, lo, cv::Scalar(c.code.hue_range == 256 ? 255 : 180, hi[1], hi[2]),
              b.high);
  cv::bitwise_or(b.low, b.high, b.mask);
}

void run_c(const cv::Mat& src, Buffers& b, const Case& c) {
  cv::Scalar lo, hi;
  bounds_for(c.code, c.bounds, lo, hi);
  color_binarize(src, b.mask, c.code.code, lo, hi);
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

// OpenCV's settings and the copy of a case, for as long as it runs.
class CaseSettings {
 public:
  explicit CaseSettings(const Case& c) {
    cv::setNumThreads(c.threads);
    const bool base = c.copy == &vision_detail::base_kernels;
    cv::setUseOptimized(!base);
    vision_detail::force_copy(base ? nullptr : c.copy);
  }
  ~CaseSettings() {
    vision_detail::force_copy(nullptr);
    cv::setUseOptimized(true);
  }
  CaseSettings(const CaseSettings&) = delete;
  CaseSettings& operator=(const CaseSettings&) = delete;
};

void BM_side_by_side(benchmark::State& state, Case c) {
  const std::vector<cv::Mat>& ring = frames(c.size, c.ring);
  const CaseSettings settings(c);
  Buffers buffers(ring.front().size());
  const bool hsv = c.code.hue_range != 0;
  std::vector<Variant> variants = {run_a, run_c, run_f};
  if (hsv) variants.push_back(run_b);
  std::vector<double> best(variants.size(), std::numeric_limits<double>::infinity());
  size_t turn = 0, frame = 0;
  for (auto _ : state) {
    const cv::Mat& src = ring[frame];
    frame = (frame + 1) % ring.size();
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
  state.counters["a_us"] = best[0];
  state.counters["c_us"] = best[1];
  state.counters["f_us"] = best[2];
  state.counters["c/a"] = best[1] / best[0];
  state.counters["c/f"] = best[1] / best[2];
  if (hsv) {
    state.counters["b_us"] = best[3];
    state.counters["c/b"] = best[1] / best[3];
  }
}

std::string case_name(const Case& c) {
  std::string n = std::string(c.code.name) + "/" + c.bounds.name + "/" + std::to_string(c.size.w) +
                  "x" + std::to_string(c.size.h) + "/" + c.copy->name;
  if (c.threads != 1) n += "/threads:" + std::to_string(c.threads);
  if (c.ring == 1) n += "/repeated";
  return n;
}

// ---- the aims ----

struct Aims {
  double ca = 0, cb = 0;  // 0: none
};

// The aims on one thread and the ring of frames: the HSV codes at 0.35 of
// cvtColor with AVX-512 and at 0.20 of the recipe, 0.40 of cvtColor with
// AVX2, 0.80 with the baseline copy; the other codes at 1.10 of cvtColor
// with every copy. None for the thread scaling and the repeated frame.
Aims aims_of(const Case& c) {
  Aims a;
  if (c.threads != 1 || c.ring != kRing) return a;
  if (c.code.hue_range == 0) {
    a.ca = 1.10;
    return a;
  }
  const std::string copy = c.copy->name;
  if (copy == "avx512") {
    a.ca = 0.35;
    a.cb = 0.20;
  } else if (copy == "avx2") {
    a.ca = 0.40;
  } else {
    a.ca = 0.80;
  }
  return a;
}

struct Ratios {
  double ca = 0, cb = 0, cf = 0;
  bool has_b = false;
};

bool within(const Ratios& r, const Aims& a) {
  return (a.ca == 0 || r.ca <= a.ca) && (a.cb == 0 || !r.has_b || r.cb <= a.cb);
}

// Keeps the ratios of each case's latest run for the table after the runs;
// says what the machine is once only, not again for each row measured
// again.
class Collector : public benchmark::ConsoleReporter {
 public:
  explicit Collector(OutputOptions options) : ConsoleReporter(options) {}
  std::map<std::string, Ratios> ratios;
  bool ReportContext(const Context& context) override {
    if (reported_) return true;
    reported_ = true;
    return ConsoleReporter::ReportContext(context);
  }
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

 private:
  bool reported_ = false;
};

// The copies to measure: each this CPU runs, or the one the environment
// names.
std::vector<const Kernels*> measured_copies() {
  if (const Kernels* k = vision_detail::environment_copy()) return {k};
  std::vector<const Kernels*> c;
  for (const Kernels* k : vision_detail::copies())
    if (vision_detail::cpu_runs(*k)) c.push_back(k);
  return c;
}

// color_binarize and the recipe must give the same mask, or comparing them
// means nothing.
bool recipe_agrees(const std::vector<const Kernels*>& copies) {
  for (const Size& s : kSizes)
    for (const Code& code : kHsvCodes)
      for (const Bounds& bounds : {kRed, kSim})
        for (const Kernels* k : copies) {
          const Case c{code, bounds, s, k, 1, kRing};
          const CaseSettings settings(c);
          const cv::Mat& src = frames(s, kRing).front();
          Buffers recipe(src.size()), ours(src.size());
          run_b(src, recipe, c);
          run_c(src, ours, c);
          if (cv::countNonZero(recipe.mask != ours.mask) != 0) {
            std::fprintf(stderr,
                         "bench_color_binarize: color_binarize and the recipe disagree: %s\n",
                         case_name(c).c_str());
            return false;
          }
        }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<const Kernels*> copies = measured_copies();
  if (!recipe_agrees(copies)) return 1;

  std::vector<Case> cases;
  for (const Kernels* k : copies)
    for (const Code& code : kHsvCodes)
      for (const Bounds& bounds : {kRed, kSim})
        for (const Size& s : kSizes) cases.push_back({code, bounds, s, k, 1, kRing});
  for (const Kernels* k : copies)
    for (const Code& code : kOthers) cases.push_back({code, kRed, {640, 480}, k, 1, kRing});
  for (const Size& s : kSizes) cases.push_back({kHsvCodes[0], kRed, s, copies.front(), 4, kRing});
  for (const Bounds& bounds : {kRed, kSim})
    cases.push_back({kHsvCodes[0], bounds, {640, 480}, copies.front(), 1, 1});
  for (const Case& c : cases)
    benchmark::RegisterBenchmark(("side_by_side/" + case_name(c)).c_str(), BM_side_by_side, c)
        ->MinTime(0.3);

  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Collector collector(bench::console_options(STDOUT_FILENO));
  benchmark::RunSpecifiedBenchmarks(&collector);

  // A row above its aim is measured again, twice at most, and fails only if
  // every measurement is above.
  std::map<std::string, int> measurements;
  for (const Case& c : cases) {
    const std::string n = "side_by_side/" + case_name(c);
    if (!collector.ratios.count(n)) continue;  // filtered out on the command line
    measurements[n] = 1;
    Ratios best = collector.ratios[n];
    while (!within(best, aims_of(c)) && measurements[n] < 3) {
      benchmark::RunSpecifiedBenchmarks(&collector, "^" + n + "(/min_time:[0-9.]+)?$");
      ++measurements[n];
      if (within(collector.ratios[n], aims_of(c)) || collector.ratios[n].ca < best.ca)
        best = collector.ratios[n];
    }
    collector.ratios[n] = best;
  }
  benchmark::Shutdown();

  std::printf(
      "\nratios of best times, variants run in turn on a ring of %d noisy frames of a room:\n"
      "  c/a  color_binarize / cvtColor alone\n"
      "  c/b  color_binarize / cvtColor + 2 inRange + bitwise_or (HSV only)\n"
      "  c/f  color_binarize / a plain read of the frame writing a mask\n"
      "  aims on one thread: HSV with avx512 0.35 (c/a) and 0.20 (c/b), with avx2 0.40,\n"
      "       with base 0.80; other codes 1.10; none for 4 threads and a repeated frame\n"
      "  the copy: color_binarize's loops; OpenCV's optimisations off beside base only\n"
      "  repeated: one frame again and again (a reference: the branch predictor learns it)\n",
      kRing);
  std::printf("%-38s %6s %6s %6s %6s %6s\n", "case", "c/a", "c/b", "c/f", "aim a", "aim b");
  bool above = false;
  for (const Case& c : cases) {
    const std::string n = "side_by_side/" + case_name(c);
    const auto it = collector.ratios.find(n);
    if (it == collector.ratios.end()) continue;
    const Ratios& r = it->second;
    const Aims a = aims_of(c);
    const bool over = !within(r, a);
    above = above || over;
    char cb[16] = "-", aa[16] = "-", ab[16] = "-";
    if (r.has_b) std::snprintf(cb, sizeof cb, "%.2f", r.cb);
    if (a.ca > 0) std::snprintf(aa, sizeof aa, "%.2f", a.ca);
    if (a.cb > 0) std::snprintf(ab, sizeof ab, "%.2f", a.cb);
    std::string note;
    if (over)
      note = "   above aim, measured " + std::to_string(measurements[n]) + " times";
    else if (measurements[n] > 1)
      note = "   within aim at measurement " + std::to_string(measurements[n]);
    std::printf("%-38s %6.2f %6s %6.2f %6s %6s%s\n", case_name(c).c_str(), r.ca, cb, r.cf, aa, ab,
                note.c_str());
  }
  return above ? 1 : 0;
}
