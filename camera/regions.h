/* regions.h -- a mask's connected regions after an opening, on the mask
 * packed one bit a pixel.
 *
 * OpenCV has both steps (morphologyEx, connectedComponentsWithStats), but
 * on a 320x240 mask they take one and twenty times as long as the
 * binarisation that made it (bench/bench_camera_detect.cpp), where the
 * detection as a whole may take twice as long. Packed, a row of 320 pixels
 * is five words: the opening is a few shifts, ANDs and ORs a word, and the
 * regions are found as runs of set bits, each run joined to the runs of the
 * row above it that it touches (8-neighbour), with the count, the sums of
 * the coordinates and the bounding box kept a run at a time.
 *
 * What it gives is what OpenCV's two calls give: the opening by a square of
 * 2r + 1 pixels with the frame's outside counted as set for the erosion and
 * as clear for the dilation (OpenCV's default border), and each region's
 * pixel count, centroid and bounding box (tests/camera/test_regions.cpp
 * holds it to them). */
#ifndef BINBOT_CAMERA_REGIONS_H
#define BINBOT_CAMERA_REGIONS_H

#include <cstdint>
#include <opencv2/core/mat.hpp>
#include <vector>

namespace camera {

// A mask, one bit a pixel: bit x % 64 of word x / 64 of a row is pixel x;
// the bits past the last pixel of a row are clear.
class BitMask {
 public:
  // Packs a CV_8UC1 mask whose pixels are 0 or 255.
  void pack(const cv::Mat& mask);
  // The mask as CV_8UC1, 0 and 255.
  void unpack(cv::Mat& out) const;

  // Opening by a square of 2 * radius + 1 pixels.
  void open(int radius);

  int width() const { return width_; }
  int height() const { return height_; }
  int words_per_row() const { return words_; }
  const std::uint64_t* row(int y) const {
    return bits_.data() + static_cast<std::size_t>(y) * words_;
  }
  std::uint64_t* row(int y) { return bits_.data() + static_cast<std::size_t>(y) * words_; }

 private:
  void erode_once();
  void dilate_once();

  int width_ = 0, height_ = 0, words_ = 0;
  std::vector<std::uint64_t> bits_, scratch_;
};

struct RegionStats {
  long long count = 0;
  long long sum_x = 0, sum_y = 0;      // of the pixels' indices
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounding box, x1 and y1 past its end
};

// The regions of a packed mask, 8-neighbour. Keeps its working lists from
// call to call.
class Regions {
 public:
  void find(const BitMask& mask);

  int count() const { return static_cast<int>(regions_.size()); }
  // Each region, in the order of its first pixel in reading order.
  const std::vector<RegionStats>& regions() const { return regions_; }
  // The index of the largest region (of equal ones, the first), or -1.
  int largest() const;
  // Sets the pixels of region i in out (CV_8UC1 of the mask's size) to 255.
  void draw(int i, cv::Mat& out) const;

 private:
  struct Run {
    int x0, x1, y;
    int parent;
  };
  int root(int i);

  std::vector<Run> runs_;
  std::vector<int> region_of_run_;
  std::vector<RegionStats> regions_;
};

}  // namespace camera

#endif
