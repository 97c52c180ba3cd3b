/* binbot-camera as a person runs it, on image and video files it is given:
 * a line a frame, --once, --annotate, --config, --calibrate, and one line
 * and the exit status for each thing it cannot do. Each run is a child
 * process. */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "camera/camera_settings.h"
#include "camera/detect.h"
#include "camera/geometry.h"
#include "tests/camera/frames.h"

// Each test writes pictures, clips or settings files into a temporary directory of its own, starts
// the tool on them and compares its output and exit status. ToolTest::run starts the child and
// collects both; the expected lines come from ToolTest::line, which calls the detector inside the
// test process, so tool and library must agree to the last character. The pictures come mostly
// from scene(), whose noise depends only on its arguments. Where a format loses detail, the file
// is decoded again before the expected line is made. The child gets the test's own environment
// through environ.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// What a run of the tool printed, and how it ended: its exit status, or -1.
struct ChildRun {
  std::string out, err;
  // Stays -1 when the child could not be started or was ended by a signal. An exit status is never
  // negative, so neither can pass for one.
  int status = -1;
};

// Gives the file's bytes unchanged, and an empty string when it cannot be opened.
std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

class ToolTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the directory's final name over the X's, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/binbot-camera-tool-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Waits for the child to end before it reads anything. The output goes to files and not pipes,
  // so a child that prints much cannot stall on a full pipe. A second run in the same test
  // truncates both files, so each result holds its own run only.
  ChildRun run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {BINBOT_CAMERA_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    // These pointers lead into the strings of argv, which must not change or grow until the spawn
    // is done. The null at the end marks the end of the arguments.
    std::vector<char*> p;
    for (std::string& a : argv) p.push_back(a.data());
    p.push_back(nullptr);
    const std::string out = path(".out"), err = path(".err");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ChildRun r;
    // posix_spawn returns its error number and does not search PATH. The arguments reach the tool
    // as they are, with no shell between, so names with blanks or commas need no quoting.
    const int rc = posix_spawn(&pid, p[0], &fa, nullptr, p.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return r;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
    r.out = contents(out);
    r.err = contents(err);
    return r;
  }

  // The line the tool must print for a frame, from the library itself.
  static std::string line(const std::string& name, const cv::Mat& frame,
                          const camera::Settings& s = {}) {
    // Only the ranges are taken from the settings; the detector's other options keep their
    // defaults. The tool has to do the same for the lines to match.
    camera::DetectorOptions o;
    o.ranges = s.ranges;
    camera::Detector d(o);
    const camera::Detection det = d.detect(frame);
    const camera::Report r =
        det.target ? camera::report_of(*det.target, s.geometry, det.framing) : camera::Report{};
    // The report decides, not the detection: a target that was found but whose report is not in
    // view also counts as none, with its size printed. With no detection the report is a default
    // one.
    if (!camera::in_view(r)) return name + ": no target (size " + std::to_string(r.ratio) + ")";
    return name + ": column " + std::to_string(r.x) + ", row " + std::to_string(r.y) + ", size " +
           std::to_string(r.ratio);
  }

  std::string dir_;
};

// A radius of 0 leaves the room without a target. The seed is built from the target's place, for
// example 320 + 7 * 330 = 2630, so the same arguments give the same pixels in every run.
cv::Mat scene(cv::Size size, cv::Point target, int radius) {
  cv::Mat f = frames::room(size.width, size.height);
  if (radius > 0) cv::circle(f, target, radius, frames::kRed, cv::FILLED);
  return frames::noisy(f, 3, target.x + 7 * target.y);
}

TEST_F(ToolTest, ALineAFrameOfEachImage) {
  struct Image {
    const char* name;
    cv::Mat frame;
  };
  const Image images[] = {
      {"ahead.png", scene({640, 480}, {320, 330}, 60)},
      {"left, 16x9.jpg", scene({1280, 720}, {200, 500}, 90)},
      {"far.png", scene({640, 480}, {500, 260}, 12)},
      {"none.png", scene({320, 240}, {0, 0}, 0)},
  };
  std::vector<std::string> args;
  std::string want;
  for (const Image& i : images) {
    ASSERT_TRUE(cv::imwrite(path(i.name), i.frame));
    args.push_back(path(i.name));
    // Read back as the tool reads it: the JPEG's own pixels.
    want += line(path(i.name), cv::imread(path(i.name))) + "\n";
  }
  const ChildRun r = run(args);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, want);
  // Guards against tool and library being wrong together. The disc's centre at x 320 of 640 is
  // reported as column 160, so a report's columns are not the frame's pixels.
  EXPECT_NE(want.find("ahead.png: column 160,"), std::string::npos) << want;
  EXPECT_NE(want.find("none.png: no target (size 0)"), std::string::npos) << want;
}

