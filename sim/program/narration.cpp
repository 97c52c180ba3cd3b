/* narration.cpp -- the narration on stderr, a listener of the run. */
#include "sim/program/narration.h"

#include <cstdio>
#include <memory>

#include "common/robot_protocol.h"
#include "sim/world/sensors.h"

namespace sim {

namespace {

// Turns what the simulated robot does and senses into lines on stderr, each stamped with virtual
// time and pose. Drive requests and sensor readings come in through the observer methods, are put
// into words and passed to tell, while told prints finished lines. For the cameras, the ultrasonic
// alarm and the switches, the listener remembers the state it last reported and speaks only when
// that changes, so a steady stream of equal readings stays silent.
const char* motion_name(int mode) {
  switch (mode) {
    case RUN_STRAIGHT:
      return "straight";
    case RUN_TURN:
      return "turn";
    default:
      return "stop";
  }
}

// What a camera reports, as the routines take it: nothing red, red too small
// to count (a size measure of 3 or less, which the routines pass over), or a
// target in view.
int camera_view(int ratio) { return ratio > TARGET_IN_VIEW_RATIO ? 2 : ratio > 0 ? 1 : 0; }

class Narration final : public Observer {
 public:
  unsigned hears() const override { return kHearsStory; }
  // These are the sensors that reading has a case for. One added here without a case there would
  // end in its default and print nothing.
  unsigned sensors() const override {
    return sensor_bit(Sensor::kFrontCamera) | sensor_bit(Sensor::kRearCamera) |
           sensor_bit(Sensor::kUltrasonic) | sensor_bit(Sensor::kSwitches);
  }

  void told(const World& w, std::string_view line) override {
    const Pose& p = w.pose();
    std::fprintf(stderr, "[sim %9.3f s | %5.1f,%5.1f @%5.1f] ", w.now_s(), p.x, p.y, p.heading);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }

  void drive_requested(const World& w, int mode, int speed, int amount) override {
    if (mode == RUN_STOP) {
      // A stop is told only if the drive was moving, so repeated stops stay silent. This needs
      // w.drive() to show the motion from before the request.
      if (w.drive().mode != RUN_STOP) tell(w, "drive: stop");
    } else {
      tell(w, "drive: %s %d at %d", motion_name(mode), amount, speed);
    }
  }

  void reading(const World& w, const Reading& r) override {
    switch (r.sensor) {
      case Sensor::kFrontCamera:
      case Sensor::kRearCamera:
        camera(w, r.sensor == Sensor::kRearCamera, static_cast<int>(r[0]), static_cast<int>(r[1]),
               static_cast<int>(r[2]));
        break;
      case Sensor::kUltrasonic:
        ultrasonic(w, static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[4]));
        break;
      case Sensor::kSwitches: {
        SwitchReport s;
        for (std::size_t k = 0; k < s.size(); ++k) s[k] = static_cast<int>(r[k]);
        switches(w, contact_group(s));
        break;
      }
      default:
        break;
    }
  }

 private:
  void camera(const World& w, bool rear, int x, int y, int ratio) {
    const int view = camera_view(ratio);
    // A reference, so that the assignment below updates the remembered view. Sizes 0, 2, 3, 9 from
    // one camera are views 0, 1, 1, 2 and give two lines, at 2 and at 9.
    int& was = view_[rear ? 1 : 0];
    if (view == was) return;
    was = view;
    const char* cam = rear ? "rear" : "front";
    if (view == 2)
      tell(w, "%s camera: red target at column %d, row %d, size %d", cam, x, y, ratio);
    else if (view == 1)
      tell(w, "%s camera: red at column %d, size %d: too small to count as a target", cam, x,
           ratio);
    else
      tell(w, "%s camera: red target out of view", cam);
  }

  void ultrasonic(const World& w, int front, int back, int code) {
    // Only the code is compared, not the distance: an obstacle that nears from 40 to 20 cm under
    // code 1 is told once, with 40.
    if (code == alarm_) return;
    alarm_ = code;
    if (code == 1)
      tell(w, "ultrasonic: obstacle in front at %d cm", front);
    else if (code == 2)
      tell(w, "ultrasonic: obstacle behind at %d cm", back);
    else if (code == 0)
      tell(w, "ultrasonic: clear");
    else
      tell(w, "ultrasonic: reading %d", code);
  }

  void switches(const World& w, int group) {
    if (group == contact_) return;
    contact_ = group;
    // Indexed by the contact group, which must lie in 0 to 3: 1 is front, 2 is rear, and 3 is
    // both.
    static const char* const kWhat[] = {
        "contact switches: free", "contact switches: front in contact",
        "contact switches: rear in contact", "contact switches: front and rear in contact"};
    tell(w, "%s", kWhat[group]);
  }

  // What was last told: each camera's view (front, rear: 0 no red, 1 too
  // small, 2 a target), the ultrasonic alarm code, the switches in contact.
  int view_[2] = {0, 0};
  // Starting at 0 means a run that begins clear and free of contact prints no line about it.
  int alarm_ = 0;
  int contact_ = 0;
};

}  // namespace

void narrate_on_stderr(World& w) {
  if (w.config().narrate) w.observers().adopt(std::make_unique<Narration>());
}

}  // namespace sim
