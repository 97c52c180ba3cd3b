/* regions.cpp -- packing, opening and labelling a mask one bit a pixel. */
#include "camera/regions.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <opencv2/core.hpp>  // what OpenCV's scalar emulation of its vectors uses
#include <opencv2/core/hal/intrin.hpp>

namespace camera {

namespace {

constexpr std::uint64_t kAll = ~std::uint64_t{0};

#if !CV_SIMD128
// Eight mask bytes (0 or 255) to eight bits, byte k to bit k: the low bit of
// each byte, gathered into the top byte by one multiplication.
std::uint64_t gather8(const std::uint8_t* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return ((x & 0x0101010101010101ull) * 0x0102040810204080ull) >> 56;
}
#endif

// The bits of the last word of a row that are pixels.
std::uint64_t last_word_pixels(int width) {
  const int used = width % 64;
  return used == 0 ? kAll : (std::uint64_t{1} << used) - 1;
}

// Along one row: each pixel and its left and right neighbours combined by
// op, `outside` standing for the pixels beyond the row's two ends.
template <typename Op>
void along_row(const std::uint64_t* in, std::uint64_t* out, int words, std::uint64_t pixels,
               std::uint64_t outside, Op op) {
  const std::uint64_t lo = outside & 1, hi = outside << 63;
  if (words == 1) {
    const std::uint64_t w = (in[0] & pixels) | (outside & ~pixels);
    out[0] = op(op(w, (w << 1) | lo), (w >> 1) | hi) & pixels;
    return;
  }
  std::uint64_t w = in[0];
  out[0] = op(op(w, (w << 1) | lo), (w >> 1) | (in[1] << 63));
  for (int i = 1; i + 1 < words; ++i) {
    w = in[i];
    out[i] = op(op(w, (w << 1) | (in[i - 1] >> 63)), (w >> 1) | (in[i + 1] << 63));
  }
  const int last = words - 1;
  w = (in[last] & pixels) | (outside & ~pixels);
  out[last] = op(op(w, (w << 1) | (in[last - 1] >> 63)), (w >> 1) | hi) & pixels;
}

// Across three rows: each word of `in` and the words above and below it
// combined by op, `outside` standing for the rows beyond the mask.
template <typename Op>
void across_rows(const std::uint64_t* in, std::uint64_t* out, int words, int height,
                 std::uint64_t outside, Op op) {
  const std::size_t n = static_cast<std::size_t>(words) * height;
  if (height == 1) {
    for (int i = 0; i < words; ++i) out[i] = op(in[i], outside);
    return;
  }
  for (int i = 0; i < words; ++i) out[i] = op(op(in[i], in[i + words]), outside);
  for (std::size_t k = words; k + words < n; ++k)
    out[k] = op(op(in[k - words], in[k]), in[k + words]);
  for (std::size_t k = n - words; k < n; ++k) out[k] = op(op(in[k - words], in[k]), outside);
}

constexpr auto kAnd = [](std::uint64_t a, std::uint64_t b) { return a & b; };
constexpr auto kOr = [](std::uint64_t a, std::uint64_t b) { return a | b; };

}  // namespace

void BitMask::pack(const cv::Mat& mask) {
  CV_Assert(mask.type() == CV_8UC1);
  width_ = mask.cols;
  height_ = mask.rows;
  words_ = (width_ + 63) / 64;
  bits_.assign(static_cast<std::size_t>(words_) * height_, 0);
  for (int y = 0; y < height_; ++y) {
    const std::uint8_t* p = mask.ptr<std::uint8_t>(y);
    std::uint64_t* out = row(y);
    int x = 0;
    for (; x + 64 <= width_; x += 64) {
      std::uint64_t w = 0;
#if CV_SIMD128
      // The sign bits of 16 bytes at a time: 255 has it, 0 has not.
      for (int k = 0; k < 4; ++k)
        w |= static_cast<std::uint64_t>(
                 static_cast<std::uint16_t>(cv::v_signmask(cv::v_load(p + x + 16 * k))))
             << (16 * k);
#else
      for (int k = 0; k < 8; ++k) w |= gather8(p + x + 8 * k) << (8 * k);
#endif
      out[x / 64] = w;
    }
    for (; x < width_; ++x)
      if (p[x]) out[x / 64] |= std::uint64_t{1} << (x % 64);
  }
}

void BitMask::unpack(cv::Mat& out) const {
  out.create(height_, width_, CV_8UC1);
  for (int y = 0; y < height_; ++y) {
    const std::uint64_t* in = row(y);
    std::uint8_t* p = out.ptr<std::uint8_t>(y);
    for (int x = 0; x < width_; ++x) p[x] = (in[x / 64] >> (x % 64)) & 1 ? 255 : 0;
  }
}

void BitMask::open(int radius) {
  if (width_ == 0 || height_ == 0) return;
  // A square of 2r + 1 is r squares of 3 one after the other.
  for (int i = 0; i < radius; ++i) erode_once();
  for (int i = 0; i < radius; ++i) dilate_once();
}

// A pixel stays set where its 3x3 neighbourhood is all set, the outside of
// the mask counting as set: first along the row, then across three rows.
void BitMask::erode_once() {
  scratch_.resize(bits_.size());
  const std::uint64_t pixels = last_word_pixels(width_);
  for (int y = 0; y < height_; ++y)
    along_row(row(y), scratch_.data() + static_cast<std::size_t>(y) * words_, words_, pixels, kAll,
              kAnd);
  across_rows(scratch_.data(), bits_.data(), words_, height_, kAll, kAnd);
  // The outside rows are all set: the bits past a row's end too.
  for (int y = 0; y < height_; ++y) row(y)[words_ - 1] &= pixels;
}

// A pixel is set where any of its 3x3 neighbourhood is, the outside of the
// mask counting as clear.
void BitMask::dilate_once() {
  scratch_.resize(bits_.size());
  const std::uint64_t pixels = last_word_pixels(width_);
  for (int y = 0; y < height_; ++y)
    along_row(row(y), scratch_.data() + static_cast<std::size_t>(y) * words_, words_, pixels, 0,
              kOr);
  across_rows(scratch_.data(), bits_.data(), words_, height_, 0, kOr);
}

int Regions::root(int i) {
  while (runs_[i].parent != i) {
    runs_[i].parent = runs_[runs_[i].parent].parent;
    i = runs_[i].parent;
  }
  return i;
}

void Regions::find(const BitMask& mask) {
  runs_.clear();
  regions_.clear();
  int prev_begin = 0, prev_end = 0;
  for (int y = 0; y < mask.height(); ++y) {
    const int begin = static_cast<int>(runs_.size());
    // The runs of set bits of the row, a word at a time; a run may go on
    // into the next word. The clear bits past the row's end close the last.
    const std::uint64_t* words = mask.row(y);
    int start = -1;
    for (int i = 0; i < mask.words_per_row(); ++i) {
      const std::uint64_t w = words[i];
      int b = 0;
      while (b < 64) {
        const std::uint64_t look = (start < 0 ? w : ~w) >> b;
        if (look == 0) break;
        b += std::countr_zero(look);
        if (start < 0) {
          start = i * 64 + b;
        } else {
          const int n = static_cast<int>(runs_.size());
          runs_.push_back({start, i * 64 + b, y, n});
          start = -1;
        }
      }
    }
    if (start >= 0) {
      const int n = static_cast<int>(runs_.size());
      runs_.push_back({start, mask.width(), y, n});
    }
    const int end = static_cast<int>(runs_.size());
    // Join each run to the runs above it that it touches, diagonally too:
    // [a0, a1) above and [b0, b1) here touch when a1 >= b0 and a0 <= b1.
    int j = prev_begin;
    for (int k = begin; k < end; ++k) {
      const Run& b = runs_[k];
      while (j < prev_end && runs_[j].x1 < b.x0) ++j;
      for (int m = j; m < prev_end && runs_[m].x0 <= b.x1; ++m) {
        const int ra = root(m), rb = root(k);
        // The first run in reading order stays the root.
        if (ra < rb) runs_[rb].parent = ra;
        if (rb < ra) runs_[ra].parent = rb;
      }
    }
    prev_begin = begin;
    prev_end = end;
  }
  // Regions numbered by their first run; a root always comes before the
  // runs it holds.
  region_of_run_.resize(runs_.size());
  for (int i = 0; i < static_cast<int>(runs_.size()); ++i) {
    const int r = root(i);
    const Run& run = runs_[i];
    if (r == i) {
      region_of_run_[i] = static_cast<int>(regions_.size());
      RegionStats s;
      s.x0 = run.x0, s.x1 = run.x1, s.y0 = run.y, s.y1 = run.y + 1;
      regions_.push_back(s);
    } else {
      region_of_run_[i] = region_of_run_[r];
    }
    RegionStats& s = regions_[region_of_run_[i]];
    const long long n = run.x1 - run.x0;
    s.count += n;
    s.sum_x += (static_cast<long long>(run.x0) + run.x1 - 1) * n / 2;
    s.sum_y += static_cast<long long>(run.y) * n;
    s.x0 = std::min(s.x0, run.x0);
    s.x1 = std::max(s.x1, run.x1);
    s.y1 = run.y + 1;
  }
}

int Regions::largest() const {
  int best = -1;
  for (int i = 0; i < count(); ++i)
    if (best < 0 || regions_[i].count > regions_[best].count) best = i;
  return best;
}

void Regions::draw(int i, cv::Mat& out) const {
  for (std::size_t k = 0; k < runs_.size(); ++k)
    if (region_of_run_[k] == i) {
      std::uint8_t* p = out.ptr<std::uint8_t>(runs_[k].y);
      std::fill(p + runs_[k].x0, p + runs_[k].x1, 255);
    }
}

}  // namespace camera