TEST_F(ToolTest, AVideosFramesAreNumberedAndOnceStopsAtTheFirst) {
  const std::string clip = path("clip.avi");
  cv::VideoWriter w(clip, cv::CAP_FFMPEG, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                    {640, 480});
  ASSERT_TRUE(w.isOpened());
  for (int i = 0; i < 5; ++i) w.write(scene({640, 480}, {120 + 100 * i, 300}, 50));
  w.release();
  // MJPG loses detail, so the expected lines are made from the decoded frames and not from those
  // written. Frames are numbered from 1.
  cv::VideoCapture back(clip, cv::CAP_FFMPEG);
  std::string want;
  cv::Mat f;
  for (int i = 1; back.read(f); ++i) want += line(clip + " frame " + std::to_string(i), f) + "\n";
  // Without this, a clip that decoded to fewer frames would shrink the expected text and the
  // comparison would prove less.
  ASSERT_EQ(std::count(want.begin(), want.end(), '\n'), 5);

  const ChildRun all = run({clip});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(all.out, want);
  const ChildRun once = run({"--once", clip});
  EXPECT_EQ(once.status, 0);
  EXPECT_EQ(once.out, want.substr(0, want.find('\n') + 1));
}

TEST_F(ToolTest, AnnotateWritesEachFrameAsAPicture) {
  ASSERT_TRUE(cv::imwrite(path("a.png"), scene({640, 480}, {300, 300}, 40)));
  fs::create_directory(path("other"));
  ASSERT_TRUE(cv::imwrite(path("other/a.png"), scene({640, 480}, {100, 300}, 40)));
  // Neither "pictures" nor "new" exists yet, so the tool has to make both directories.
  const ChildRun r = run({"--annotate", path("pictures/new"), path("a.png"), path("other/a.png")});
  EXPECT_EQ(r.status, 0) << r.err;
  const cv::Mat first = cv::imread(path("pictures/new/a.png"));
  const cv::Mat second = cv::imread(path("pictures/new/a-2.png"));
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty()) << "a second source of the same name gets a picture of its own";
  EXPECT_EQ(first.size(), cv::Size(640, 480));
  // The discs stand at x 300 and x 100, so equal pictures would mean that one source was written
  // twice.
  EXPECT_GT(cv::norm(first, second, cv::NORM_L1), 0);
}

