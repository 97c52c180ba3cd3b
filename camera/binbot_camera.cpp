/* binbot_camera.cpp -- binbot-camera: what the camera detection reports of
 * each frame of a camera, a video file or image files, one line a frame;
 * the frames drawn with what it saw (--annotate); red ranges proposed from
 * a frame and a box around the target (--calibrate).
 *
 * Exit status 0; 2 for options it cannot take (one line that names them);
 * 1 for a source that cannot be opened or read, or a picture that cannot be
 * written (one line that says what is wrong). */
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <optional>
#include <string>
#include <vector>

#include "camera/annotate.h"
#include "camera/calibrate.h"
#include "camera/camera_settings.h"
#include "camera/detect.h"
#include "camera/frame_source.h"
#include "camera/geometry.h"
#include "sim/program/cli.h"

namespace {

const char kProgram[] = "binbot-camera";

struct Options {
  std::vector<std::string> sources;
  bool once = false;
  std::string annotate_dir;
  std::string calibrate;
  std::optional<cv::Rect> box;
  std::string config;
};

// "X,Y,W,H", whole numbers, W and H at least 1.
bool read_box(const std::string& s, cv::Rect* out) {
  std::vector<double> v;
  if (!cli::read_decimals(s, 0, 100000, {4}, &v)) return false;
  for (const double x : v)
    if (x != static_cast<int>(x)) return false;
  if (v[2] < 1 || v[3] < 1) return false;
  *out = cv::Rect(static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                  static_cast<int>(v[3]));
  return true;
}

std::vector<cli::Option> table(Options* o, cli::Then* then) {
  std::vector<cli::Option> t = {
      cli::flag("--once", "report the first frame only, then exit", [o] { o->once = true; }),
      cli::text("--annotate", "DIR",
                "write each frame into DIR (made if missing) as a PNG picture with the\n"
                "cleaned mask, the target's region and its centre drawn",
                &o->annotate_dir),
      cli::text("--calibrate", "SOURCE",
                "propose red ranges from the first frame of SOURCE that separate the box\n"
                "(--box) from the rest of it, as settings lines on stdout",
                &o->calibrate),
      cli::custom("--box", "X,Y,W,H", "the target's box in --calibrate's frame, in its pixels",
                  "four whole numbers X,Y,W,H, W and H at least 1",
                  [o](const std::string& v) {
                    cv::Rect r;
                    if (!read_box(v, &r)) return false;
                    o->box = r;
                    return true;
                  }),
      cli::text("--config", "FILE",
                "camera settings (red ranges, field of view, height, target size, capture\n"
                "size) from FILE; without it, the defaults",
                &o->config),
  };
  for (cli::Option& opt : t) opt.directory = opt.name == "--annotate";
  cli::standard_options(&t, then);
  return t;
}

// A camera's number stands for its device.
std::string source_of(const std::string& arg) {
  const bool number =
      !arg.empty() && arg.size() <= 4 && arg.find_first_not_of("0123456789") == std::string::npos;
  return number ? "/dev/video" + arg : arg;
}

// The options, and the sources: the words that are neither an option nor
// an option's value (after --, every word).
std::optional<std::string> parse(int argc, char** argv, Options* o, cli::Then* then) {
  std::vector<std::string> words;
  auto refused = cli::parse_args(kProgram, table(o, then), argc, argv, &words);
  for (const std::string& w : words) o->sources.push_back(source_of(w));
  return refused;
}

// A name as it may be shown on one line of a terminal.
std::string printable(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

std::string report_line(const std::string& name, const camera::Report& r) {
  char buf[96];
  if (camera::in_view(r))
    std::snprintf(buf, sizeof buf, ": column %d, row %d, size %d", r.x, r.y, r.ratio);
  else
    std::snprintf(buf, sizeof buf, ": no target (size %d)", r.ratio);
  return printable(name) + buf;
}

// A source's frames: an image file is one frame, a video file or a device
// many.
class Frames {
 public:
  // Nothing, and *why set, when the source cannot be opened.
  static std::optional<Frames> open(const std::string& arg, cv::Size capture, std::string* why) {
    Frames f;
    f.name_ = arg;
    if (arg.starts_with("/dev/")) {
      f.device_ = true;
      f.source_ = camera::open_device(arg, capture, why);
      if (!f.source_) return std::nullopt;
      return f;
    }
    std::error_code ec;
    if (!std::filesystem::is_regular_file(arg, ec)) {
      *why = std::filesystem::exists(arg, ec) ? "not a regular file" : "No such file or directory";
      return std::nullopt;
    }
    if (cv::haveImageReader(arg)) {
      f.image_ = cv::imread(arg, cv::IMREAD_COLOR);
      if (f.image_.empty()) {
        *why = "an image that cannot be read";
        return std::nullopt;
      }
      return f;
    }
    f.source_ = camera::open_video_file(arg, why);
    if (!f.source_) return std::nullopt;
    return f;
  }

  // The next frame and its name; false at the end.
  bool next(cv::Mat& frame, std::string* name) {
    if (!source_) {
      if (index_++ > 0) return false;
      frame = image_;
      *name = name_;
      return true;
    }
    if (!source_->read(frame)) return false;
    *name = name_ + " frame " + std::to_string(++index_);
    return true;
  }

  bool device() const { return device_; }

 private:
  std::string name_;
  bool device_ = false;
  std::unique_ptr<camera::FrameSource> source_;
  cv::Mat image_;
  long index_ = 0;
};

// Where --annotate puts a frame: DIR/STEM.png, DIR/STEM-N.png for a video's
// frames; a stem that two sources share gets -2, -3, ... for the later.
class Pictures {
 public:
  explicit Pictures(std::string dir) : dir_(std::move(dir)) {}

  bool make_dir(std::string* why) const {
    std::error_code ec;
    std::filesystem::create_directories(dir_, ec);
    if (ec) *why = dir_ + ": " + ec.message();
    return !ec;
  }

  std::string path(const std::string& source, long frame) {
    auto [it, fresh] = names_.try_emplace(source);
    if (fresh) {
      std::string stem = std::filesystem::path(source).stem().string();
      if (stem.empty()) stem = "frame";
      const int n = ++uses_[stem];
      it->second = n == 1 ? stem : stem + "-" + std::to_string(n);
    }
    const std::string& base = it->second;
    return dir_ + "/" + (frame > 0 ? base + "-" + std::to_string(frame) : base) + ".png";
  }

 private:
  std::string dir_;
  std::map<std::string, int> uses_;
  std::map<std::string, std::string> names_;
};

bool write_png(const std::string& path, const cv::Mat& image, std::string* why) {
  try {
    if (cv::imwrite(path, image)) return true;
  } catch (const cv::Exception&) {
  }
  *why = "cannot write " + path;
  return false;
}

int fail(const std::string& line, int status) {
  std::fprintf(stderr, "%s: %s\n", kProgram, printable(line).c_str());
  return status;
}

int calibrate(const Options& o, const camera::Settings& settings) {
  std::string why;
  auto frames = Frames::open(o.calibrate, settings.capture_size, &why);
  if (!frames) return fail(o.calibrate + ": " + why, 1);
  cv::Mat frame;
  std::string name;
  if (!frames->next(frame, &name)) return fail(o.calibrate + ": no frame to calibrate on", 1);
  const cv::Rect& box = *o.box;
  char size[48];
  std::snprintf(size, sizeof size, " (%dx%d)", frame.cols, frame.rows);
  if ((box & cv::Rect(0, 0, frame.cols, frame.rows)) != box)
    return fail("--box does not lie inside " + o.calibrate + size, 2);
  if (box.area() == frame.cols * frame.rows)
    return fail("--box leaves nothing of " + o.calibrate + size + " outside it", 2);

  // On the report image's scale, where the detection will test the ranges.
  camera::Detector scaler;
  scaler.detect(frame);
  const cv::Mat picture = scaler.picture().clone();
  const double sx = static_cast<double>(picture.cols) / frame.cols;
  const double sy = static_cast<double>(picture.rows) / frame.rows;
  const cv::Point tl(static_cast<int>(box.x * sx), static_cast<int>(box.y * sy));
  const cv::Point br(static_cast<int>(std::ceil((box.x + box.width) * sx)),
                     static_cast<int>(std::ceil((box.y + box.height) * sy)));
  const cv::Rect scaled = cv::Rect(tl, br) & cv::Rect(0, 0, picture.cols, picture.rows);
  if (scaled.area() == 0 || scaled.area() == picture.cols * picture.rows)
    return fail("--box is too small or too large for " + o.calibrate + size, 2);

  const camera::Ranges ranges = camera::propose_ranges(picture, scaled);
  const camera::Shares shares = camera::shares_of(picture, scaled, ranges);
  camera::DetectorOptions with;
  with.ranges = ranges;
  camera::Detector detector(with);
  const camera::Detection d = detector.detect(frame);
  const camera::Report r = camera::report_of(d, settings.geometry);
  std::printf(
      "# red ranges proposed from %s, box %d,%d,%d,%d\n"
      "# they pass %.1f%% of the box and %.1f%% of the rest of the frame\n"
      "# with them: %s\n",
      printable(name).c_str(), box.x, box.y, box.width, box.height, 100 * shares.box,
      100 * shares.rest, report_line(name, r).c_str());
  std::fputs(camera::range_lines(ranges).c_str(), stdout);
  return 0;
}

int report(const Options& o, const camera::Settings& settings) {
  std::optional<Pictures> pictures;
  std::string why;
  if (!o.annotate_dir.empty()) {
    pictures.emplace(o.annotate_dir);
    if (!pictures->make_dir(&why)) return fail(why, 1);
  }
  camera::DetectorOptions opts;
  opts.ranges = settings.ranges;
  camera::Detector detector(opts);
  for (const std::string& source : o.sources) {
    auto frames = Frames::open(source, settings.capture_size, &why);
    if (!frames) return fail(source + ": " + why, 1);
    cv::Mat frame;
    std::string name;
    long index = 0;
    while (frames->next(frame, &name)) {
      ++index;
      const camera::Detection d = detector.detect(frame);
      const camera::Report r = camera::report_of(d, settings.geometry);
      const std::string line = report_line(name, r);
      std::printf("%s\n", line.c_str());
      // Live frames are seen as they come.
      if (frames->device()) std::fflush(stdout);
      if (pictures) {
        const bool many = name != source;
        const std::string path = pictures->path(source, many ? index : 0);
        if (!write_png(path, camera::annotate(detector, d, line), &why)) return fail(why, 1);
      }
      if (o.once) return 0;
    }
    if (index == 0) return fail(source + ": no frame in it", 1);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // OpenCV's own warnings about a source it cannot open would come beside
  // the one line that says what is wrong.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
  Options o;
  cli::Then then = cli::Then::kRun;
  if (auto refused = parse(argc, argv, &o, &then)) {
    std::fprintf(stderr, "%s\n", printable(*refused).c_str());
    return 2;
  }
  const std::vector<cli::Option> options = table(&o, &then);
  const auto usage = [&options] {
    const std::string p = kProgram;
    return "usage: " + p + " [options] SOURCE...\n" +  //
           "       " + p + " --calibrate SOURCE --box X,Y,W,H [--config FILE]\n\n" +
           "What the camera detection reports of each frame, one line a frame:\n"
           "  NAME: column C, row R, size S     the red target is in view\n"
           "  NAME: no target (size S)          it is not (a size of 3 or less)\n"
           "A SOURCE is a camera (/dev/video0, or its number 0), a video file or an image\n"
           "file; a camera is read until interrupted.\n\noptions:\n" +
           cli::help_text(options);
  };
  if (const auto status = cli::answer(then, kProgram, usage, options, "file")) return *status;
  camera::Settings settings;
  std::string why;
  if (!o.config.empty() && !camera::read_settings(o.config.c_str(), &settings, &why))
    return fail(why, 1);
  if (!o.calibrate.empty()) {
    o.calibrate = source_of(o.calibrate);
    if (!o.box) return fail("--calibrate needs --box X,Y,W,H", 2);
    if (!o.sources.empty() || o.once || !o.annotate_dir.empty())
      return fail("--calibrate takes no other source, --once or --annotate", 2);
    return calibrate(o, settings);
  }
  if (o.box) return fail("--box goes with --calibrate", 2);
  if (o.sources.empty()) return fail("no source (" + std::string(kProgram) + " --help)", 2);
  return report(o, settings);
}
