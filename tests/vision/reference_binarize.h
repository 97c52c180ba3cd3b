/* reference_binarize.h -- two references that color_binarize must match bit
 * for bit:
 *   - the table-driven steps on OpenCV's C interface, call for call: a range
 *     table of 256 entries, conversion, look-up in place, split into planes,
 *     two ANDs, and the releases;
 *   - a naive one that converts with cv::cvtColor, asking for three channels
 *     as cvCvtColor into a 3-channel image does, and tests every channel of
 *     every pixel against the double bounds.
 * Both spell the range rule out again on their own, so that a slip in the
 * implementation's copy of it cannot hide. */
#ifndef BINBOT_TESTS_VISION_REFERENCE_BINARIZE_H
#define BINBOT_TESTS_VISION_REFERENCE_BINARIZE_H

#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

namespace reference {

inline bool in_range(double v, double lower, double upper) {
  if (lower <= upper) return lower <= v && v <= upper;
  return v >= lower || v <= upper;
}

inline void table_driven(IplImage* source, CvArr* destination, int code, CvScalar lower,
                         CvScalar upper) {
  CvMat* table = cvCreateMat(256, 1, 16);  // 8-bit unsigned, 3 channels
  for (int i = 0; i < 256; ++i) {
    CvScalar value = cvScalar(0, 0, 0, 0);
    for (int c = 0; c < 3; ++c)
      value.val[c] = in_range(i, lower.val[c], upper.val[c]) ? 255.0 : 0.0;
    cvSet1D(table, i, value);
  }
  IplImage* converted = cvCreateImage(cvGetSize(source), source->depth, 3);
  cvCvtColor(source, converted, code);
  cvLUT(converted, converted, table);
  IplImage* plane0 = cvCreateImage(cvGetSize(converted), converted->depth, 1);
  IplImage* plane1 = cvCreateImage(cvGetSize(converted), converted->depth, 1);
  IplImage* plane2 = cvCreateImage(cvGetSize(converted), converted->depth, 1);
  cvSplit(converted, plane0, plane1, plane2, nullptr);
  cvAnd(plane0, plane1, destination, nullptr);
  cvAnd(destination, plane2, destination, nullptr);
  cvReleaseImage(&converted);
  cvReleaseImage(&plane0);
  cvReleaseImage(&plane1);
  cvReleaseImage(&plane2);
  cvReleaseMat(&table);
}

// The table-driven reference for cv::Mat arguments; returns the mask.
inline cv::Mat table_driven(const cv::Mat& source, int code, const cv::Scalar& lower,
                            const cv::Scalar& upper) {
  cv::Mat src = source.clone();  // the C interface takes a non-const header
  IplImage src_header = cvIplImage(src);
  cv::Mat mask(source.size(), CV_8UC1);
  IplImage mask_header = cvIplImage(mask);
  table_driven(&src_header, &mask_header, code, cvScalar(lower), cvScalar(upper));
  return mask;
}

inline cv::Mat naive(const cv::Mat& source, int code, const cv::Scalar& lower,
                     const cv::Scalar& upper) {
  cv::Mat converted;
  cv::cvtColor(source, converted, code, 3);
  CV_Assert(converted.type() == CV_8UC3 && converted.size() == source.size());
  cv::Mat mask(source.size(), CV_8UC1);
  for (int y = 0; y < converted.rows; ++y)
    for (int x = 0; x < converted.cols; ++x) {
      const cv::Vec3b px = converted.at<cv::Vec3b>(y, x);
      bool all = true;
      for (int c = 0; c < 3; ++c) all = all && in_range(px[c], lower[c], upper[c]);
      mask.at<uchar>(y, x) = all ? 255 : 0;
    }
  return mask;
}

}  // namespace reference

#endif
