// camera.cpp -- the camera library's entry for alone.c, in C: the column
// its detection reports of a frame with a red square right of the middle.
#include <opencv2/imgproc.hpp>

#include "camera/detect.h"
#include "camera/geometry.h"

extern "C" int camera_target_column(void) {
  cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(90, 90, 90));
  frame(cv::Rect(200, 100, 20, 20)).setTo(cv::Scalar(40, 35, 210));
  camera::Detector detector;
  const camera::Detection d = detector.detect(frame);
  return d.target ? camera::report_of(*d.target, camera::Geometry{}, d.framing).x : -1;
}
