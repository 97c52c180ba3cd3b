/* visit.h -- what the simulated controller adds for a visit to a target: the
 * waiting timer, the speech output, the bin's infrared sensor, and the person
 * who comes to the robot once it has stopped in front of the red rubbish.
 *
 * The person is a script: at each stop (set_stay(1)) the next entry of the
 * scenario's list says what happens, and seeded draws say when. Everything
 * runs on the world's virtual clock through World::at, so a visit is the same
 * for the same seed, call for call.
 */
#ifndef BINBOT_SIM_VISIT_H
#define BINBOT_SIM_VISIT_H

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "speech/announcement_queue.h"

namespace sim {

class World;

// What the person does at one stop of the robot.
enum class Visitor {
  kDrop,      // takes the red rubbish, opens the lid, drops it in, closes
  kHeld,      // the same, but holds the lid open for a long while
  kNobody,    // nobody comes: the waiting timer runs out
  kFoot,      // stands with a foot in front of the robot
  kBreakOff,  // the controller clears state while the robot waits
};

struct VisitConfig {
  double wait_time_s = 20;  // waiting timer: from timer2_srd_create to trash_timer 1
  double bin_fill = 0.3;    // fill level at start (0 empty .. 1 full)
  double item_fill = 0.35;  // what one dropped item adds
  // One entry per stop, in turn; past the end nobody comes (so a test world
  // has no person unless it asks for one).
  std::vector<Visitor> visitors;
};

// The waiting timer of the controller (timer.cpp).
struct WaitTimer {
  bool running = false;
  std::uint64_t generation = 0;  // an expiry event counts only for its own start
};

// The loudspeaker (speech.cpp), on the robot's voice's own model: what is
// being said and the one announcement that may wait.
struct Speech {
  binbot::speech::AnnouncementQueue queue;
  bool no_phrase_told = false;
};

// What the controller saw of the visit in progress; cleared by the
// controller at the start of each visit.
struct VisitRecord {
  bool stayed = false;                              // set_stay(1): the robot stopped at a target
  double stay_x = 0, stay_y = 0, stay_heading = 0;  // where it stopped
  // How far the return to the route will back out from there: the progress
  // of the last straight run, which the approach keeps as its distance.
  double back_cm = 0;
  bool timer_expired = false;    // ran out while the robot still stood there
  bool timer_cancelled = false;  // cancelled while it ran
  int infrared_reads = 0;
  int first_infrared = 0;  // the fullness test's reading
};

struct VisitState {
  WaitTimer timer;
  Speech speech;
  VisitRecord record;
  int stops = 0;        // set_stay(1) calls so far: the person's next entry
  std::mt19937_64 rng;  // the person's own draws, seeded from the world's seed
};

// Where the person's new red items may lie (person.cpp): this far off the
// walls, and this much clear of every obstacle's rim.
constexpr double kItemMarginCm = 120;
constexpr double kItemObstacleGapCm = 60;
// A room too small for that margin takes no new item anywhere.
inline bool room_takes_items(double width, double height) {
  return width >= 2 * kItemMarginCm && height >= 2 * kItemMarginCm;
}

// The controller's service hooks (services.cpp calls person_arrive from
// set_stay(1)): the scenario's next entry comes to the robot, and is
// returned. A break-off is the controller's own doing: nobody comes.
Visitor person_arrive(World& w);
// A moment of the visit, drawn from the person's generator in tenths of a
// second from lo_s to hi_s.
std::int64_t draw_visit_us(World& w, double lo_s, double hi_s);
// A new red item where the person's rule places one (person.cpp), told to
// the listeners; false when the room has no such place now.
bool place_new_item(World& w);
// The bin reads full to the infrared sensor.
bool bin_full(const World& w);
// The phrase of an announcement code (the robot's voice's defaults, in
// kana; nullptr for a code without one), and how long it takes to say it.
const char* speech_phrase(int code);
std::int64_t speech_duration_us(int code);

const char* visitor_name(Visitor v);
// "drop,foot,nobody": false on an unknown name.
bool parse_visitors(const std::string& list, std::vector<Visitor>* out);

}  // namespace sim

#endif
