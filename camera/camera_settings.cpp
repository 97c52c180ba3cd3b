/* camera_settings.cpp -- the cameras' keys, their checks and their values. */
#include "camera/camera_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "settings/settings_file.h"

namespace camera {

namespace {

// A plain decimal within [lo, hi], blanks around it allowed.
std::optional<double> number(std::string_view text, double lo, double hi) {
  // A copy, because strtod needs a terminating zero that a string_view does not promise.
  const std::string s(binbot::settings::trim(text));
  if (s.empty()) return std::nullopt;
  for (const char c : s)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+'))
      return std::nullopt;  // no "inf", "nan", hexadecimal or exponents
  char* end = nullptr;
  // strtod tells of overflow through errno and never clears it, so an older error would otherwise
  // refuse a good number.
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  // Text left over after the number is refused: "1.2.3" and "1-2" pass the character test above,
  // but strtod stops early in both. A lone "-" converts nothing and leaves end at the sign.
  if (errno || *end || !std::isfinite(v) || v < lo || v > hi) return std::nullopt;
  return v;
}

// "a, b, c": three numbers from 0 to 255.
std::optional<cv::Scalar> triple(std::string_view text) {
  cv::Scalar out;
  for (int i = 0; i < 3; ++i) {
    // The first two numbers end at a comma, the third takes all that remains. With "1, 2, 3, 4"
    // that is "3, 4", which number() refuses for its comma.
    const std::size_t comma = i < 2 ? text.find(',') : std::string_view::npos;
    if (i < 2 && comma == std::string_view::npos) return std::nullopt;
    const auto v = number(text.substr(0, comma), 0, 255);
    if (!v) return std::nullopt;
    out[i] = *v;
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
  }
  return out;
}

// "WxH", each from 16 to 8192.
std::optional<cv::Size> frame_size(std::string_view text) {
  text = binbot::settings::trim(text);
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  // Each side goes through number(), which trims it, so "640 x 480" reads like "640x480".
  const auto w = number(text.substr(0, x), 16, 8192), h = number(text.substr(x + 1), 16, 8192);
  // number() takes fractions too: "640.5x480" is refused here, while "640.0x480" passes.
  if (!w || !h || *w != std::floor(*w) || *h != std::floor(*h)) return std::nullopt;
  return cv::Size(static_cast<int>(*w), static_cast<int>(*h));
}

// A device: empty, a number, or a path under /dev/. A camera is opened as a
// V4L2 device and nothing else: a string that OpenCV could take for a
// pipeline or a URL never reaches it.
bool device(std::string_view text) {
  // Empty is a valid value: it leaves that camera unconfigured.
  if (text.empty()) return true;
  // Four digits at most, which also keeps std::stoi in from_values() within range.
  if (text.find_first_not_of("0123456789") == std::string_view::npos) return text.size() <= 4;
  // The prefix alone would let "/dev/../tmp/a" through, a path that leaves /dev/.
  return text.starts_with("/dev/") && text.find("/../") == std::string_view::npos;
}

// Like the other checks, returns an empty string for a value that passes and otherwise the reason
// it does not.
std::string device_check(std::string_view v) {
  return device(binbot::settings::trim(v)) ? ""
                                           : "must be a device under /dev/ or its number, or empty";
}
std::string size_check(std::string_view v) {
  return frame_size(v) ? "" : "must be a frame size WxH (640x480), each from 16 to 8192";
}
std::string triple_check(std::string_view v) {
  return triple(v) ? "" : "must be three numbers from 0 to 255 (hue, saturation, value)";
}
std::string fov_check(std::string_view v) {
  return number(v, 1, 179) ? "" : "must be a number of degrees from 1 to 179";
}
std::string length_check(std::string_view v) {
  return number(v, 0.1, 1000) ? "" : "must be a number of cm from 0.1 to 1000";
}
std::string stale_check(std::string_view v) {
  return number(v, 0.05, 60) ? "" : "must be a number of seconds from 0.05 to 60";
}

// The one table that both read_settings() and parse_settings() check against. A key added here
// also needs its line in from_values(), with the same parser and bounds as its check.
constexpr binbot::settings::Key kKeys[] = {
    {"camera_front", device_check},      {"camera_rear", device_check},
    {"camera_capture_size", size_check}, {"camera_red_lower", triple_check},
    {"camera_red_upper", triple_check},  {"camera_field_of_view", fov_check},
    {"camera_height", length_check},     {"camera_target_radius", length_check},
    {"camera_stale_after", stale_check},
};

// Values that the keys' checks have passed.
Settings from_values(const binbot::settings::Values& values) {
  // Starts from the defaults, so a key that is absent keeps its default value.
  Settings s;
  const auto get = [&](const char* key) -> const std::string* {
    const auto it = values.find(key);
    return it == values.end() ? nullptr : &it->second;
  };
  // May still be a bare number at this point; the loop at the end turns "02" into /dev/video2, as
  // std::stoi drops the leading zero.
  if (const auto* v = get("camera_front")) s.front = *v;
  if (const auto* v = get("camera_rear")) s.rear = *v;
  // Dereferenced without a test, here and below: size_check ran the same parser on this text. Were
  // a check looser than its parser here, this would read an empty optional.
  if (const auto* v = get("camera_capture_size")) s.capture_size = *frame_size(*v);
  if (const auto* v = get("camera_red_lower")) s.ranges.lower = *triple(*v);
  if (const auto* v = get("camera_red_upper")) s.ranges.upper = *triple(*v);
  if (const auto* v = get("camera_field_of_view"))
    s.geometry.field_of_view_deg = *number(*v, 1, 179);
  if (const auto* v = get("camera_height")) s.geometry.height_cm = *number(*v, 0.1, 1000);
  if (const auto* v = get("camera_target_radius"))
    s.geometry.target_radius_cm = *number(*v, 0.1, 1000);
  if (const auto* v = get("camera_stale_after")) s.stale_after_s = *number(*v, 0.05, 60);
  // A bare number names /dev/videoN.
  for (std::string* d : {&s.front, &s.rear})
    if (!d->empty() && d->find_first_not_of("0123456789") == std::string::npos)
      *d = "/dev/video" + std::to_string(std::stoi(*d));
  return s;
}

std::string format_triple(const cv::Scalar& v) {
  char buf[64];
  // %g writes whole numbers without a decimal point, so 170, 80, 0 becomes "170, 80, 0", which
  // triple() reads back.
  std::snprintf(buf, sizeof buf, "%g, %g, %g", v[0], v[1], v[2]);
  return buf;
}

}  // namespace

bool read_settings(const char* path, Settings* out, std::string* error) {
  binbot::settings::Values values;
  std::string warning;
  // On failure returns before *out is touched, so the caller keeps the settings it had.
  if (!binbot::settings::read_file(path, kKeys, &values, error, &warning)) return false;
  *out = from_values(values);
  return true;
}

bool parse_settings(std::string_view text, Settings* out, std::string* error) {
  binbot::settings::Values values;
  // Same keys and checks as for a file, and *out is likewise left alone on failure.
  if (!binbot::settings::parse(text, kKeys, &values, error)) return false;
  *out = from_values(values);
  return true;
}

// Writes the ranges under the key names of kKeys, so the lines can be pasted into a settings file;
// a key renamed there must be renamed here.
std::string range_lines(const Ranges& r) {
  return "camera_red_lower = " + format_triple(r.lower) +
         "\ncamera_red_upper = " + format_triple(r.upper) + "\n";
}

}  // namespace camera