TEST_F(ToolTest, ConfigChangesWhatIsRed) {
  cv::Mat f = frames::room(640, 480);
  cv::circle(f, {400, 300}, 50, cv::Scalar(200, 70, 40), cv::FILLED);  // blue
  ASSERT_TRUE(cv::imwrite(path("blue.png"), f));
  const std::string conf = path("blue.conf");
  std::ofstream(conf) << "camera_red_lower = 100, 100, 60\ncamera_red_upper = 125, 255, 255\n"
                         "camera_field_of_view = 70\n";
  camera::Settings s;
  std::string error;
  ASSERT_TRUE(camera::read_settings(conf.c_str(), &s, &error)) << error;
  const ChildRun r = run({"--config", conf, path("blue.png")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, line(path("blue.png"), f, s) + "\n");
  // The comparison above would also hold if both sides found nothing, so a target is asked for
  // outright. The blue's hue, 113, lies inside the configured 100 to 125; the next check shows
  // that the default ranges miss it.
  EXPECT_NE(r.out.find(": column "), std::string::npos) << r.out;
  EXPECT_NE(run({path("blue.png")}).out.find("no target"), std::string::npos);
}

TEST_F(ToolTest, CalibrateProposesRangesThatFindTheBoxedTarget) {
  cv::Mat f = frames::room(640, 480);
  // An orange (hue 17), past the default ranges' red.
  cv::circle(f, {420, 330}, 60, cv::Scalar(20, 140, 230), cv::FILLED);
  ASSERT_TRUE(cv::imwrite(path("orange.png"), f));
  // The disc spans x 360 to 480 and y 270 to 390, so this box holds all of it with a margin of
  // about 5 pixels on each side.
  const ChildRun r = run({"--calibrate", path("orange.png"), "--box", "355,265,130,130"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::istringstream lines(r.out);
  std::string l1, l2, l3, rest;
  std::getline(lines, l1);
  std::getline(lines, l2);
  std::getline(lines, l3);
  EXPECT_EQ(l1, "# red ranges proposed from " + path("orange.png") + ", box 355,265,130,130");
  EXPECT_EQ(l2.rfind("# they pass ", 0), 0u) << l2;
  EXPECT_NE(l2.find("% of the box and 0.0% of the rest of the frame"), std::string::npos) << l2;
  EXPECT_EQ(l3.rfind("# with them: " + path("orange.png") + ": column ", 0), 0u) << l3;
  // With '\0' as the delimiter this reads all that is left, line ends included: the settings lines
  // below the three comment lines.
  std::getline(lines, rest, '\0');
  camera::Settings s;
  std::string error;
  // The whole output must itself be a settings file, with the explanations as comments, so that it
  // can be saved and given to --config as it is, which is done below.
  ASSERT_TRUE(camera::parse_settings(r.out, &s, &error)) << error << "\n" << r.out;
  EXPECT_EQ(rest, camera::range_lines(s.ranges));

  const std::string conf = path("proposed.conf");
  std::ofstream(conf) << r.out;
  const ChildRun with = run({"--config", conf, path("orange.png")});
  EXPECT_EQ(with.out, line(path("orange.png"), f, s) + "\n");
  EXPECT_NE(with.out.find(": column 2"), std::string::npos) << with.out;
}

TEST_F(ToolTest, WhatItCannotDoIsOneLineAndAStatus) {
  ASSERT_TRUE(cv::imwrite(path("ok.png"), scene({640, 480}, {300, 300}, 40)));
  std::ofstream(path("notes.txt")) << "not a picture\n";
  std::ofstream(path("file")) << "x";
  std::ofstream(path("bad.conf")) << "camera_height = -1\n";
  // An empty err means that the message's text is not compared, only that it is one line.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string ok = path("ok.png");
  // Status 1 is for a source, directory or settings file that cannot be used, 2 for a command line
  // that cannot. The box at 600,400 fails on its width alone: 600 + 50 passes 640, while 400 + 50
  // stays within 480. A box over the whole frame is refused too, since the target is to be told
  // from what lies outside it.
  const Case cases[] = {
      {{path("missing.png")}, 1, path("missing.png") + ": No such file or directory"},
      {{path("notes.txt")}, 1, path("notes.txt") + ": not an image or a video"},
      {{dir_}, 1, dir_ + ": not a regular file"},
      {{"/dev/null"}, 1, "/dev/null: not a V4L2 device"},
      {{"99"}, 1, "/dev/video99: No such file or directory"},
      {{"--annotate", path("file"), ok}, 1, ""},
      {{"--config", path("bad.conf"), ok},
       1,
       path("bad.conf") + ": line 1: camera_height must be a number of cm from 0.1 to 1000"},
      {{}, 2, "no source (binbot-camera --help)"},
      {{"--frames", "3", ok}, 2, "unknown option '--frames' (binbot-camera --help lists them)"},
      {{"--calibrate", ok}, 2, "--calibrate needs --box X,Y,W,H"},
      {{"--box", "1,2,3,4", ok}, 2, "--box goes with --calibrate"},
      {{"--calibrate", ok, "--box", "1,2,3"},
       2,
       "--box 1,2,3: not allowed; four whole numbers X,Y,W,H, W and H at least 1"},
      {{"--calibrate", ok, "--box", "10,10,0,5"},
       2,
       "--box 10,10,0,5: not allowed; four whole numbers X,Y,W,H, W and H at least 1"},
      {{"--calibrate", ok, "--box", "600,400,50,50"},
       2,
       "--box does not lie inside " + ok + " (640x480)"},
      {{"--calibrate", ok, "--box", "0,0,640,480"},
       2,
       "--box leaves nothing of " + ok + " (640x480) outside it"},
      {{"--calibrate", ok, "--box", "1,1,5,5", ok},
       2,
       "--calibrate takes no other source, --once or --annotate"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += a + " ";
    const ChildRun r = run(c.args);
    EXPECT_EQ(r.status, c.status) << shown;
    // Errors go to stderr alone, so a script that reads the tool's output never takes a message
    // for a result.
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << ": " << r.err;
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, "binbot-camera: " + c.err + "\n") << shown;
    }
  }
}

TEST_F(ToolTest, HelpNamesEveryOption) {
  // No source is given, which without --help would end with status 2.
  const ChildRun r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* o : {"--once", "--annotate", "--calibrate", "--box", "--config", "--help"})
    EXPECT_NE(r.out.find(o), std::string::npos) << o;
}

}  // namespace
