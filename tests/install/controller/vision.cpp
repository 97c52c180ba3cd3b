// vision.cpp -- the controller's one C++ file: colour-range binarisation of
// a small image, half of it red, through the installed vision module.
#include <opencv2/imgproc.hpp>

#include "vision/color_binarize.h"

extern "C" int vision_red_pixels(void) {
  cv::Mat image(2, 4, CV_8UC3, cv::Scalar(255, 0, 0));       // blue
  image(cv::Rect(0, 0, 2, 2)).setTo(cv::Scalar(0, 0, 255));  // red: the left half
  cv::Mat mask;
  color_binarize(image, mask, cv::COLOR_BGR2HSV, cv::Scalar(0, 100, 100), cv::Scalar(10, 255, 255));
  return cv::countNonZero(mask);
}
