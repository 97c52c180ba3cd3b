/* recording.cpp -- the run's timeline, fed by the world and the services. */
#include "sim/pictures/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "common/robot_protocol.h"

namespace sim {

namespace {

// The words for one activity: how a reader sees it, and the class the
// drawings give its strokes.
struct ActivityWords {
  const char* name;
  const char* slug;
};

// One table for both words keeps name and slug in step. A value outside the enum reads "?" but
// still gets a usable slug, that of idle.
ActivityWords activity_words(Activity a) {
  switch (a) {
    case Activity::kIdle:
      return {"idle", "idle"};
    case Activity::kPatrol:
      return {"patrol", "patrol"};
    case Activity::kApproach:
      return {"approach", "approach"};
    case Activity::kWaiting:
      return {"waiting at the target", "waiting"};
    case Activity::kBackOff:
      return {"back-off", "backoff"};
    case Activity::kFinalTurn:
      return {"final turn", "finalturn"};
    case Activity::kAvoid:
      return {"avoidance manoeuvre", "avoid"};
  }
  return {"?", "idle"};
}

}  // namespace

const char* activity_name(Activity a) { return activity_words(a).name; }

const char* activity_slug(Activity a) { return activity_words(a).slug; }

const char* event_kind_name(EventKind k) {
  switch (k) {
    case EventKind::kVisit:
      return "visit";
    case EventKind::kSeen:
      return "target seen";
    case EventKind::kOutOfView:
      return "out of view";
    case EventKind::kArrival:
      return "arrival";
    case EventKind::kTaken:
      return "rubbish taken";
    case EventKind::kLidOpen:
      return "lid open";
    case EventKind::kLidShut:
      return "lid shut";
    case EventKind::kBinFull:
      return "bin full";
    case EventKind::kEmptied:
      return "bin emptied";
    case EventKind::kNotification:
      return "notification";
    case EventKind::kAlarm:
      return "alarm";
    case EventKind::kOutcome:
      return "outcome";
    case EventKind::kQuit:
      return "quit";
  }
  return "?";
}

Recording::Recording(const World& w)
    : width_(w.config().width), height_(w.config().height), seed_(w.config().seed) {
  // Absent items are listed too, so that indices here match the world's. Theirs is an empty span:
  // taken at 0, the same time it starts.
  for (const Target& t : w.targets()) items_.push_back({t.x, t.y, t.radius, 0, t.present ? -1 : 0});
  for (const Obstacle& o : w.obstacles())
    obstacles_.push_back({o.x, o.y, o.radius, 0, o.present ? -1 : 0});
  // The timeline is never empty after this; finish, pose_at and activity_at rely on it when they
  // read the first or last keyframe without a check.
  add_keyframe(w);
  readings_.lid.set(w.now_us(), {w.bin().lid_open ? 1 : 0});
  readings_.fill.set(w.now_us(), {std::llround(w.bin().fill * 100)});
}

// Appends the pose, drive mode, floor rate and activity of this moment, unless nothing changed at
// rest. The heading is carried on from the previous keyframe, so a turn past 360 keeps counting.
void Recording::add_keyframe(const World& w) {
  const Pose& p = w.pose();
  const Drive& d = w.drive();
  Keyframe k;
  k.t_us = w.now_us();
  k.x = p.x;
  k.y = p.y;
  k.heading = p.heading;
  if (!keyframes_.empty()) {
    const Keyframe& prev = keyframes_.back();
    // The pose's heading wraps while the keyframe's does not, so only the difference is added:
    // from 350 to a pose of 10 the step is 20, and the new keyframe says 370. In the half-turn
    // case below, a step of +180 after a negative turn request becomes -180.
    double delta = normalize_deg(p.heading - std::fmod(prev.heading, 360.0));
    // A half turn reads +180 either way: the turn's own sign says which.
    if (prev.mode == 2 && delta != 0 && (delta > 0) != (last_amount_ > 0))
      delta += last_amount_ > 0 ? 360.0 : -360.0;
    k.heading = prev.heading + delta;
  }
  k.mode = d.mode;
  // The rate the floor sees: the wheels' speed times the drive's error.
  k.rate = d.mode ? std::max(d.speed, 0) * w.drive_scale() : 0;
  k.activity = w.phase().activity();
  // Updated only after the heading is unwrapped, because the correction above needs the sign of
  // the turn that has just ended, not of the one now starting.
  if (d.mode == 2) last_amount_ = d.amount;
  if (!keyframes_.empty()) {
    // The skip below applies only at rest. With the drive under way even an identical state gets a
    // keyframe, since interpolate counts the motion's progress from the time of the keyframe that
    // starts it.
    Keyframe& prev = keyframes_.back();
    // Nothing changed: no keyframe. One at the same moment replaces it.
    if (prev.mode == k.mode && prev.rate == k.rate && prev.activity == k.activity &&
        prev.x == k.x && prev.y == k.y && prev.heading == k.heading && k.mode == 0)
      return;
    if (prev.t_us == k.t_us) {
      prev = k;
      return;
    }
  }
  keyframes_.push_back(k);
}

// A nonzero alarm code in the phase tracker becomes an event when the drive changes: 2 means the
// rear, any other code the front.
void Recording::drive_changed(const World& w) {
  if (const int code = w.phase().alarm())
    event(w, EventKind::kAlarm, code == 2 ? "rear alarm" : "front alarm");
  add_keyframe(w);
}

void Recording::visit_begins(const World& w, int visit) {
  visit_ = visit;
  event(w, EventKind::kVisit, "visit " + std::to_string(visit_) + ": patrol search");
}

// Sets both references back to -1 and cancels the remaining tries, so that a light reading after
// the visit cannot become its reference. A lost target is marked against visit_, the visit begun
// last.
void Recording::visit_ends(const World& w, int visit, Outcome o) {
  readings_.light_ref.set(w.now_us(), {-1});
  readings_.ratio_ref.set(w.now_us(), {-1});
  light_refs_left_ = 0;
  if (o == Outcome::kLost) target_lost(w);
  event(w, EventKind::kOutcome, "visit " + std::to_string(visit) + ": " + outcome_name(o));
}

// The patrol, the approach and the end of a collection are activities of
// their own from the moment the routine begins (or ends).
void Recording::routine_entered(const World& w, Routine r, int) {
  routines_.push_back(r);
  readings_.routine.set(w.now_us(), {1 + static_cast<int>(r)});
  if (r == Routine::kSearch || r == Routine::kCollection) add_keyframe(w);
}

void Recording::routine_left(const World& w, Routine r, int) {
  // The innermost of that routine: the manoeuvre may run inside either.
  const auto it = std::find(routines_.rbegin(), routines_.rend(), r);
  // base() of a reverse iterator points one past its element, so the iterator is advanced first to
  // erase the element found. With A, B, A running, leaving A removes the last one and keeps A, B.
  if (it != routines_.rend()) routines_.erase(std::next(it).base());
  // The signal falls back to the enclosing routine, or to 0 when none is left; the 1 added to the
  // enum value keeps its first routine distinct from none.
  readings_.routine.set(w.now_us(),
                        {routines_.empty() ? 0 : 1 + static_cast<int>(routines_.back())});
  if (r == Routine::kCollection) add_keyframe(w);
}

namespace {

std::int64_t whole(double v) { return std::llround(v); }

}  // namespace

// Files each reading under its own signal at the current virtual time. The camera cases break out
// of the switch to the code below it, which also turns changes of view into events.
void Recording::reading(const World& w, const Reading& r) {
  const std::int64_t t = w.now_us();
  Readings& s = readings_;
  switch (r.sensor) {
    case Sensor::kBattery:
      // Stored as whole hundredths: 7.4 becomes 740.
      s.battery.set(t, {std::llround(r[0] * 100)});
      return;
    case Sensor::kRunMode:
      s.run.set(t, {whole(r[0]), whole(r[1]), whole(r[2])});
      return;
    case Sensor::kUltrasonic:
      s.ultrasonic.set(t, {whole(r[0]), whole(r[1]), whole(r[2]), whole(r[3])});
      return;
    case Sensor::kFrontDistance: {
      // This call gives only the front distance, so the other three are repeated from the latest
      // entry to keep one four-value series. The zero test matters because n - 1 would wrap around
      // on an empty signal.
      const std::size_t n = s.ultrasonic.changes();
      if (n == 0)
        s.ultrasonic.set(t, {whole(r[0]), 0, 0, 0});
      else
        s.ultrasonic.set(t, {whole(r[0]), s.ultrasonic.value(n - 1, 1),
                             s.ultrasonic.value(n - 1, 2), s.ultrasonic.value(n - 1, 3)});
      return;
    }
    case Sensor::kSwitches: {
      // Each nonzero switch sets its own bit: the first and fourth together give 1 + 8 = 9. Values
      // past the eighth are ignored.
      std::int64_t bits = 0;
      for (std::size_t k = 0; k < r.n && k < 8; ++k)
        if (r[k] != 0) bits |= std::int64_t{1} << k;
      s.switches.set(t, {bits});
      return;
    }
    case Sensor::kInfrared:
      s.infrared.set(t, {whole(r[0])});
      return;
    case Sensor::kLight: {
      // light_get's own rule (sensors/light.cpp): a failed read is -1, else
      // the count's low 16 bits times 2.
      const std::int64_t word = whole(r[0]);
      // A count of 0x10005 keeps its low part, 5, and gives level 10.
      const std::int64_t level = word < 0 ? -1 : (word & 0xffff) * 2;
      s.light.set(t, {level});
      // The reference: the first of the stop's readings that succeeds.
      if (light_refs_left_ > 0) {
        // A failed reading uses up a try as well. With readings of -1 and then 300, the second
        // sets the reference to 600 and ends the search; after three failures no reference is set
        // for this stop.
        --light_refs_left_;
        if (level >= 0) {
          s.light_ref.set(t, {level});
          light_refs_left_ = 0;
        }
      }
      return;
    }
    case Sensor::kTimer:
      s.timer.set(t, {whole(r[0])});
      return;
    case Sensor::kFrontCamera:
    case Sensor::kRearCamera:
      break;
  }
  const bool rear = r.sensor == Sensor::kRearCamera;
  (rear ? s.rear : s.front).set(t, {whole(r[0]), whole(r[1]), whole(r[2])});
  // Kept for the arrival, which takes it as the size reference. It has to be stored before the
  // early return below, or it would go stale while the target stays in view.
  if (!rear) last_front_ratio_ = static_cast<int>(r[2]);
  // What a run records never depends on what it prints: the recording keeps
  // its own view of each camera.
  const int ratio = static_cast<int>(r[2]);
  const bool seen = ratio > TARGET_IN_VIEW_RATIO;
  // Only a change of view makes an event, tracked separately for each camera: sizes below, above,
  // above and below the threshold give one "seen" and one "out of view".
  if (seen == seen_[rear ? 1 : 0]) return;
  seen_[rear ? 1 : 0] = seen;
  const std::string cam = rear ? "rear" : "front";
  if (seen)
    event(w, EventKind::kSeen, cam + " camera sees red (size " + std::to_string(ratio) + ")");
  else
    event(w, EventKind::kOutOfView, cam + " camera: red out of view");
}

void Recording::happened(const World& w, Happening h) {
  switch (h) {
    case Happening::kArrival:
      add_keyframe(w);  // waiting at the target from here
      event(w, EventKind::kArrival, "stops in front of the target");
      // The collection's references for its wait: the size measure of its
      // last look, and the first light level it reads now (of up to three).
      readings_.ratio_ref.set(w.now_us(), {last_front_ratio_});
      // Allows the next three light readings to supply the reference; the light case of reading()
      // counts them down.
      light_refs_left_ = 3;
      break;
    case Happening::kLidOpen:
      readings_.lid.set(w.now_us(), {1});
      event(w, EventKind::kLidOpen, "lid opens");
      break;
    case Happening::kLidShut:
      readings_.lid.set(w.now_us(), {0});
      event(w, EventKind::kLidShut, "lid shuts");
      break;
    case Happening::kRubbishIn:
      // Only the fill changes here; no event is logged for it.
      readings_.fill.set(w.now_us(), {std::llround(w.bin().fill * 100)});
      break;
    case Happening::kBinFull:
      event(w, EventKind::kBinFull, "the bin reads full");
      break;
    case Happening::kEmptied:
      readings_.fill.set(w.now_us(), {std::llround(w.bin().fill * 100)});
      event(w, EventKind::kEmptied, "the bin is emptied");
      break;
    case Happening::kNotification:
      event(w, EventKind::kNotification, "full-bin report handed over");
      break;
  }
}

// Stamps the event with the current time, the robot's position and visit_. This is why
// visit_begins sets visit_ before it calls here: the event would otherwise belong to the visit
// before.
void Recording::event(const World& w, EventKind k, std::string text) {
  events_.push_back({w.now_us(), k, w.pose().x, w.pose().y, visit_, std::move(text)});
}

// Keeps items_ in step with the world's target indices, growing the list if needed. An index used
// again replaces the earlier track, with the new item marked as not taken and not lost.
void Recording::item_added(const World& w, std::size_t index) {
  const Target& t = w.targets().at(index);
  if (items_.size() <= index) items_.resize(index + 1);
  items_[index] = {t.x, t.y, t.radius, w.now_us()};
}

void Recording::item_taken(const World& w, std::size_t index) {
  if (index < items_.size()) items_[index].taken_us = w.now_us();
  event(w, EventKind::kTaken, "the red rubbish is picked up");
}

// The track begins at the from_us passed in, not at the time of this call, and stays open-ended
// until obstacle_removed closes it.
void Recording::obstacle_placed(const World& w, std::size_t index, std::int64_t from_us) {
  const Obstacle& o = w.obstacles().at(index);
  if (obstacles_.size() <= index) obstacles_.resize(index + 1);
  obstacles_[index] = {o.x, o.y, o.radius, from_us, -1};
}

// A run held up by it goes no further: the pose timeline notes it.
void Recording::obstacle_appeared(const World& w, std::size_t) { add_keyframe(w); }

// A run it held up may go on now: the pose timeline notes it.
void Recording::obstacle_removed(const World& w, std::size_t index) {
  if (index < obstacles_.size()) obstacles_[index].until_us = w.now_us();
  add_keyframe(w);
}

void Recording::spoken(const World& w, int code, std::int64_t duration_us) {
  said_.push_back({w.now_us(), code, duration_us});
}

// Picks the present item whose centre is nearest the robot; on a tie the lower index wins. With no
// item present nothing is marked.
void Recording::target_lost(const World& w) {
  int best = -1;
  double best_d = HUGE_VAL;
  for (std::size_t i = 0; i < w.targets().size() && i < items_.size(); ++i) {
    const Target& t = w.targets()[i];
    if (!t.present) continue;
    const double d = std::hypot(t.x - w.pose().x, t.y - w.pose().y);
    if (d < best_d) {
      best_d = d;
      best = static_cast<int>(i);
    }
  }
  if (best >= 0) items_[static_cast<std::size_t>(best)].lost_visit = visit_;
}

// The text is copied because the log tap clears its line buffer right after the call.
void Recording::log_line(std::int64_t t_us, std::string_view text) {
  log_.push_back({t_us, std::string(text)});
}

// Closes the timeline with a resting keyframe at the final pose. Without it, a run that ends
// during a motion would show the robot back where that motion began, because pose_at returns the
// last keyframe for later times.
void Recording::finish(const World& w) {
  end_us_ = w.now_us();
  // The end of the run: the pose now, whatever the drive is doing.
  const Keyframe& last = keyframes_.back();
  const Pose& p = w.pose();
  if (last.t_us == end_us_ && last.x == p.x && last.y == p.y) return;
  // The copy keeps the last activity; time, pose and drive state are replaced below. The heading
  // is unwrapped as in add_keyframe.
  Keyframe k = last;
  const double delta = normalize_deg(p.heading - std::fmod(last.heading, 360.0));
  double h = last.heading + delta;
  if (last.mode == 2 && delta != 0 && (delta > 0) != (last_amount_ > 0))
    h += last_amount_ > 0 ? 360.0 : -360.0;
  k.t_us = end_us_;
  k.x = p.x;
  k.y = p.y;
  k.heading = h;
  k.mode = 0;
  k.rate = 0;
  keyframes_.push_back(k);
}

// Finds the fraction f of the way from a to b from the motion's rate, not from the time between
// the keyframes. A 30 cm run at 20 cm/s takes 1.5 s: 0.75 s after a, f is 0.5, and from 1.5 s on
// the robot rests at b's pose, even if b comes much later.
Pose interpolate(const Keyframe& a, const Keyframe& b, std::int64_t t_us) {
  double f = 1;
  if (a.mode != 0 && a.rate > 0) {
    // Turns are measured in degrees and runs in cm, to match the unit of rate. The headings must
    // be unwrapped: from 350 to 370 is a span of 20, while 350 to 10 would count as 340.
    const double span =
        a.mode == 2 ? std::fabs(b.heading - a.heading) : std::hypot(b.x - a.x, b.y - a.y);
    const double dur_us = span / a.rate * 1e6;
    f = dur_us > 0 ? std::clamp(static_cast<double>(t_us - a.t_us) / dur_us, 0.0, 1.0) : 1.0;
  } else if (t_us < b.t_us) {
    // A drive mode with a rate of zero comes here too: the robot holds a's pose and takes b's only
    // at b's time.
    f = 0;  // at rest until the next keyframe
  }
  Pose p;
  p.x = a.x + f * (b.x - a.x);
  p.y = a.y + f * (b.y - a.y);
  p.heading = a.heading + f * (b.heading - a.heading);
  return p;
}

// The binary search needs keyframes in time order. Times before the first or after the last
// keyframe get that keyframe's pose, so interpolate is called only where both neighbours exist.
Pose Recording::pose_at(std::int64_t t_us) const {
  // The last keyframe at or before t.
  auto it = std::upper_bound(keyframes_.begin(), keyframes_.end(), t_us,
                             [](std::int64_t t, const Keyframe& k) { return t < k.t_us; });
  Pose p;
  if (it == keyframes_.begin()) {
    p = {keyframes_.front().x, keyframes_.front().y, keyframes_.front().heading};
  } else if (it == keyframes_.end()) {
    const Keyframe& k = keyframes_.back();
    p = {k.x, k.y, k.heading};
  } else {
    p = interpolate(*(it - 1), *it, t_us);
  }
  // Undoes the unwrapping. fmod keeps the sign, so 750 becomes 30 directly, while -30 stays
  // negative and needs the 360 added to give 330.
  p.heading = std::fmod(p.heading, 360.0);
  if (p.heading < 0) p.heading += 360.0;
  return p;
}

// An activity holds from its keyframe until the next one, with no blending; a time before the
// first keyframe gets the first one's activity.
Activity Recording::activity_at(std::int64_t t_us) const {
  auto it = std::upper_bound(keyframes_.begin(), keyframes_.end(), t_us,
                             [](std::int64_t t, const Keyframe& k) { return t < k.t_us; });
  return it == keyframes_.begin() ? keyframes_.front().activity : (it - 1)->activity;
}

}  // namespace sim
