/* The packed mask's opening and regions against OpenCV's morphologyEx and
 * connectedComponentsWithStats, on masks of every awkward width: the same
 * opened pixels, the same regions with the same counts, centroids and
 * boxes. */
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <tuple>
#include <vector>

#include "camera/regions.h"

namespace {

// Blobs, lines, specks and a region along each edge.
cv::Mat random_mask(int w, int h, std::uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat m(h, w, CV_8UC1, cv::Scalar(0));
  const int blobs = rng.uniform(1, 12);
  for (int i = 0; i < blobs; ++i) {
    const cv::Point c(rng.uniform(-5, w + 5), rng.uniform(-5, h + 5));
    const int r = rng.uniform(1, std::max(2, std::min(w, h) / 3));
    if (rng.uniform(0, 2))
      cv::circle(m, c, r, 255, cv::FILLED);
    else
      cv::rectangle(m, c, c + cv::Point(rng.uniform(1, w), rng.uniform(1, 8)), 255, cv::FILLED);
  }
  cv::line(m, {rng.uniform(0, w), 0}, {rng.uniform(0, w), h - 1}, 255, rng.uniform(1, 4));
  for (int i = 0; i < w * h / 40; ++i) m.at<uchar>(rng.uniform(0, h), rng.uniform(0, w)) ^= 255;
  return m;
}

using Stats = std::tuple<long long, long long, long long, int, int, int, int>;

std::vector<Stats> ours(const camera::Regions& r) {
  std::vector<Stats> v;
  for (const camera::RegionStats& s : r.regions())
    v.emplace_back(s.count, s.sum_x, s.sum_y, s.x0, s.y0, s.x1, s.y1);
  return v;
}

std::vector<Stats> opencv(const cv::Mat& opened) {
  cv::Mat labels, stats, centroids;
  const int n = cv::connectedComponentsWithStats(opened, labels, stats, centroids, 8, CV_32S);
  std::vector<Stats> v;
  for (int l = 1; l < n; ++l) {
    long long sx = 0, sy = 0;
    for (int y = 0; y < labels.rows; ++y)
      for (int x = 0; x < labels.cols; ++x)
        if (labels.at<int>(y, x) == l) sx += x, sy += y;
    const int* s = stats.ptr<int>(l);
    v.emplace_back(s[cv::CC_STAT_AREA], sx, sy, s[cv::CC_STAT_LEFT], s[cv::CC_STAT_TOP],
                   s[cv::CC_STAT_LEFT] + s[cv::CC_STAT_WIDTH],
                   s[cv::CC_STAT_TOP] + s[cv::CC_STAT_HEIGHT]);
  }
  return v;
}

// OpenCV on one thread while it makes the reference: its TBB workers
// allocate what the calling thread frees, synchronised inside TBB, which
// ThreadSanitizer does not see (tests/tsan.supp).
struct OneOpenCVThread {
  OneOpenCVThread() : threads(cv::getNumThreads()) { cv::setNumThreads(1); }
  ~OneOpenCVThread() { cv::setNumThreads(threads); }
  int threads;
};

TEST(RegionsTest, TheOpeningAndTheRegionsAreOpenCVs) {
  const OneOpenCVThread one;
  const cv::Size sizes[] = {{1, 1},   {1, 9},   {9, 1},    {7, 5},    {63, 20},
                            {64, 17}, {65, 33}, {127, 40}, {130, 64}, {320, 240}};
  std::uint64_t seed = 1;
  for (const cv::Size& size : sizes)
    for (int radius = 0; radius <= 2; ++radius)
      for (int trial = 0; trial < 4; ++trial, ++seed) {
        SCOPED_TRACE(testing::Message() << size.width << "x" << size.height << ", radius " << radius
                                        << ", seed " << seed);
        const cv::Mat mask = random_mask(size.width, size.height, seed);
        cv::Mat want = mask.clone();
        if (radius > 0) {
          const int side = 2 * radius + 1;
          cv::morphologyEx(mask, want, cv::MORPH_OPEN,
                           cv::getStructuringElement(cv::MORPH_RECT, {side, side}));
        }
        camera::BitMask bits;
        bits.pack(mask);
        bits.open(radius);
        cv::Mat got;
        bits.unpack(got);
        ASSERT_EQ(cv::countNonZero(got != want), 0);

        camera::Regions regions;
        regions.find(bits);
        std::vector<Stats> a = ours(regions), b = opencv(want);
        // Ours come in reading order of their first pixel; so should the
        // largest be the first of the largest in that order.
        if (!a.empty()) {
          const int best = regions.largest();
          for (int i = 0; i < regions.count(); ++i) {
            EXPECT_LE(std::get<0>(a[i]), std::get<0>(a[best]));
            if (i < best) {
              EXPECT_LT(std::get<0>(a[i]), std::get<0>(a[best]));
            }
          }
        }
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);
      }
}

TEST(RegionsTest, DrawingARegionGivesBackItsPixels) {
  const cv::Mat mask = random_mask(200, 90, 99);
  camera::BitMask bits;
  bits.pack(mask);
  camera::Regions regions;
  regions.find(bits);
  ASSERT_GT(regions.count(), 1);
  cv::Mat all(mask.size(), CV_8UC1, cv::Scalar(0));
  for (int i = 0; i < regions.count(); ++i) {
    cv::Mat one(mask.size(), CV_8UC1, cv::Scalar(0));
    regions.draw(i, one);
    EXPECT_EQ(cv::countNonZero(one), regions.regions()[i].count);
    EXPECT_EQ(cv::countNonZero(one & all), 0) << "regions overlap";
    all |= one;
  }
  EXPECT_EQ(cv::countNonZero(all != mask), 0);
}

}  // namespace
