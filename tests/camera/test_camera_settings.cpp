/* The cameras' settings: what each key takes, what it refuses, the defaults
 * for what a file leaves out; and the ranges' own lines read back. */
#include <gtest/gtest.h>

#include <string>

#include "camera/camera_settings.h"

namespace {

using camera::Settings;

// The text holds only a comment and blank lines, so parsing must succeed with no key given. The
// front device is preset to "changed" to show that a parse starts from the defaults: what a struct
// held before the call does not survive a file that leaves the key out.
TEST(CameraSettingsTest, AnEmptyFileGivesTheDefaults) {
  Settings s;
  s.front = "changed";
  std::string error;
  ASSERT_TRUE(camera::parse_settings("# nothing\n\n", &s, &error)) << error;
  const Settings d;
  EXPECT_EQ(s.front, "/dev/video0");
  EXPECT_EQ(s.rear, "/dev/video1");
  EXPECT_EQ(s.capture_size, cv::Size(640, 480));
  // The lower hue lies above the upper one, so the default interval wraps past 179: hues 170 to
  // 179 and 0 to 15, 26 in all.
  EXPECT_EQ(s.ranges.lower, cv::Scalar(170, 120, 100));
  EXPECT_EQ(s.ranges.upper, cv::Scalar(15, 255, 255));
  EXPECT_EQ(s.geometry.field_of_view_deg, 60);
  EXPECT_NEAR(s.geometry.height_cm, 4.871, 0.001);
  EXPECT_EQ(s.geometry.target_radius_cm, 10);
  EXPECT_EQ(s.geometry.lens, camera::Lens::kRectilinear);
  EXPECT_EQ(s.stale_after_s, 0.5);
}

// Each value differs from its default, so a key that was read but not stored would fail here. The
// spacing varies on purpose: camera_red_upper has no blanks around its equals sign or after its
// commas.
TEST(CameraSettingsTest, EveryKeySetsItsValue) {
  const char* text =
      "camera_front = 2\n"
      "camera_rear = /dev/v4l/by-id/usb-cam-video-index0\n"
      "camera_capture_size = 1280x720\n"
      "camera_red_lower = 172, 90.5, 40\n"
      "camera_red_upper=8,250,255\n"
      "camera_field_of_view = 78\n"
      "camera_height = 21.5\n"
      "camera_target_radius = 6\n"
      "camera_stale_after = 2\n";
  Settings s;
  std::string error;
  ASSERT_TRUE(camera::parse_settings(text, &s, &error)) << error;
  // A bare number is short for a device: "2" is stored as /dev/video2, while a full path, as for
  // the rear camera, is stored as written.
  EXPECT_EQ(s.front, "/dev/video2");
  EXPECT_EQ(s.rear, "/dev/v4l/by-id/usb-cam-video-index0");
  EXPECT_EQ(s.capture_size, cv::Size(1280, 720));
  EXPECT_EQ(s.ranges.lower, cv::Scalar(172, 90.5, 40));
  EXPECT_EQ(s.ranges.upper, cv::Scalar(8, 250, 255));
  EXPECT_EQ(s.geometry.field_of_view_deg, 78);
  EXPECT_EQ(s.geometry.height_cm, 21.5);
  EXPECT_EQ(s.geometry.target_radius_cm, 6);
  EXPECT_EQ(s.stale_after_s, 2);

  ASSERT_TRUE(camera::parse_settings("camera_rear =\n", &s, &error)) << error;
  EXPECT_EQ(s.rear, "") << "an empty device: no such camera";
}

TEST(CameraSettingsTest, ValuesThatCannotBeUsedAreRefusedByLine) {
  struct Case {
    const char* line;
    const char* says;
  };
  // Several rows look nearly right. /dev/../etc/passwd starts with /dev/ but leads out of it, 8x8
  // has the right form but is still refused, nan would slip through a check made only of "less
  // than" and "greater than", and 1e1 is 10 but exponents are not taken.
  const Case cases[] = {
      // A camera is a V4L2 device and nothing that OpenCV would take for a
      // pipeline, a URL or a file.
      {"camera_front = v4l2src ! appsink", "must be a device under /dev/"},
      {"camera_front = rtsp://host/stream", "must be a device under /dev/"},
      {"camera_front = /home/robot/clip.avi", "must be a device under /dev/"},
      {"camera_rear = /dev/../etc/passwd", "must be a device under /dev/"},
      {"camera_rear = -1", "must be a device under /dev/"},
      {"camera_capture_size = 640", "must be a frame size WxH"},
      {"camera_capture_size = 640x480.5", "must be a frame size WxH"},
      {"camera_capture_size = 8x8", "must be a frame size WxH"},
      {"camera_red_lower = 170, 100", "must be three numbers from 0 to 255"},
      {"camera_red_lower = 170, 100, 60, 0", "must be three numbers from 0 to 255"},
      {"camera_red_upper = 10, 256, 255", "must be three numbers from 0 to 255"},
      {"camera_red_upper = 10, nan, 255", "must be three numbers from 0 to 255"},
      {"camera_red_upper = 1e1, 255, 255", "must be three numbers from 0 to 255"},
      {"camera_field_of_view = 180", "must be a number of degrees from 1 to 179"},
      {"camera_height = 0", "must be a number of cm from 0.1 to 1000"},
      {"camera_target_radius = ten", "must be a number of cm from 0.1 to 1000"},
      {"camera_stale_after = 0.01", "must be a number of seconds from 0.05 to 60"},
      {"camera_focus = 3", "not a known setting"},
  };
  for (const Case& c : cases) {
    Settings s;
    s.front = "kept";
    std::string error;
    const std::string text = std::string("# a comment\n") + c.line + "\n";
    EXPECT_FALSE(camera::parse_settings(text, &s, &error)) << c.line;
    EXPECT_NE(error.find("line 2:"), std::string::npos) << c.line << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.line << ": " << error;
    EXPECT_EQ(s.front, "kept") << "nothing taken from a file refused";
  }
}

// Ties range_lines to parse_settings: what one writes the other must read. The three ranges are a
// hue interval that wraps (172 to 9), the whole circle, and one with a fraction. The comparison is
// exact, so 100.5 must not be rounded when written.
TEST(CameraSettingsTest, TheRangesLinesReadBackAsTheRanges) {
  const camera::Ranges ranges[] = {{{172, 96, 44}, {9, 255, 255}},
                                   {{0, 0, 0}, {179, 255, 255}},
                                   {{100.5, 20, 8}, {125, 200, 240}}};
  for (const camera::Ranges& r : ranges) {
    Settings s;
    std::string error;
    ASSERT_TRUE(camera::parse_settings(camera::range_lines(r), &s, &error)) << error;
    EXPECT_EQ(s.ranges.lower, r.lower);
    EXPECT_EQ(s.ranges.upper, r.upper);
  }
}

}  // namespace
