/* frames.h -- synthetic camera frames with red regions at known places. */
#ifndef BINBOT_TESTS_CAMERA_FRAMES_H
#define BINBOT_TESTS_CAMERA_FRAMES_H

#include <cstdint>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace frames {

// A red a camera gives of a red object indoors (hue 176, saturation 212,
// value 210), and a brown (hue 12, just past the red hues) and the other
// colours of a room, none of them red.
inline const cv::Scalar kRed(40, 35, 210);
inline const cv::Scalar kBrown(40, 60, 90);

// A room seen by a camera, size w x h: a wall that darkens toward the top, a
// floor, a skirting board, a blue box, a green plant pot and a door frame;
// no red anywhere.
inline cv::Mat room(int w, int h) {
  cv::Mat m(h, w, CV_8UC3);
  for (int y = 0; y < h; ++y) {
    const double t = static_cast<double>(y) / h;
    const cv::Scalar c = y < h / 2 ? cv::Scalar(150 + 40 * t, 160 + 40 * t, 165 + 40 * t)
                                   : cv::Scalar(95, 100, 105 + 20 * t);
    m.row(y).setTo(c);
  }
  const auto at = [&](double fx, double fy) { return cv::Point(int(fx * w), int(fy * h)); };
  cv::rectangle(m, at(0, 0.47), at(1, 0.5), kBrown, cv::FILLED);
  cv::rectangle(m, at(0.05, 0.55), at(0.2, 0.75), cv::Scalar(160, 90, 40), cv::FILLED);
  cv::rectangle(m, at(0.8, 0.35), at(0.9, 0.6), cv::Scalar(50, 130, 60), cv::FILLED);
  cv::rectangle(m, at(0.6, 0.05), at(0.7, 0.47), cv::Scalar(200, 210, 215), 3);
  return m;
}

// Gaussian sensor noise of sigma per channel, from seed.
inline cv::Mat noisy(const cv::Mat& frame, double sigma, std::uint64_t seed) {
  cv::Mat noise(frame.size(), CV_16SC3);
  cv::RNG rng(seed);
  rng.fill(noise, cv::RNG::NORMAL, 0, sigma);
  cv::Mat wide, out;
  frame.convertTo(wide, CV_16SC3);
  cv::add(wide, noise, wide);
  wide.convertTo(out, CV_8UC3);
  return out;
}

// The frame as if exposed `gain` times as long (clipped at 255).
inline cv::Mat exposed(const cv::Mat& frame, double gain) {
  cv::Mat out;
  frame.convertTo(out, CV_8UC3, gain);
  return out;
}

}  // namespace frames

#endif
